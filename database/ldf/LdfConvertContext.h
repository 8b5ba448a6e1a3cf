#pragma once
// The conversion of one parsed LIN model into one LIN cluster of the database
// being imported. The context completes the model in place, then writes the
// cluster, frames, signals, nodes and schedules through the import interface,
// logging every call into the import report.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/core/DbTypes.h"
#include "database/ldf/LdfModel.h"
#include "database/ldf/LdfPointerPairSet.h"
#include "database/ldf/ToParseResult.h"

namespace kelvornldf {

class ToReportX12;

// Conversion codes beyond the parser's.
inline constexpr std::int32_t kLdfSkipped = 2;
inline constexpr std::int32_t kLdfNotConvertible = -8;

// An ordered map keyed by the model's interned texts (not copied).
template <class V>
class ToSMap : public std::map<const char*, V, ltstr> {
public:
    std::string scratch;
};

// Records of the conversion, one per model object: plain values (no
// virtual table), as there is one per frame and signal.
class ToConvertIDStorage {
public:
    void Reset() { ioid = 0; }
    std::uint64_t ioid = 0;
};

// The IOID is the frame's triggering.
class ToConvertFrame : public ToConvertIDStorage {
public:
    enum Kind : std::uint64_t { kUnconditional = 0, kSporadic = 1, kEventTriggered = 2 };
    void Reset() {
        ioid = pduIoid = pduInstIoid = 0;
        kind = kUnconditional;
    }
    std::uint64_t kind = kUnconditional;
    std::uint64_t pduIoid = 0;
    std::uint64_t pduInstIoid = 0;
};

class ToConvertSignal : public ToConvertIDStorage {
public:
    void Reset() { ioid = codingIoid = 0; }
    std::uint64_t codingIoid = 0;
};

class ToConvertScheduleTable : public ToConvertIDStorage {};

using ToConvertConfTrigVector = std::vector<ToConvertIDStorage>;

class ToConvertNode : public ToConvertIDStorage {
public:
    void Reset() {
        ioid = 0;
        ecuIoid = connectorIoid = master = 0;
    }
    std::uint64_t ecuIoid = 0;
    std::uint64_t connectorIoid = 0;
    std::uint64_t master = 0;
    ToConvertConfTrigVector configurableFrames;
};

struct ToConvertEncoding {
    double factor = 1.0;
    double offset = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    std::uint64_t signedWidth = 0;
    const char* unit = "";
    std::map<std::uint64_t, std::uint64_t> codings;  // bit count -> coding IOID
};

// One record per frame and per signal of the model: flat, in name order.
using ToConvertFramesMap = ToFlatNameMap<ToConvertFrame>;
using ToConvertSignalMap = ToFlatNameMap<ToConvertSignal>;
using ToConvertEncodingMap = ToSMap<ToConvertEncoding>;
using ToConvertNodeMap = ToSMap<std::unique_ptr<ToConvertNode>>;
using ToConvertScheduleTableMap = ToSMap<ToConvertScheduleTable>;

// 2^bits - 1, saturating at 2^64 - 1 from 64 bits on.
std::uint64_t maxRawValue(std::uint64_t bits);
// The LIN protected identifier of the low six bits of `id`.
std::uint8_t LinProtectedId(std::uint64_t id);
// LIN protocol version code of the connector (2 1.x, 3 1.3, 4 2.0, 5 2.1, 6 2.2).
std::uint32_t LinProtocolVersionCode(ToLinVersion& version);
// The cluster name made of the channel name.
std::string NormalizeClusterName(const char* channelName);

class ToConvertContext {
public:
    static constexpr std::size_t kMaxName = 128;

    ToConvertContext(ToLinDB& model, kelvorndb::DbIndex* importer, ToReportX12* report, ToParseResult status);
    ToConvertContext(const ToConvertContext&) = delete;
    ToConvertContext& operator=(const ToConvertContext&) = delete;

    void Run();
    const ToParseResult& Result() const { return result_; }

    // An interned name no frame, PDU, ECU or schedule table has yet; null
    // with code -2 merged when none can be made.
    const char* MakeUniqueName(const char* name, const char* suffix);

