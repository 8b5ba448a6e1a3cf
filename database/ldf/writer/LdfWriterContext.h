#pragma once
// The state of one LDF save: the cluster's reference arrays, the master,
// the generated sporadic, event-triggered and scaling definitions, the
// output text and the result code.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "database/core/DbTypes.h"
#include "database/dbc/DbcFileWriter.h"

namespace kelvornldf {

using kelvorndb::DbObjectRef;
using RefArray = std::vector<DbObjectRef>;
using NameList = std::vector<std::string>;

// Writer result codes beyond the parser's.
enum wldfResult : std::int32_t {
    kWldfNoCluster = -10,
    kWldfMasterVersion = -11,
    kWldfNoMaster = -12,
    kWldfNoBaudRate = -13,
    kWldfUnknownProtocol = -14,
    kWldfSporadicBelow20 = -16,
    kWldfEventBelow21 = -17,
    kWldfCannotOpen = -20,
    kWldfNoSlave = -21,
    kWldfNoFrame = -22,
    kWldfNoSignal = -23,
    kWldfNoPublisher = -24,
    kWldfUnwritableUnit = -25,
    kWldfUnwritableName = -26,
    kWldfNoSupplierId = 3,
    kWldfNoFunctionId = 4,
    kWldfNoConfiguredNad = 5,
};

struct wldfScaling {
    NameList signals;
    double factor = 0;
    double offset = 0;
    std::uint32_t bits = 0;
    std::string unit;
    bool operator==(const wldfScaling& o) const {
        return factor == o.factor && offset == o.offset && bits == o.bits && unit == o.unit;
    }
};

struct wldfEventFrame {
    NameList frames;
    std::string collisionSchedule;
    std::uint32_t id = 0;
    bool operator==(const wldfEventFrame& o) const { return frames == o.frames && id == o.id; }
};

// Reading through the exported property functions. A failing size query of a
// text throws cExceptionBase with that status; numbers read as false.
std::string readText(DbObjectRef ref, std::uint32_t id);
bool readRefArray(DbObjectRef ref, std::uint32_t id, RefArray& array);
template <class T>
bool readNumber(DbObjectRef ref, std::uint32_t id, T& value);

class wldfContext {
public:
    wldfContext(DbObjectRef cluster, std::uint32_t languageCode) : cluster(cluster), language(languageCode) {}

    // Reads the cluster and collects the definitions; opens the output last.
    // False (with the result set) when the save cannot go on.
    bool Prepare(const char* outputPath);
    // The shortest text that reads back as the same double, '.' as decimal mark.
    static std::string FormatNumber(double value);
    // Keeps the first error; a warning fills an empty result only.
    void SetResult(std::int32_t code);

    bool isDiagnosticFrame(DbObjectRef frame, std::uint32_t* id = nullptr) const;
    bool isDiagnosticSignal(DbObjectRef signal) const;
    // The first ECU (cluster order) that transmits a frame of that name.
    std::string wLDFFramePublisherECU(const std::string& frameName) const;
    // The ECUs that receive a frame of that name, once per such frame.
    NameList collectSubscriberNames(const std::string& frameName) const;
    NameList frameNames(DbObjectRef entry) const;

    DbObjectRef cluster;
    std::uint32_t language;
    keldbcex::FileWriter out;
    RefArray ecus, frames, signals, schedules;
    std::map<std::string, NameList> sporadic;
    std::map<std::string, wldfEventFrame> events;
    std::map<std::string, wldfScaling> scalings;
    DbObjectRef master = 0;
    std::uint32_t protocolCode = 0;
    std::uint32_t baudRate = 0;
    std::int32_t result = 0;

private:
    void CollectScheduleDefinitions();
    void CollectScalings();
    // Names go out unquoted and units without escapes: the code refusing what
    // the reader cannot read back, else 0.
    std::int32_t CheckWritableTexts();
};

// Writes the whole file (header and every section).
void wldfAll(wldfContext& ctx);

}  // namespace kelvornldf
