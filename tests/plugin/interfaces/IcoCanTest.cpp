/*
 * Drives cIcoCan, which configures and serves a CAN interface for one session, against a fake
 * port, hardware object and database. A test prepares the fake cluster or the stored hardware
 * properties, builds the object, whose constructor does the configuring, and then compares the
 * recorded writes, calls and status codes. The record under kInterfaceRecordPropertyId is the
 * state sessions share: the session that finds none writes it, and a later one is checked against
 * it. A status keeps its error from call to call, so the tests use a fresh cEnsStatus after an
 * expected failure.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/interfaces/IcoIds.h"
#include "plugin/interfaces/cIcoCan.h"
#include "tests/plugin/hwaccess/FakeHardware.h"
#include "tests/plugin/interfaces/FakeDatabase.h"
#include "tests/plugin/interfaces/StartedMeanwhile.h"

namespace {

using namespace kelvrnpi;

constexpr uint32_t kCluster = 0x00400001;

// A port's interface object shared by the sessions of one test.
class IcoCanTest : public ::testing::Test {
protected:
    // The port gets a raw pointer, while the fixture's shared_ptr keeps the fake alive. A test
    // that replaces hardware must set this pointer again.
    void SetUp() override { port->ico = hardware.get(); }

    // Each value is passed on in the type of its parameter: 64 bits for the rates, 32 for the
    // modes. The ISO mode is signed because -1 stands for a cluster that leaves it unset.
    void SetCluster(uint64_t baud, uint32_t ioMode, uint64_t fdBaud, int32_t isoMode) {
        db->Set(kCluster, qvPropClst_BaudRate64, baud);
        db->Set(kCluster, qvPropClst_CanIoMode, ioMode);
        db->Set(kCluster, qvPropClst_CanFdBaudRate64, fdBaud);
        db->Set(kCluster, qvPropClst_CanFdIsoMode, isoMode);
    }

    // Builds a session on the shared port and hardware. Without an ioMode pointer the constructor
    // receives a local 0, which means classic CAN, and the mode it hands back is dropped. A test
    // that looks at this mode has to pass its own variable.
    std::unique_ptr<cIcoCan> Make(uint32_t cluster, cEnsStatus& status, bool subordinate = false,
                                  bool nameFlag = false, uint32_t* ioMode = nullptr) {
        uint32_t own = 0;
        return std::make_unique<cIcoCan>(port, hardware, db, cluster, subordinate, nameFlag,
                                         ioMode ? ioMode : &own, &status);
    }

    // Reads back the record as the hardware holds it now. With no record stored, at() throws and
    // the test fails. A size mismatch is reported but does not end the function, so the copy is
    // limited to the smaller size.
    tCanInterfaceRecord Record() const {
        tCanInterfaceRecord record{};
        const auto& bytes = hardware->properties.at(kInterfaceRecordPropertyId);
        EXPECT_EQ(bytes.size(), sizeof record);
        std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
        return record;
    }

    // GoogleTest builds a new fixture for each test, so no record, write log or lock count carries
    // over from one test to the next.
    std::shared_ptr<keltest::FakePort> port = std::make_shared<keltest::FakePort>();
    std::shared_ptr<keltest::FakeDob> hardware = std::make_shared<keltest::FakeDob>();
    std::shared_ptr<keltest::FakeDatabase> db = std::make_shared<keltest::FakeDatabase>();
};

// With an FD mode in the cluster the constructor writes all settings, and the caller's ioMode of 0
// is replaced by the cluster's 2.
TEST_F(IcoCanTest, FirstSessionConfiguresTheInterfaceFromTheCluster) {
    SetCluster(500000, 2, 2000000, 1);
    cEnsStatus status;
    uint32_t ioMode = 0;
    auto ico = Make(kCluster, status, false, false, &ioMode);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    EXPECT_EQ(ioMode, 2u);
    EXPECT_EQ(ico->GetInterfaceHandle(), hardware->handle);
    // The comparison fixes the order as well: modes, then the high and low word of each rate, and
    // the record last. Once a record is there, other sessions take the interface as configured, so
    // it follows the settings it describes.
    EXPECT_EQ(hardware->WrittenIds(),
              (std::vector<uint32_t>{qvPropClst_CanIoMode, qvPropClst_CanFdIsoMode, kHwCanDbBaudHigh,
                                     kHwCanDbBaudLow, kHwCanDbFdBaudHigh, kHwCanDbFdBaudLow,
                                     kInterfaceRecordPropertyId}));
    // Both rates are below 2^32, so the low word carries the whole value.
    EXPECT_EQ(hardware->LastWrite(kHwCanDbBaudLow)->Word(), 500000u);
    EXPECT_EQ(hardware->LastWrite(kHwCanDbFdBaudLow)->Word(), 2000000u);
    for (const auto& w : hardware->writes) EXPECT_EQ(w.flag, kHwFlag);
    const auto record = Record();
    EXPECT_EQ(record.baudRate, 500000u);
    EXPECT_EQ(record.ioMode, 2u);
    EXPECT_EQ(record.fdBaudRate, 2000000u);
    EXPECT_EQ(record.isoMode, 1);
    EXPECT_EQ(ico->HasVariablePayload(), 1u);
}

// The cluster does hold an FD rate and an ISO mode, but I/O mode 0 keeps them from the hardware:
// four writes remain of the seven an FD session makes.
TEST_F(IcoCanTest, ClassicCanWritesNeitherIsoModeNorFdRate) {
    SetCluster(250000, 0, 2000000, 1);
    cEnsStatus status;
    auto ico = Make(kCluster, status);
    ASSERT_TRUE(status.IsEmpty());
    EXPECT_EQ(hardware->WrittenIds(), (std::vector<uint32_t>{qvPropClst_CanIoMode, kHwCanDbBaudHigh,
                                                             kHwCanDbBaudLow, kInterfaceRecordPropertyId}));
    EXPECT_EQ(ico->HasVariablePayload(), 0u);
}

// Cluster 0 with the name flag set is a session without a database cluster. Its I/O mode comes
// from the caller's variable instead.
TEST_F(IcoCanTest, InMemoryFdSessionConfiguresItsIoModeWithoutRates) {
    cEnsStatus status;
    uint32_t ioMode = 1;
    auto ico = Make(0, status, false, true, &ioMode);
    ASSERT_TRUE(status.IsEmpty());
    // The rates are left out altogether, not written as 0; they come later through session
    // properties.
    EXPECT_EQ(hardware->WrittenIds(), (std::vector<uint32_t>{qvPropClst_CanIoMode, kInterfaceRecordPropertyId}));
    EXPECT_EQ(hardware->writes[0].Word(), 1u);
    EXPECT_EQ(Record().isoMode, kIsoModeUnset);
    // Without a cluster there is nothing to lock in the database.
    EXPECT_EQ(db->locks, 0);
}

// The first session stays alive during the loop and leaves a record with 500000 as the first rate
// and 125000 as the last one set. A later rate may match either.
TEST_F(IcoCanTest, LaterSessionsOnlyCheckTheConfiguredInterface) {
    SetCluster(500000, 0, 0, -1);
    cEnsStatus first;
    auto configuring = Make(kCluster, first);
    ASSERT_TRUE(first.IsEmpty());
    // A rate set through a session property is accepted as well.
    const uint64_t lastSet = 125000;
    // The comma expression makes the call and then yields first.IsEmpty(), so one assertion covers
    // both.
    ASSERT_TRUE((configuring->SetProperty(qvPropSession_IntfBaudRate64, 8, &lastSet, &first), first.IsEmpty()));

    // A rate of 0 is not compared, while 250000 matches neither recorded rate. The I/O mode has to
    // be equal: 1 against the recorded 0 is a conflict even at the right rate.
    struct tCase {
        const char* name;
        uint64_t baud;
        uint32_t ioMode;
        bool conflict;
    } cases[] = {
        {"same settings", 500000, 0, false},
        {"rate last set through a property", 125000, 0, false},
        {"no rate in the database", 0, 0, false},
        {"other rate", 250000, 0, true},
        {"other I/O mode", 500000, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetCluster(c.baud, c.ioMode, 0, -1);
        // The log already holds the first session's writes, so the test compares its length before
        // and after. A later session adds nothing, whether it is accepted or refused.
        const size_t writesBefore = hardware->writes.size();
        cEnsStatus status;
        auto ico = Make(kCluster, status);
        EXPECT_EQ(status.IsFatal(), c.conflict);
        if (c.conflict) {
            EXPECT_EQ(status.GetCode(), kelvornErrInterfaceConfigConflict);
        }
        EXPECT_EQ(hardware->writes.size(), writesBefore);
    }
}

// The recorded ISO mode is 1. A cluster with -1 makes no demand and passes, one with 0 contradicts
// the record and is refused.
TEST_F(IcoCanTest, IsoModeIsCheckedOnlyWhenBothSidesSetIt) {
    SetCluster(500000, 1, 2000000, 1);
    cEnsStatus first;
    auto configuring = Make(kCluster, first);
    ASSERT_TRUE(first.IsEmpty());

    SetCluster(500000, 1, 2000000, -1);
    cEnsStatus unset;
    // The returned object is dropped and destroyed at once; the status outlives it and is all this
    // test needs.
    Make(kCluster, unset);
    EXPECT_TRUE(unset.IsEmpty());

    SetCluster(500000, 1, 2000000, 0);
    cEnsStatus other;
    Make(kCluster, other);
    EXPECT_EQ(other.GetCode(), kelvornErrInterfaceConfigConflict);
    // The same contradicting cluster passes when the name flag is set, so that flag takes the ISO
    // mode out of the check.
    cEnsStatus named;
    Make(kCluster, named, false, true);
    EXPECT_TRUE(named.IsEmpty());
}

// The stored record has a rate of 0, so the interface state is what makes the session compare
// instead of configure. I/O mode 0 then conflicts with the recorded 1, and nothing is written over
// the running interface.
TEST_F(IcoCanTest, RunningInterfaceWithoutRateCountsAsConfigured) {
    tCanInterfaceRecord record{};
    record.ioMode = 1;
    record.isoMode = kIsoModeUnset;
    hardware->Store(kInterfaceRecordPropertyId, record);
    hardware->SetInterfaceState(3);
    SetCluster(500000, 0, 0, -1);
    cEnsStatus status;
    Make(kCluster, status);
    EXPECT_EQ(status.GetCode(), kelvornErrInterfaceConfigConflict);
    EXPECT_TRUE(hardware->writes.empty());
}

TEST_F(IcoCanTest, RefusedRecordWriteIsAConfigurationConflict) {
    SetCluster(500000, 0, 0, -1);
    // The driver refuses the record because the interface runs. The caller sees this as a
    // configuration conflict, not as the driver's own code.
    hardware->FailWrite(kInterfaceRecordPropertyId, kelvornDriverErrLockedWhileRunning);
    cEnsStatus status;
    Make(kCluster, status);
    EXPECT_EQ(status.GetCode(), kelvornErrInterfaceConfigConflict);
}

// Another program's session configured and started the interface while
// this one wrote its record: this session's settings are checked against
// the other's, as for a session that came second.
TEST_F(IcoCanTest, ASessionStartedDuringTheRecordWriteIsCheckedAgainst) {
    struct tCase {
        const char* name;
        uint64_t othersBaud;
        uint32_t othersIoMode;
        bool conflict;
    } cases[] = {
        {"same settings", 500000, 0, false},
        {"other rate", 250000, 0, true},
        {"other I/O mode", 500000, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tCanInterfaceRecord others{};
        others.baudRate = c.othersBaud;
        others.ioMode = c.othersIoMode;
        // Assigning a new fake gives up the fixture's hold on the previous one, so the port's raw
        // pointer must be moved along before the next session is built.
        hardware = std::make_shared<keltest::StartedMeanwhile>(others);
        port->ico = hardware.get();
        SetCluster(500000, 0, 0, -1);
        cEnsStatus status;
        auto ico = Make(kCluster, status);
        EXPECT_EQ(status.IsFatal(), c.conflict) << std::hex << status.GetCode();
        if (c.conflict) {
            EXPECT_EQ(status.GetCode(), kelvornErrInterfaceConfigConflict);
        }
        // The other session's record has to survive in all three cases, also when this session is
        // accepted. A second write would replace the settings the interface is running with.
        EXPECT_EQ(Record().baudRate, c.othersBaud) << "the running interface's record was replaced";
    }
}

// The FD rate must be defined even though I/O mode 0 never writes it. The cluster is read in full
// before the first write, so a failed read leaves the hardware untouched.
TEST_F(IcoCanTest, MissingClusterPropertyFailsTheConfiguration) {
    SetCluster(500000, 0, 0, -1);
    db->values.erase({kCluster, qvPropClst_CanFdBaudRate64});
    cEnsStatus status;
    Make(kCluster, status);
    EXPECT_EQ(status.GetCode(), kelvornErrDbValueUndefined);
    EXPECT_TRUE(hardware->writes.empty());
}

// A subordinate session takes its I/O mode from the record, whatever the caller passed: the 2
// becomes 0 without a record and 1 once a record says so.
TEST_F(IcoCanTest, SubordinateSessionAdoptsTheHardwareIoModeAndNeverWrites) {
    cEnsStatus status;
    uint32_t ioMode = 2;
    Make(0, status, true, true, &ioMode);
    EXPECT_EQ(ioMode, 0u);  // no record to read

    tCanInterfaceRecord record{};
    record.ioMode = 1;
    record.baudRate = 500000;
    hardware->Store(kInterfaceRecordPropertyId, record);
    auto ico = Make(0, status, true, true, &ioMode);
    EXPECT_EQ(ioMode, 1u);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_TRUE(hardware->writes.empty());
    // The adopted FD mode also decides the frame entry size: 4 bytes here, against 24 for classic
    // CAN.
    EXPECT_EQ(ico->GetFrameEntrySize(0x123), 4u);
}

// Setting a rate is accepted without an error, but with no record to update a subordinate session
// leaves the hardware alone.
TEST_F(IcoCanTest, SubordinateRateChangeWithoutRecordDoesNothing) {
    cEnsStatus status;
    auto ico = Make(0, status, true, true);
    const uint64_t rate = 500000;
    ico->SetProperty(qvPropSession_IntfBaudRate64, 8, &rate, &status);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_TRUE(hardware->writes.empty());
}

TEST_F(IcoCanTest, RatePropertiesKeepTheFirstRateAndTrackTheLastSet) {
    cEnsStatus status;
    auto ico = Make(0, status, false, true);
    hardware->writes.clear();
    // The constructor has already written a record for this session. Removing it lets the first
    // rate below start from an interface without one.
    hardware->properties.erase(kInterfaceRecordPropertyId);

    const uint64_t first = 500000;
    ico->SetProperty(qvPropSession_IntfBaudRate64, 8, &first, &status);
    ASSERT_TRUE(status.IsEmpty());
    EXPECT_EQ(Record().baudRate, 500000u);
    EXPECT_EQ(Record().lastSetBaudRate, 500000u);
    EXPECT_EQ(Record().isoMode, kIsoModeUnset);
    // A session's rate goes to kHwCanBaudHigh and kHwCanBaudLow, not to the kHwCanDb words used
    // for a rate from a cluster.
    EXPECT_EQ(hardware->LastWrite(kHwCanBaudHigh)->Word(), 0u);
    EXPECT_EQ(hardware->LastWrite(kHwCanBaudLow)->Word(), 500000u);

    const uint64_t second = 250000;
    ico->SetProperty(qvPropSession_IntfBaudRate64, 8, &second, &status);
    // baudRate keeps 500000, the first rate, and lastSetBaudRate moves on to 250000. Later
    // sessions are checked against both, so both must be kept.
    EXPECT_EQ(Record().baudRate, 500000u);
    EXPECT_EQ(Record().lastSetBaudRate, 250000u);

    const uint32_t fd = 2000000;
    ico->SetProperty(qvPropSession_IntfCanFdBaudRate, 4, &fd, &status);
    EXPECT_EQ(Record().fdBaudRate, 2000000u);
    EXPECT_EQ(hardware->LastWrite(qvPropSession_IntfCanFdBaudRate)->Word(), 2000000u);

    // The ISO mode follows the same rule as the first rate: 1 is recorded, and the 0 set after it
    // does not replace it.
    for (uint32_t iso : {1u, 0u}) ico->SetProperty(qvPropSession_IntfCanFdIsoMode, 4, &iso, &status);
    EXPECT_EQ(Record().isoMode, 1);
    EXPECT_TRUE(status.IsEmpty());
}

TEST_F(IcoCanTest, RatePropertiesRefuseShortValuesAndTheIoMode) {
    cEnsStatus ok;
    auto ico = Make(0, ok, false, true);
    hardware->writes.clear();
    const uint64_t value = 1;
    // A 32-bit property needs 4 bytes and a 64-bit one 8, so 3, 4 and 7 are too short. The I/O
    // mode is refused although its size is right, as it can't be set through a property.
    const struct {
        uint32_t id;
        uint32_t size;
        const void* value;
        int32_t code;
    } cases[] = {
        {qvPropSession_IntfCanIoMode, 4, &value, kelvornErrDbPropertyReadOnly},
        {qvPropSession_IntfBaudRate, 3, &value, kelvornErrBufferTooSmall},
        {qvPropSession_IntfBaudRate64, 4, &value, kelvornErrBufferTooSmall},
        {qvPropSession_IntfCanFdBaudRate64, 7, &value, kelvornErrBufferTooSmall},
        {qvPropSession_IntfCanFdIsoMode, 4, nullptr, kelvornErrNullPointer},
    };
    for (const auto& c : cases) {
        cEnsStatus status;
        ico->SetProperty(c.id, c.size, c.value, &status);
        EXPECT_EQ(status.GetCode(), c.code) << std::hex << c.id;
    }
    EXPECT_TRUE(hardware->writes.empty());

    // Refused while the interface runs: for another session it may not
    // change; this session, running it, is told to stop first.
    hardware->FailWrite(kInterfaceRecordPropertyId, kelvornDriverErrLockedWhileRunning);
    cEnsStatus othersRun;
    ico->SetProperty(qvPropSession_IntfBaudRate64, 8, &value, &othersRun);
    EXPECT_EQ(othersRun.GetCode(), kelvornErrInterfaceConfigConflict);
    cEnsStatus started;
    ico->Start(&started);
    ASSERT_TRUE(started.IsNonFatal());
    cEnsStatus refused;
    ico->SetProperty(qvPropSession_IntfBaudRate64, 8, &value, &refused);
    EXPECT_EQ(refused.GetCode(), kErrInterfaceRecordRefused);
    // Neither refused attempt left a rate behind: the record has to be accepted before the rate
    // words are written.
    EXPECT_EQ(hardware->CountWrites(kHwCanBaudLow), 0u);
}

TEST_F(IcoCanTest, RateReadsCombineTheHardwareWords) {
    cEnsStatus status;
    auto ico = Make(0, status, false, true);
    // High word 1 and low word 5 make 2^32 + 5 = 4294967301, a rate that the 64-bit property can
    // return and the 32-bit one can't.
    hardware->Store<uint32_t>(kHwCanBaudHigh, 1);
    hardware->Store<uint32_t>(kHwCanBaudLow, 5);
    hardware->Store<uint32_t>(kHwCanFdBaudHigh, 0);
    hardware->Store<uint32_t>(kHwCanFdBaudLow, 2000000);
    // The 32-bit FD property and the two FD words hold the same rate, so the read gives 2000000
    // from either source.
    hardware->Store<uint32_t>(qvPropSession_IntfCanFdBaudRate, 2000000);

    uint64_t wide = 0;
    ico->GetProperty(qvPropSession_IntfBaudRate64, 8, &wide, &status);
    EXPECT_EQ(wide, (uint64_t{1} << 32) | 5);
    uint32_t narrow = 0;
    ico->GetProperty(qvPropSession_IntfCanFdBaudRate, 4, &narrow, &status);
    EXPECT_EQ(narrow, 2000000u);
    ASSERT_TRUE(status.IsEmpty());

    ico->GetProperty(qvPropSession_IntfBaudRate, 4, &narrow, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);  // does not fit 32 bits
    // A new status is needed because the failed read above left its error in the old one.
    cEnsStatus small;
    ico->GetProperty(qvPropSession_IntfBaudRate64, 4, &wide, &small);
    EXPECT_EQ(small.GetCode(), kelvornErrBufferTooSmall);
}

TEST_F(IcoCanTest, StatesRouteTheRecordAndReportEachFaultOnce) {
    cEnsStatus status;
    auto ico = Make(0, status, false, true);
    // The state record holds two 64-bit times at offsets 0 and 8, the status word at 16 and the
    // communication state at 20.
    hardware->SetStateValue<uint64_t>(0, 111);
    hardware->SetStateValue<uint64_t>(8, 222);
    // The word packs an error flag in bit 31, a fault code from bit 21 up and a counter from bit
    // 16 up. Code 0x2A with the flag gives 0xBFF6302A below; code 0x2B without it gives
    // 0x3FF6302B.
    const uint32_t statusWord = 0x80000000u | (0x2Au << 21) | (3u << 16);
    hardware->SetStateWord(16, statusWord);
    hardware->SetStateWord(20, 4);
    // The port time is a hardware property of its own and not part of the state record.
    hardware->Store<uint64_t>(kHwPortCurrentTime, 999);

    int32_t fault = 0;
    uint32_t comm = 0;
    ico->ReadState(kStateCanComm, 4, &comm, &fault, &status);
    EXPECT_EQ(comm, 4u);
    EXPECT_EQ(fault, static_cast<int32_t>(0xBFF6302Au));
    ico->ReadState(kStateCanComm, 4, &comm, &fault, &status);
    EXPECT_EQ(fault, 0);  // same counter: reported already

    uint64_t value = 0;
    ico->ReadState(kStateTimeFirst, 8, &value, nullptr, &status);
    EXPECT_EQ(value, 111u);
    ico->ReadState(kStateTimeSecond, 8, &value, nullptr, &status);
    EXPECT_EQ(value, 222u);
    ico->ReadState(kStatePortTime, 8, &value, nullptr, &status);
    EXPECT_EQ(value, 999u);
    ASSERT_TRUE(status.IsEmpty());

    // The counter goes from 3 to 4, which makes this a new fault to report.
    hardware->SetStateWord(16, (0x2Bu << 21) | (4u << 16));
    fault = 0;
    uint16_t tooSmall = 0;
    ico->ReadState(kStateCanComm, 2, &tooSmall, &fault, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);
    EXPECT_EQ(fault, 0x3FF6302B);  // filled before the size check

    // One id is unknown to the object. The other is served but is 8 bytes long, so a size of 4 is
    // refused.
    const struct {
        uint32_t id;
        int32_t code;
    } refused[] = {{0x00130099, kelvornErrPropertyNotServed}, {kStatePortTime, kelvornErrBufferTooSmall}};
    for (const auto& c : refused) {
        cEnsStatus s;
        ico->ReadState(c.id, 4, &value, nullptr, &s);
        EXPECT_EQ(s.GetCode(), c.code);
    }
    cEnsStatus write;
    ico->WriteState(kStateCanComm, 4, &comm, &write);
    EXPECT_EQ(write.GetCode(), kelvornErrPropertyNotServed);
}

// Modes 1 and 2 allow 64 payload bytes, yet their frame entry is 4 bytes, too small to hold the
// payload itself. The classic entry of 24 bytes has room for its 8.
TEST_F(IcoCanTest, FrameSizesFollowTheIoMode) {
    for (uint32_t mode : {0u, 1u, 2u}) {
        cEnsStatus status;
        auto hw = std::make_shared<keltest::FakeDob>();
        uint32_t ioMode = mode;
        cIcoCan ico(port, hw, db, 0, false, true, &ioMode, &status);
        EXPECT_EQ(ico.GetFrameEntrySize(0x7FF), mode == 0 ? 24u : 4u);
        EXPECT_EQ(ico.GetMaxPayloadLength(), mode == 0 ? 8u : 64u);
    }
}

// The constructor locks the cluster once and the destructor releases it, so the settings can't
// change under a living interface object.
TEST_F(IcoCanTest, ClusterStaysLockedForTheObjectsLife) {
    SetCluster(500000, 0, 0, -1);
    cEnsStatus status;
    auto ico = Make(kCluster, status);
    EXPECT_EQ(db->locks, 1);
    EXPECT_EQ(db->unlocks, 0);
    ico.reset();
    EXPECT_EQ(db->unlocks, 1);
}

TEST_F(IcoCanTest, StartCommitsOnlyAnIdleInterface) {
    cEnsStatus status;
    auto ico = Make(0, status, false, true);
    hardware->calls.clear();
    ico->Start(&status);
    EXPECT_EQ(hardware->calls, (std::vector<std::string>{"Commit", "Start 3"}));
    hardware->calls.clear();
    // In state 3 the interface is no longer idle, so the second Start leaves out the commit.
    hardware->SetInterfaceState(3);
    ico->Start(&status);
    ico->Stop(&status);
    ico->StopInterface(&status);
    EXPECT_EQ(hardware->calls, (std::vector<std::string>{"Start 3", "Stop 3", "ControlInterface 3"}));
    EXPECT_EQ(ico->GetInterfaceState(&status), 3u);

    cEnsStatus failed;
    // A status that already holds an error turns Stop into a no-op: no call reaches the hardware.
    failed.SetError(9, 1, 1, kelvornErrInternal);
    hardware->calls.clear();
    ico->Stop(&failed);
    EXPECT_TRUE(hardware->calls.empty());
}

TEST_F(IcoCanTest, StartTriggerTerminalNeedsATerminatedText) {
    cEnsStatus ok;
    auto ico = Make(0, ok, false, true);
    // This is the hardware's own name for the start trigger terminal. It is the destination of the
    // connection below and the text that a read returns.
    hardware->StoreBytes(kHwStartTriggerTerminal, {'P', 'X', 'I', '0', 0});
    hardware->calls.clear();

    // Three characters without a NUL fill the stated size. The setter must refuse them without
    // reading past the array.
    const char unterminated[3] = {'a', 'b', 'c'};
    const struct {
        uint32_t size;
        const void* value;
        int32_t code;
    } refused[] = {{4, nullptr, kelvornErrNullPointer}, {3, unterminated, kelvornErrBadArgument},
                   {0, "", kelvornErrBadArgument}};
    for (const auto& c : refused) {
        cEnsStatus status;
        ico->SetProperty(kPropSessionIntfSrcTermStartTrigger, c.size, c.value, &status);
        EXPECT_EQ(status.GetCode(), c.code);
    }
    EXPECT_TRUE(hardware->calls.empty());

    cEnsStatus status;
    // RTSI1 has five characters, so its NUL is the sixth byte: size 5 cuts it off and is refused,
    // size 6 is accepted.
    ico->SetProperty(kPropSessionIntfSrcTermStartTrigger, 5, "RTSI1", &status);
    EXPECT_EQ(status.GetCode(), kelvornErrBadArgument);  // no NUL within the size
    ico->SetProperty(kPropSessionIntfSrcTermStartTrigger, 6, "RTSI1", &ok);
    EXPECT_EQ(hardware->calls, (std::vector<std::string>{"Connect 0 16", "ConnectByName RTSI1 PXI0"}));

    uint32_t size = 0;
    ico->GetPropertySize(kPropSessionIntfSrcTermStartTrigger, &size, &ok);
    // The reported size includes the NUL: four characters of PXI0 plus one.
    EXPECT_EQ(size, 5u);
    char text[16] = {};
    hardware->calls.clear();
    ico->GetProperty(kPropSessionIntfSrcTermStartTrigger, sizeof text, text, &ok);
    EXPECT_STREQ(text, "PXI0");
    EXPECT_EQ(hardware->calls, (std::vector<std::string>{"Connect 16 0"}));
    EXPECT_TRUE(ok.IsEmpty());
}

// The cluster setting is written under a different hardware id, the output stream timing under its
// own.
TEST_F(IcoCanTest, OtherPropertiesPassThroughWithTypeChecks) {
    cEnsStatus status;
    auto ico = Make(0, status, false, true);
    hardware->writes.clear();
    const uint32_t value = 7;
    ico->SetProperty(kPropSessionClusterSetting, 4, &value, &status);
    ico->SetProperty(qvPropSession_IntfOutStrmTimng, 4, &value, &status);
    EXPECT_EQ(hardware->WrittenIds(), (std::vector<uint32_t>{kHwClusterSetting, qvPropSession_IntfOutStrmTimng}));
    uint32_t size = 0;
    ico->GetPropertySize(qvPropSession_IntfEchoTx, &size, &status);
    EXPECT_EQ(size, 1u);
    ico->GetPropertySize(qvPropSession_IntfName, &size, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrPropertyNotServed);
}

// Each wait creates an event reference and must delete it again, or a failed wait would leave it
// behind in the hardware object.
TEST_F(IcoCanTest, EventWaitGoesThroughTheHardwareObject) {
    cEnsStatus status;
    auto ico = Make(0, status, false, true);
    ico->WaitForEvent(0x8002, cTimeout(0.5), &status);
    ASSERT_TRUE(status.IsEmpty());
    EXPECT_EQ(hardware->eventTypes, std::vector<uint32_t>{0x8002});
    EXPECT_EQ(hardware->deletedRefs.size(), 1u);
    hardware->waitFailure = static_cast<int32_t>(0xBFF6300A);
    ico->WaitForEvent(0x8002, cTimeout(-1), &status);
    EXPECT_EQ(status.GetCode(), static_cast<int32_t>(0xBFF6300A));
    EXPECT_EQ(hardware->deletedRefs.size(), 2u);  // deleted also after a failed wait
    // A negative timeout is passed on as 0xFFFFFFFF.
    EXPECT_EQ(hardware->waitTimeouts.back(), 0xFFFFFFFFu);
}

// The constructor must notice the null hardware pointer before using it and report it through the
// status.
TEST_F(IcoCanTest, MissingHardwareObjectIsAnInternalError) {
    cEnsStatus status;
    uint32_t ioMode = 0;
    cIcoCan ico(port, nullptr, db, 0, false, true, &ioMode, &status);
    EXPECT_TRUE(keltest::IsInternalError(status));
}

}  // namespace