    // Logged import calls; every result is merged into the result word too.
    ToParseResult CreateChildObject(std::uint32_t type, const char* name, std::uint32_t parentType,
                                    std::uint64_t parentId, std::uint64_t* newId);
    ToParseResult LinkToParent(std::uint32_t type, std::uint64_t id, std::uint32_t parentType, std::uint64_t parentId);
    ToParseResult SetProperty(std::uint64_t id, std::uint32_t propertyId, const void* value, std::uint64_t size);
    template <class T>
    ToParseResult SetValue(std::uint64_t id, std::uint32_t propertyId, T value) {
        return SetProperty(id, propertyId, &value, sizeof value);
    }

    void Merge(std::int32_t code, std::uint32_t detail = 0) { result_.Merge(ToParseResult(code, detail)); }
    bool Failed() const { return result_.IsError(); }
    // A report line, when a report is attached.
    void Report(unsigned category, unsigned subSwitch, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // The error line "Missing or wrong spelling: <what>" of a part the
    // conversion needs.
    void ReportMissing(const char* what);
    void Indent(int delta);

    ToLinDB& model;
    kelvorndb::DbIndex* importer;
    ToReportX12* report;
    std::uint64_t clusterIoid = 0;
    ToConvertFramesMap frames;
    ToConvertSignalMap signals;
    ToConvertEncodingMap encodings;
    ToConvertNodeMap nodes;
    ToConvertScheduleTableMap scheduleTables;

    // The conversion steps, in the order Run takes them.
    void LDF2VORN_AddPredefinedDiagnosticFrames();
    void LDF2VORN_CopyDiagnosticFrames();
    void LDF2VORN_CopyDiagnosticSignals();
    void LDF2VORN_RemoveUnsupportedEncodings();
    void LDF2VORN_AddDefaultEncodings();
    void LDF2VORN_AddCollisionResolvers();
    void LDF2VORN_HandleCluster();
    void LDF2VORN_HandleFrames();
    void LDF2VORN_HandleSporadicFrames();
    void LDF2VORN_HandleEventTriggeredFrames();
    void LDF2VORN_HandleEncodings();
    void LDF2VORN_HandleSignalCodings();
    void LDF2VORN_HandleMasterNode();
    void LDF2VORN_HandleSlaveNodes();
    void LDF2VORN_HandleFrameTriggers(bool transmit);
    void LDF2VORN_ScheduleTables_RemoveUnsupported();
    void LDF2VORN_CreateScheduleTables();
    void LDF2VORN_HandleScheduleTables();
    void LDF2VORN_HandleSignalDefaults();

    // Pieces of the steps.
    void LDF2VORN_HandleFrameSignals(const char* frameName, const ToFrame& frame, ToConvertFrame& record);
    void LDF2VORN_HandleSignalCoding(const char* signalName, ToConvertEncoding& encoding);
    void LDF2VORN_HandleConfigurableFrames(const char* slaveName);
    // `remember`: the pair may come again, so it is looked up and recorded.
    void LDF2VORN_AddFrameTrigger(const char* frameName, const char* nodeName, bool transmit, bool remember = true);
    ToConvertEncoding* FindSignalEncoding(const char* signalName);
    const char* Intern(const char* text);

private:
    bool AddPredefinedDiagnosticFrame(std::size_t row);
    bool IsFrameIdUsed(std::uint64_t id) const;

    ToParseResult result_;
    // (signal, encoding) in signal-name order, the first record of a name
    // first: one block rather than a map node per signal.
    std::vector<std::pair<const char*, ToConvertEncoding*>> signalEncodings_;
    bool signalEncodingsBuilt_ = false;
    // (node record, frame name) of the frame triggers made in one direction
    // that could be reached again.
    ToPointerPairSet triggersMade_;
    std::map<std::string, std::uint64_t> suffixCounters_;
};

// Matches a c-bit two's-complement encoding given as its two halves; fills
// the record on a match.
bool MatchSignedRanges(const ToSETPhysicalRange& first, const ToSETPhysicalRange& second, ToConvertEncoding& record);

}  // namespace kelvornldf
