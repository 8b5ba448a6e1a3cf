// Two programs' sessions find a port fresh and both write their interface
// record; the later write wins until the interface runs. The session whose
// record was written over is checked against the other's as a session that
// came second, at its commit and once more when its start makes the record
// final: with other settings it answers the conflict and runs nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/interfaces/IcoIds.h"
#include "plugin/interfaces/cIcoCan.h"
#include "plugin/interfaces/cIcoFlex.h"
#include "plugin/interfaces/cIcoLin.h"
#include "tests/plugin/hwaccess/FakeHardware.h"
#include "tests/plugin/interfaces/FakeDatabase.h"
#include "tests/plugin/interfaces/FlexRayClusterValues.h"

namespace {

using namespace kelvrnpi;

constexpr uint32_t kCluster = 0x00400001;
constexpr uint32_t kModeFrameOutStream = 9;

using tRecordChange = std::function<void(std::vector<uint8_t>&)>;

// Turns an edit of a typed record into an edit of its raw bytes, so that records of different
// types fit one table. The bytes are copied into a real T and back, which avoids reading the
// vector through a cast pointer. On a size mismatch the assertion returns early and the bytes stay
// as they were.
template <typename T>
tRecordChange Change(std::function<void(T&)> change) {
    return [change](std::vector<uint8_t>& bytes) {
        T record{};
        ASSERT_EQ(bytes.size(), sizeof record);
        std::memcpy(&record, bytes.data(), sizeof record);
        change(record);
        std::memcpy(bytes.data(), &record, sizeof record);
    };
}

// When the other program's record lands over this session's.
enum class tWhen { kAfterTheWrite, kAsTheInterfaceStarts };

// A port on which another program's session writes its record (this
// session's, changed) after this session's record write was accepted.
class WrittenOver : public keltest::FakeDob {
public:
    WrittenOver(tWhen when, tRecordChange change) : m_when(when), m_change(std::move(change)) {}

    // The base call comes first because WriteOthers starts from the record that this session has
    // just stored.
    void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus& status, uint32_t flag) override {
        FakeDob::SetProperty(id, size, value, status, flag);
        if (id == kInterfaceRecordPropertyId && m_when == tWhen::kAfterTheWrite) WriteOthers();
    }
    void Start(cEnsStatus& status, uint32_t flag) override {
        // The change lands inside the start, so a check made before it still sees the session's
        // own record; only a check after the start can find the difference.
        if (m_when == tWhen::kAsTheInterfaceStarts) WriteOthers();
        SetInterfaceState(3);
        FakeDob::Start(status, flag);
    }
    void Stop(cEnsStatus& status, uint32_t flag) override {
        SetInterfaceState(0);
        FakeDob::Stop(status, flag);
    }

    // Counts the logged calls whose text begins with the given name and a space. The space keeps
    // "Start" from also matching a longer name that begins the same way.
    size_t Count(const std::string& call) const {
        return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
            return c.rfind(call + " ", 0) == 0;
        }));
    }

private:
    // Acts once per object, so a later record write or start by the session is not changed again.
    // The new bytes go straight into the property map, past the SetProperty override, and
    // therefore do not trigger it a second time.
    void WriteOthers() {
        if (m_written) return;
        m_written = true;
        // at() throws when no record has been stored, so a start that comes without a record write
        // fails the test instead of passing unnoticed.
        std::vector<uint8_t> others = properties.at(kInterfaceRecordPropertyId);
        m_change(others);
        properties[kInterfaceRecordPropertyId] = others;
    }

    tWhen m_when;
    tRecordChange m_change;
    bool m_written = false;
};

// One row of the table: cluster fills the database, make builds the interface object from it, and
// otherSettings edits the record that object writes so that it disagrees with the cluster.
struct tInterfaceCase {
    const char* name;
    std::function<void(keltest::FakeDatabase&)> cluster;
    std::function<std::unique_ptr<cIco>(std::shared_ptr<keltest::FakePort>, std::shared_ptr<keltest::FakeDob>,
                                        std::shared_ptr<keltest::FakeDatabase>, cEnsStatus*)>
        make;
    tRecordChange otherSettings;
};

// The FD rate and ISO mode are set for every ioMode, so the CAN rows differ in their cluster only
// by the mode, 0 or 2.
void CanCluster(keltest::FakeDatabase& db, uint32_t ioMode) {
    db.Set(kCluster, qvPropClst_BaudRate64, uint64_t{500000});
    db.Set(kCluster, qvPropClst_CanIoMode, ioMode);
    db.Set(kCluster, qvPropClst_CanFdBaudRate64, uint64_t{2000000});
    db.Set(kCluster, qvPropClst_CanFdIsoMode, int32_t{1});
}

std::unique_ptr<cIco> MakeCan(std::shared_ptr<keltest::FakePort> port, std::shared_ptr<keltest::FakeDob> hardware,
                              std::shared_ptr<keltest::FakeDatabase> db, cEnsStatus* status) {
    uint32_t ioMode = 0;
    return std::make_unique<cIcoCan>(port, hardware, db, kCluster, false, false, &ioMode, status);
}

// Each change touches a single setting, so the conflict can be traced to it: CAN goes from 500000
// to 250000, CAN FD from 2000000 to 4000000 in the data rate alone, the I/O mode from 2 to 0, LIN
// from 19200 to 9600, and the FlexRay cycle grows by 1000. The LIN record is edited as a bare
// uint32_t, so Change requires it to be exactly four bytes long.
const tInterfaceCase kInterfaces[] = {
    {"CAN", [](keltest::FakeDatabase& db) { CanCluster(db, 0); }, MakeCan,
     Change<tCanInterfaceRecord>([](tCanInterfaceRecord& r) { r.baudRate = 250000; })},
    {"CAN FD", [](keltest::FakeDatabase& db) { CanCluster(db, 2); }, MakeCan,
     Change<tCanInterfaceRecord>([](tCanInterfaceRecord& r) { r.fdBaudRate = 4000000; })},
    {"CAN FD I/O mode", [](keltest::FakeDatabase& db) { CanCluster(db, 2); }, MakeCan,
     Change<tCanInterfaceRecord>([](tCanInterfaceRecord& r) { r.ioMode = 0; })},
    {"LIN",
     [](keltest::FakeDatabase& db) {
         db.Set(kCluster, qvPropClst_BaudRate, uint32_t{19200});
         db.Set(kCluster, qvPropClst_LINTick, 0.001);
         // The cluster has no frames and no schedules; both lists are set, but empty.
         db.SetRefs(kCluster, qvPropClst_FrmRefs, {});
         db.SetRefs(kCluster, qvPropClst_LINSchedules, {});
     },
     [](auto port, auto hardware, auto db, cEnsStatus* status) -> std::unique_ptr<cIco> {
         return std::make_unique<cIcoLin>(port, hardware, db, kCluster, false, kModeFrameOutStream, status);
     },
     Change<uint32_t>([](uint32_t& rate) { rate = 9600; })},
    {"FlexRay",
     [](keltest::FakeDatabase& db) {
         for (const auto& [id, value] : keltest::FlexRayClusterValues()) db.Set(kCluster, id, value);
         db.Set(kCluster, qvPropClst_BaudRate, uint32_t{10000000});
         db.Set(kCluster, qvPropClst_FlexRayUseWakeup, uint8_t{1});
     },
     [](auto port, auto hardware, auto db, cEnsStatus* status) -> std::unique_ptr<cIco> {
         return std::make_unique<cIcoFlex>(port, hardware, db, kCluster, false, status);
     },
     Change<tFlexRayInterfaceRecord>([](tFlexRayInterfaceRecord& r) { r.cluster.cycle += 1000; })},
};

// Runs every interface with both moments and with same or other settings, 5 x 2 x 2 = 20 runs. The
// runs with same settings are the control: being written over is no error in itself, only a
// differing record is.
TEST(RecordWrittenOver, TheSessionWhoseRecordLostAnswersTheConflictAndRunsNothing) {
    const tRecordChange same = [](std::vector<uint8_t>&) {};
    for (const tInterfaceCase& i : kInterfaces) {
        for (const tWhen when : {tWhen::kAfterTheWrite, tWhen::kAsTheInterfaceStarts}) {
            for (const bool otherSettings : {false, true}) {
                SCOPED_TRACE(std::string(i.name) +
                             (when == tWhen::kAfterTheWrite ? ", after the write" : ", as the interface starts") +
                             (otherSettings ? ", other settings" : ", same settings"));
                // Port, database and hardware are new for each run, so the call log and the
                // written-once flag start clean. The port gets only a plain pointer to the
                // hardware, which the shared pointer here keeps alive until after ico is
                // destroyed.
                auto port = std::make_shared<keltest::FakePort>();
                auto db = std::make_shared<keltest::FakeDatabase>();
                auto hardware = std::make_shared<WrittenOver>(when, otherSettings ? i.otherSettings : same);
                port->ico = hardware.get();
                i.cluster(*db);
                cEnsStatus created;
                auto ico = i.make(port, hardware, db, &created);
                // Construction has to succeed in the conflict runs too; the conflict is expected
                // from Start alone.
                ASSERT_TRUE(created.IsEmpty()) << std::hex << created.GetCode();
                cEnsStatus started;
                ico->Start(&started);
                if (otherSettings) {
                    EXPECT_EQ(started.GetCode(), kelvornErrInterfaceConfigConflict);
                    // Equal counts allow both ways of running nothing: a conflict found before the
                    // hardware starts gives 0 and 0, one found afterwards gives 1 and 1. When the
                    // record changes as the interface starts, the start has already been
                    // requested, so a stop has to follow it.
                    EXPECT_EQ(hardware->Count("Start"), hardware->Count("Stop")) << "left running";
                } else {
                    EXPECT_TRUE(started.IsEmpty()) << std::hex << started.GetCode();
                    // Exactly one start and no stop shows that the session kept the interface
                    // running and did not restart it because of the second write.
                    EXPECT_EQ(hardware->Count("Start"), 1u);
                    EXPECT_EQ(hardware->Count("Stop"), 0u);
                }
            }
        }
    }
}

}  // namespace
