/*
 * Checks how cIcoFlex turns a FlexRay cluster into hardware records, and the timing functions
 * behind it. The first tests call these functions directly with small records; the fixture then
 * builds sessions on a complete valid cluster and changes single values. A session reads and
 * checks the cluster, derives the missing fields, and writes the cluster record, the node record,
 * the startup frame count and the interface record in that order. Later sessions compare their
 * cluster with the interface record instead. The last tests cover the properties, states and
 * timing source calls of a finished object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/interfaces/IcoIds.h"
#include "plugin/interfaces/cIcoFlex.h"
#include "tests/plugin/hwaccess/FakeHardware.h"
#include "tests/plugin/interfaces/FakeDatabase.h"
#include "tests/plugin/interfaces/FlexRayClusterValues.h"
#include "tests/plugin/interfaces/StartedMeanwhile.h"

namespace {

using namespace kelvrnpi;

constexpr uint32_t kCluster = 0x00400001;

class IcoFlexTest : public ::testing::Test {
protected:
    // Starts each test from a cluster that configures without an error at 10 Mbit/s. The rate is
    // stored with 32 bits and the wake-up flag with one byte.
    void SetUp() override {
        port->ico = hardware.get();
        for (const auto& [id, value] : keltest::FlexRayClusterValues()) db->Set(kCluster, id, value);
        db->Set(kCluster, qvPropClst_BaudRate, uint32_t{10000000});
        db->Set(kCluster, qvPropClst_FlexRayUseWakeup, uint8_t{1});
    }
    // All sessions made here share the fixture's hardware, so the second call in a test meets the
    // record of the first unless the test clears it.
    std::unique_ptr<cIcoFlex> Make(cEnsStatus& status, uint32_t cluster = kCluster, bool subordinate = false) {
        return std::make_unique<cIcoFlex>(port, hardware, db, cluster, subordinate, &status);
    }
    template <typename T>
    T Written(uint32_t id) const {
        // Returns the last value written under an id. EXPECT does not end the function, so a write
        // that never happened must not be dereferenced; the caller then gets zeros.
        T value{};
        const auto* write = hardware->LastWrite(id);
        EXPECT_NE(write, nullptr);
        if (write) {
            EXPECT_EQ(write->bytes.size(), sizeof value);
            std::memcpy(&value, write->bytes.data(), std::min(sizeof value, write->bytes.size()));
        }
        return value;
    }

    std::shared_ptr<keltest::FakePort> port = std::make_shared<keltest::FakePort>();
    std::shared_ptr<keltest::FakeDob> hardware = std::make_shared<keltest::FakeDob>();
    std::shared_ptr<keltest::FakeDatabase> db = std::make_shared<keltest::FakeDatabase>();
};

TEST(FlexRayRecordsTest, NodeParametersAt10MbitWith1usMacrotick) {
    tFlexRayClusterRecord cluster{};
    // A cycle of 5000 microseconds with 5000 macroticks makes a macrotick of 1 microsecond. At 10
    // Mbit/s a bit takes 0.1 microseconds and 8 samples, so a sample is 0.0125 and a microtick of
    // two samples 0.025. That gives 40 microticks per macrotick and 200000 per cycle.
    cluster.cycle = 5000;
    cluster.macroPerCycle = 5000;
    cluster.actPtOff = 3;
    cluster.tssTx = 9;
    cluster.clstDriftDmp = 2;
    const auto t = ComputeFlexRayTiming(cluster, 10000000);
    EXPECT_DOUBLE_EQ(t.samplePeriod, 0.0125);
    EXPECT_DOUBLE_EQ(t.microtick, 0.025);
    EXPECT_DOUBLE_EQ(t.macrotick, 1.0);
    EXPECT_DOUBLE_EQ(t.microPerMacro, 40.0);
    EXPECT_EQ(t.microticksPerCycle, 200000u);
    EXPECT_DOUBLE_EQ(t.precision, 0.025);  // F doubled to 40: 1/F is the microtick

    const auto node = ComputeFlexRayNodeRecord(cluster, 10000000);
    // Two clocks may each be off by 0.15 percent: 2 x 0.0015 / 0.9985 x 200000 = 600.9, rounded up
    // to 601.
    EXPECT_EQ(node.maxDrift, 601u);
    // Two cycles, each lengthened by the drift, make 401202 microticks.
    EXPECT_EQ(node.listenTimeout, 2u * (200000 + 601));
    EXPECT_EQ(node.rateCorrectionOut, 601u);
    EXPECT_EQ(node.samplesPerMicrotick, 2u);
    // The 72 is tssTx, 9 bits at 8 samples each.
    EXPECT_EQ(node.decodingCorrection, 48u);  // (72 + 23) / 2 + 0.5
    EXPECT_EQ(node.macroInitialOffsetA, 3u + 2u);  // ceil(48 / 40)
    EXPECT_EQ(node.macroInitialOffsetB, node.macroInitialOffsetA);
    // The correction of 48 microticks reaches 8 into the second macrotick, which leaves 32 up to
    // the next boundary.
    EXPECT_EQ(node.microInitialOffsetA, 32u);      // 40 - 8
    // With the numbers put in, this is 5.5045 / 0.0249625 = 220.5, rounded down to 220.
    EXPECT_EQ(node.offsetCorrectionOut, static_cast<uint32_t>(std::floor((3 * 1.0015 + 2.5) / (0.025 * 0.9985))));
    // Here 1.900075 / 0.0249625 = 76.1, rounded up to 77.
    EXPECT_EQ(node.acceptedStartupRange,
              static_cast<uint32_t>(std::ceil(((20.0 * 2 + 34) * 0.025 + 2 * 0.025 * 1.0015) / (0.9985 * 0.025))));
    EXPECT_EQ(node.latestTxStart, 0u);  // no minislots
    EXPECT_EQ(node.clusterDriftDamping, 2u);
}

TEST(FlexRayRecordsTest, LatestTransmissionStartAndSlowerRates) {
    tFlexRayClusterRecord cluster{};
    cluster.cycle = 5000;
    cluster.macroPerCycle = 5000;
    cluster.numMinislt = 289;
    cluster.dynSlotIdlPh = 1;
    cluster.minislot = 6;
    cluster.tssTx = 9;
    cluster.payldLenDynMax = 254;
    const auto node = ComputeFlexRayNodeRecord(cluster, 10000000);
    // Of 289 minislots one is idle phase. The longest dynamic frame has 9 + 2540 + 83 = 2632 bits,
    // or 263.2 microseconds, and takes 43.9 minislots of 5.991 each. 288 - 43.9 is rounded down to
    // 244, the last minislot in which such a frame can start.
    const double expected = std::floor(288.0 - 8 * 0.0125 * (9 + 2540 + 83) / (1.0 * 6 * 0.9985));
    EXPECT_EQ(node.latestTxStart, static_cast<uint32_t>(expected));
    EXPECT_EQ(node.latestTxStartCopy, node.latestTxStart);

    // At 2.5 Mbit/s a sample already lasts 0.05 microseconds, and a microtick is one sample
    // instead of two.
    const auto slow = ComputeFlexRayTiming(cluster, 2500000);
    EXPECT_EQ(slow.samplesPerMicrotick, 1u);
    EXPECT_DOUBLE_EQ(slow.microtick, 0.05);
    EXPECT_DOUBLE_EQ(slow.precision, 0.05);  // 1/20 after two doublings
}

TEST(FlexRayRecordsTest, DerivedClusterFieldsAndWakeupDefaults) {
    tFlexRayClusterRecord r{};
    r.statSlot = 50;
    r.numStatSlt = 60;
    r.actPtOff = 3;
    r.minislotActPt = 2;
    r.numMinislt = 289;
    r.minislot = 6;
    r.symWin = 0;
    r.payldLenSt = 32;
    r.payldLenDynMax = 254;
    CompleteFlexRayClusterRecord(r);
    // 60 static slots of 50 macroticks end at 3000. The action point offset exceeds the minislot's
    // by 1, which moves the dynamic segment to 3001.
    EXPECT_EQ(r.dynSegStart, 3001u);
    EXPECT_EQ(r.symWinStart, 0u);  // no symbol window
    // With no symbol window the NIT follows the 289 minislots directly, at 4735.
    EXPECT_EQ(r.nitStart, 3001u + 289 * 6);
    EXPECT_EQ(r.payldLenMax, 254u);
    // The same record is completed a second time, so the derived fields must be computed anew and
    // not added to. The symbol window now starts at 4734 and the NIT 13 macroticks later, at 4747.
    r.symWin = 13;
    r.minislotActPt = 4;  // a negative difference adds nothing
    CompleteFlexRayClusterRecord(r);
    EXPECT_EQ(r.dynSegStart, 3000u);
    EXPECT_EQ(r.symWinStart, 3000u + 289 * 6);
    EXPECT_EQ(r.nitStart, r.symWinStart + 13);

    const struct {
        uint64_t rate;
        uint32_t values[5];
    } cases[] = {{2500000, {14, 10, 76, 45, 15}}, {5000000, {29, 22, 151, 90, 30}}, {10000000, {59, 45, 301, 180, 60}}};
    for (const auto& c : cases) {
        // Each call overwrites the five wake-up fields in the shared record; nothing of the
        // previous rate may remain.
        SetFlexRayWakeupDefaults(r, c.rate);
        const uint32_t got[5] = {r.wakeSymRxIdl, r.wakeSymRxLow, r.wakeSymRxWin, r.wakeSymTxIdl, r.wakeSymTxLow};
        EXPECT_TRUE(std::equal(got, got + 5, c.values)) << c.rate;
    }
    // The 9 is no code expected here, so the final check shows that the call for 5000000 did store
    // its 1.
    uint32_t code = 9;
    EXPECT_FALSE(FlexRayBaudCode(1000000, &code));
    EXPECT_TRUE(FlexRayBaudCode(5000000, &code));
    EXPECT_EQ(code, 1u);
}

// The interface record comes last, as later sessions take it for proof that the port is configured
// with the records before it.
TEST_F(IcoFlexTest, FirstSessionWritesClusterNodeAndInterfaceRecords) {
    cEnsStatus status;
    auto ico = Make(status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    EXPECT_EQ(hardware->WrittenIds(), (std::vector<uint32_t>{kHwFlexClusterRecord, kHwFlexNodeRecord,
                                                             kHwFlexColdstartNodes, kInterfaceRecordPropertyId}));
    for (const auto& w : hardware->writes) EXPECT_EQ(w.flag, kHwFlag);

    // The controller's record counts payload in 16-bit words, so 32 and 254 bytes become 16 and
    // 127.
    const auto words = Written<tFlexRayClusterRecord>(kHwFlexClusterRecord);
    EXPECT_EQ(words.payldLenSt, 16u);
    EXPECT_EQ(words.payldLenDynMax, 127u);
    EXPECT_EQ(words.payldLenMax, 127u);
    EXPECT_EQ(words.baudCode, 0u);
    // The default for this rate would be 301, so 300 shows that the cluster's own value was taken.
    EXPECT_EQ(words.wakeSymRxWin, 300u);  // read from the cluster
    EXPECT_EQ(words.useWakeup, 1u);
    EXPECT_EQ(words.dynSegStart, 50u * 60 + 1);
    const auto record = Written<tFlexRayInterfaceRecord>(kInterfaceRecordPropertyId);
    // The interface record keeps the payload in bytes. Mixing up the two records would halve or
    // double the frame sizes.
    EXPECT_EQ(record.cluster.payldLenSt, 32u);
    EXPECT_EQ(record.cluster.payldLenDynMax, 254u);
    EXPECT_EQ(record.node.maxDrift, 601u);
    const auto node = Written<tFlexRayNodeRecord>(kHwFlexNodeRecord);
    // The node parameters are the same bytes in both places; unlike the cluster record they are
    // not converted.
    EXPECT_EQ(std::memcmp(&record.node, &node, sizeof node), 0);

    EXPECT_EQ(ico->GetCycleLength(), 5000u);
    EXPECT_EQ(ico->GetMacroPerCycle(), 5000u);
    EXPECT_EQ(ico->GetOffsetCorrectionStart(), 4920u);
    // Slot 60 is the last static one and 61 the first dynamic one. Both sizes are 16 bytes plus
    // the payload rounded up to a multiple of 8: 16 + 32 = 48 and 16 + 256 = 272.
    EXPECT_EQ(ico->GetFrameEntrySize(60), 48u);
    EXPECT_EQ(ico->GetFrameEntrySize(61), 272u);
    // 0x83C is 2048 + 60. Cut to 11 bits it is slot 60 again, a static one.
    EXPECT_EQ(ico->GetFrameEntrySize(0x83C), 48u);  // only 11 bits count
    EXPECT_EQ(ico->GetMaxPayloadLength(), 254u);
    EXPECT_EQ(db->locks, 1);
}

// The port learns how many coldstart nodes (startup frames) the cluster
// has: without one its controller cannot start.
TEST_F(IcoFlexTest, TheFirstSessionCountsTheClustersStartupFrames) {
    constexpr uint32_t kFrames[] = {0x00800001, 0x00800002, 0x00800003, 0x00800004};
    // Four frames belong to the cluster, two of them with the startup flag set. A flag of 0 and an
    // undefined flag both count as no startup frame, without an error.
    db->SetRefs(kCluster, qvPropClst_FrmRefs, std::vector<uint32_t>(std::begin(kFrames), std::end(kFrames)));
    db->Set(kFrames[0], qvPropFrm_FlexRayStartup, uint8_t{1});
    db->Set(kFrames[1], qvPropFrm_FlexRayStartup, uint8_t{0});
    db->Set(kFrames[2], qvPropFrm_FlexRayStartup, uint8_t{1});  // kFrames[3]: flag undefined
    cEnsStatus status;
    Make(status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    EXPECT_EQ(Written<uint32_t>(kHwFlexColdstartNodes), 2u);

    db->Set(kFrames[0], qvPropFrm_FlexRayStartup, uint8_t{0});
    db->Set(kFrames[2], qvPropFrm_FlexRayStartup, uint8_t{0});
    hardware->writes.clear();
    // With the old record still stored, the second session would merely compare its cluster and
    // never write a new count.
    hardware->properties.clear();  // an unconfigured port again
    cEnsStatus none;
    Make(none);
    ASSERT_TRUE(none.IsEmpty()) << std::hex << none.GetCode();
    EXPECT_EQ(Written<uint32_t>(kHwFlexColdstartNodes), 0u);
}

// The count is a hint: a board that does not know it refuses it, and the
// session is configured all the same.
TEST_F(IcoFlexTest, ABoardRefusingTheStartupFrameCountStillGetsItsInterfaceRecord) {
    // This refusal is swallowed by the constructor. The interface record after it must still be
    // written, or later sessions would find the port unconfigured.
    hardware->FailWrite(kHwFlexColdstartNodes, kelvornErrBadArgument);
    cEnsStatus status;
    auto ico = Make(status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    EXPECT_EQ(Written<tFlexRayInterfaceRecord>(kInterfaceRecordPropertyId).cluster.cycle, 5000u);
    EXPECT_EQ(ico->GetCycleLength(), 5000u);
}

TEST_F(IcoFlexTest, WithoutWakeupTheDefaultsOfTheRateAreUsed) {
    // The cluster still defines its own wake-up fields. With the flag at 0 they are passed over in
    // favour of the defaults for 5 Mbit/s.
    db->Set(kCluster, qvPropClst_FlexRayUseWakeup, uint8_t{0});
    db->Set(kCluster, qvPropClst_BaudRate, uint32_t{5000000});
    // A bit lasts 0.2 microseconds at this rate. With 8 bytes the frame takes 183 bits or 36.6
    // macroticks and fits the 47 after the action point; the usual 32 bytes would need 84.6.
    db->Set(kCluster, qvPropClst_FlexRayPayldLenSt, uint32_t{8});  // a static frame that fits at the rate
    cEnsStatus status;
    Make(status);
    ASSERT_TRUE(status.IsEmpty());
    const auto record = Written<tFlexRayClusterRecord>(kHwFlexClusterRecord);
    const uint32_t got[5] = {record.wakeSymRxIdl, record.wakeSymRxLow, record.wakeSymRxWin, record.wakeSymTxIdl,
                             record.wakeSymTxLow};
    EXPECT_EQ(std::vector<uint32_t>(got, got + 5), (std::vector<uint32_t>{29, 22, 151, 90, 30}));
    EXPECT_EQ(record.baudCode, 1u);
    EXPECT_EQ(record.useWakeup, 0u);
}

TEST_F(IcoFlexTest, LaterSessionsMustBringTheSameClusterRecord) {
    // Static frames without payload, which fit their slots at every rate.
    db->Set(kCluster, qvPropClst_FlexRayPayldLenSt, uint32_t{0});
    cEnsStatus first;
    // The object is destroyed right away, but its record stays in the hardware, so the port still
    // counts as configured.
    Make(first);
    ASSERT_TRUE(first.IsEmpty());
    hardware->writes.clear();

    cEnsStatus same;
    auto joined = Make(same);
    EXPECT_TRUE(same.IsEmpty());
    EXPECT_TRUE(hardware->writes.empty());
    EXPECT_EQ(joined->GetFrameEntrySize(61), 272u);

    // Each change gives a cluster that is valid in itself, so the refusal comes from the
    // comparison with the record and not from the range checks.
    const struct {
        const char* name;
        uint32_t id;
        uint32_t value;
    } changes[] = {
        {"wake-up field", qvPropClst_FlexRayWakeSymTxLow, 56},
        {"baud rate", qvPropClst_BaudRate, 2500000},
        {"cycle", qvPropClst_FlexRayCycle, 4000},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        // Working on a copy keeps each change out of the next case and out of the fixture's
        // cluster.
        auto copy = std::make_shared<keltest::FakeDatabase>(*db);
        copy->Set(kCluster, c.id, c.value);
        cEnsStatus status;
        cIcoFlex ico(port, hardware, copy, kCluster, false, &status);
        EXPECT_EQ(status.GetCode(), kelvornErrInterfaceConfigConflict);
        EXPECT_TRUE(hardware->writes.empty());
    }
}

// Another program's session configured and started the interface while
// this one wrote its records: this session's cluster is checked against
// the other's, as for a session that came second.
TEST_F(IcoFlexTest, ASessionStartedDuringTheRecordWritesIsCheckedAgainst) {
    // The records the cluster gives, as a first session writes them.
    cEnsStatus first;
    Make(first);
    ASSERT_TRUE(first.IsEmpty()) << std::hex << first.GetCode();
    // This has to be read before hardware is replaced below, as the new fake does not have the
    // first session's write log.
    const auto given = Written<tFlexRayInterfaceRecord>(kInterfaceRecordPropertyId);
    const struct {
        const char* name;
        uint32_t othersCycle;
        bool conflict;
    } cases[] = {
        {"same cluster", given.cluster.cycle, false},
        {"other cycle", given.cluster.cycle + 1000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tFlexRayInterfaceRecord others = given;
        others.cluster.cycle = c.othersCycle;
        auto started = std::make_shared<keltest::StartedMeanwhile>(others);
        // Replacing hardware lets go of the fake before it, so the port's raw pointer is set anew
        // on the next line.
        hardware = started;
        port->ico = hardware.get();
        cEnsStatus status;
        auto ico = Make(status);
        EXPECT_EQ(status.IsFatal(), c.conflict) << std::hex << status.GetCode();
        if (c.conflict) {
            EXPECT_EQ(status.GetCode(), kelvornErrInterfaceConfigConflict);
        } else {
            // An accepted session must serve the running interface's cycle, which in this case
            // equals its own.
            EXPECT_EQ(ico->GetCycleLength(), c.othersCycle);
        }
        // Reads the stored property, not the write log, to see which record the hardware ended up
        // with.
        tFlexRayInterfaceRecord kept{};
        std::memcpy(&kept, started->properties.at(kInterfaceRecordPropertyId).data(), sizeof kept);
        EXPECT_EQ(kept.cluster.cycle, c.othersCycle) << "the running interface's record was replaced";
    }
}

TEST_F(IcoFlexTest, ConfigurationFailures) {
    // Each case changes a copy of the valid cluster. Cluster 0 is an error for a FlexRay session
    // that is not subordinate, and the wake-up field is required because the fixture sets the
    // wake-up flag.
    struct tCase {
        const char* name;
        std::function<void(keltest::FakeDatabase&)> change;
        uint32_t cluster;
        int32_t code;
    };
    const tCase cases[] = {
        {"no cluster", [](keltest::FakeDatabase&) {}, 0, kelvornErrClusterNotFound},
        {"unsupported rate", [](keltest::FakeDatabase& d) { d.Set(kCluster, qvPropClst_BaudRate, uint32_t{1000000}); },
         kCluster, kelvornErrBitRateNotSupported},
        {"missing property", [](keltest::FakeDatabase& d) { d.values.erase({kCluster, qvPropClst_FlexRayNIT}); },
         kCluster, kErrClusterPropertyMissing},
        {"missing wake-up property",
         [](keltest::FakeDatabase& d) { d.values.erase({kCluster, qvPropClst_FlexRayWakeSymRxLow}); }, kCluster,
         kErrClusterPropertyMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto copy = std::make_shared<keltest::FakeDatabase>(*db);
        c.change(*copy);
        // New hardware has no record, so the session takes the configuring path, where these
        // errors arise, and not the comparing one.
        auto hw = std::make_shared<keltest::FakeDob>();
        cEnsStatus status;
        cIcoFlex ico(port, hw, copy, c.cluster, false, &status);
        EXPECT_EQ(status.GetCode(), c.code);
        EXPECT_TRUE(hw->writes.empty());
    }
}

// Each parameter a controller cannot run with names itself in the status,
// and nothing reaches the hardware; the edges of each range are taken.
TEST_F(IcoFlexTest, AClusterNoControllerRunsNamesTheParameter) {
    using tValues = std::vector<std::pair<uint32_t, uint32_t>>;
    // Lists the properties to change in the valid cluster and the code expected for the result; 0
    // stands for a cluster that runs.
    struct tCase {
        const char* name;
        tValues values;
        int32_t code;
    };
    // Values sit one step outside a limit where possible. 37 static bytes take 9 + 83 + 370 + 11 =
    // 473 bits, or 47.3 macroticks, and 47 remain after the action point. 1988 minislots and 60
    // static slots make 2048, one over the limit. A symbol window of 266 from 4735 ends at 5001
    // and is named before the NIT, whose sum is then wrong too.
    const tCase cases[] = {
        {"no channel", {{qvPropClst_FlexRayChannels, 0}}, kelvornErrFlexRayChannels},
        {"channel 4", {{qvPropClst_FlexRayChannels, 4}}, kelvornErrFlexRayChannels},
        {"cycle 9", {{qvPropClst_FlexRayCycle, 9}}, kelvornErrFlexRayCycle},
        {"cycle 16001", {{qvPropClst_FlexRayCycle, 16001}}, kelvornErrFlexRayCycle},
        {"9 macroticks", {{qvPropClst_FlexRayMacroPerCycle, 9}}, kelvornErrFlexRayMacroPerCycle},
        {"16001 macroticks", {{qvPropClst_FlexRayMacroPerCycle, 16001}}, kelvornErrFlexRayMacroPerCycle},
        {"1 static slot", {{qvPropClst_FlexRayNumStatSlt, 1}}, kelvornErrFlexRayNumStatSlt},
        {"1024 static slots", {{qvPropClst_FlexRayNumStatSlt, 1024}}, kelvornErrFlexRayNumStatSlt},
        {"static slot 3", {{qvPropClst_FlexRayStatSlot, 3}}, kelvornErrFlexRayStatSlot},
        {"static slot 662", {{qvPropClst_FlexRayStatSlot, 662}}, kelvornErrFlexRayStatSlot},
        {"static payload 256", {{qvPropClst_FlexRayPayldLenSt, 256}}, kelvornErrFlexRayPayldLenSt},
        {"dynamic payload 256", {{qvPropClst_FlexRayPayldLenDynMax, 256}}, kelvornErrFlexRayPayldLenDynMax},
        {"static segment 1 macrotick too long",
         {{qvPropClst_FlexRayNumStatSlt, 100}, {qvPropClst_FlexRayStatSlot, 50}, {qvPropClst_FlexRayMacroPerCycle, 4999}},
         kelvornErrFlexRayStaticSegment},
        {"minislot 1", {{qvPropClst_FlexRayMinislot, 1}}, kelvornErrFlexRayMinislot},
        {"dynamic segment 1 macrotick too long",
         {{qvPropClst_FlexRayNumMinislt, 333}, {qvPropClst_FlexRayMacroPerCycle, 4998}},
         kelvornErrFlexRayDynamicSegment},
        {"2048 slots",
         {{qvPropClst_FlexRayMacroPerCycle, 16000}, {qvPropClst_FlexRayCycle, 16000}, {qvPropClst_FlexRayNumMinislt, 1988},
          {qvPropClst_FlexRayMinislot, 2}},
         kelvornErrFlexRayNumMinislt},
        {"32 cycles", {{qvPropInternalClst_NumCycles, 32}}, kelvornErrFlexRayNumCycles},
        // A static frame from the action point (3) with its channel idle
        // delimiter: 9 + 83 + 10 per byte + 11 bits of 100 ns.
        {"static frame of 37 bytes, 3 bits past its slot", {{qvPropClst_FlexRayPayldLenSt, 37}},
         kelvornErrFlexRayStaticFrame},
        {"static frame of 32 bytes at 5 Mbit/s", {{qvPropClst_BaudRate, 5000000}}, kelvornErrFlexRayStaticFrame},
        {"static frame of 32 bytes at 2.5 Mbit/s", {{qvPropClst_BaudRate, 2500000}}, kelvornErrFlexRayStaticFrame},
        {"action point at the slot's end", {{qvPropClst_FlexRayActPtOff, 50}}, kelvornErrFlexRayStaticFrame},
        {"static slot of 45 macroticks", {{qvPropClst_FlexRayStatSlot, 45}}, kelvornErrFlexRayStaticFrame},
        // 3001 + 289 x 6 + 13 + 252 = 5000.
        {"symbol window past the cycle", {{qvPropClst_FlexRaySymWin, 266}}, kelvornErrFlexRaySymWin},
        {"symbol window past the cycle without minislots",
         {{qvPropClst_FlexRayNumMinislt, 0}, {qvPropClst_FlexRaySymWin, 2001}}, kelvornErrFlexRaySymWin},
        {"NIT 1 macrotick short of the cycle", {{qvPropClst_FlexRayNIT, 251}}, kelvornErrFlexRayNIT},
        {"NIT 1 macrotick past the cycle", {{qvPropClst_FlexRayNIT, 253}}, kelvornErrFlexRayNIT},
        {"symbol window longer, NIT the same", {{qvPropClst_FlexRaySymWin, 14}}, kelvornErrFlexRayNIT},
        {"cycle longer, NIT the same", {{qvPropClst_FlexRayMacroPerCycle, 5001}}, kelvornErrFlexRayNIT},
        {"NIT 1 where the segments add up", {{qvPropClst_FlexRaySymWin, 264}, {qvPropClst_FlexRayNIT, 1}},
         kelvornErrFlexRayNIT},
        {"no minislots, NIT of the cluster with them", {{qvPropClst_FlexRayNumMinislt, 0}}, kelvornErrFlexRayNIT},
    };
    // Applies a change to a copy of the valid cluster, builds one session on new hardware and
    // returns the number of writes it made. The caller reads the error from the status it passes
    // in.
    auto configure = [&](const std::function<void(keltest::FakeDatabase&)>& change, cEnsStatus* status) {
        auto copy = std::make_shared<keltest::FakeDatabase>(*db);
        change(*copy);
        auto hw = std::make_shared<keltest::FakeDob>();
        cIcoFlex ico(port, hw, copy, kCluster, false, status);
        return hw->writes.size();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cEnsStatus status;
        // No writes at all means that the checks are complete before the first record goes out; a
        // half-configured port can't result.
        EXPECT_EQ(configure([&](keltest::FakeDatabase& d) { for (const auto& [id, v] : c.values) d.Set(kCluster, id, v); },
                            &status),
                  0u);
        EXPECT_EQ(status.GetCode(), c.code);
    }
    // The edges that still run: 2047 slots, a dynamic segment ending where
    // the smallest NIT closes the cycle, a static frame ending with its slot,
    // 64 cycles; the stated macrotick within a microtick of the cycle's.
    const tCase runs[] = {
        {"2047 slots",
         {{qvPropClst_FlexRayMacroPerCycle, 16000}, {qvPropClst_FlexRayCycle, 16000}, {qvPropClst_FlexRayNumMinislt, 1987},
          {qvPropClst_FlexRayMinislot, 2}, {qvPropClst_FlexRayNIT, 16000 - 3001 - 1987 * 2 - 13}},
         0},
        {"dynamic segment ending 2 macroticks before the cycle",
         {{qvPropClst_FlexRayNumMinislt, 333}, {qvPropClst_FlexRayMacroPerCycle, 5001}, {qvPropClst_FlexRaySymWin, 0},
          {qvPropClst_FlexRayNIT, 2}},
         0},
        {"symbol window and NIT taking the dynamic segment's place",
         {{qvPropClst_FlexRayNumMinislt, 0}, {qvPropClst_FlexRaySymWin, 139}, {qvPropClst_FlexRayNIT, 5000 - 3000 - 139}},
         0},
        {"static frame of 36 bytes", {{qvPropClst_FlexRayPayldLenSt, 36}}, 0},
        {"static frame without payload at 2.5 Mbit/s", {{qvPropClst_BaudRate, 2500000}, {qvPropClst_FlexRayPayldLenSt, 0}},
         0},
        {"64 cycles", {{qvPropInternalClst_NumCycles, 64}}, 0},
    };
    for (const auto& c : runs) {
        SCOPED_TRACE(c.name);
        cEnsStatus status;
        // At least one write proves that the session did configure the port. A status of 0 alone
        // would not show this.
        EXPECT_GT(configure([&](keltest::FakeDatabase& d) { for (const auto& [id, v] : c.values) d.Set(kCluster, id, v); },
                            &status),
                  0u);
        EXPECT_EQ(status.GetCode(), 0);
    }
    // 1 microsecond, the microtick 0.025.
    const std::pair<double, int32_t> macroticks[] = {
        {1.0, 0}, {1.02, 0}, {0.98, 0}, {1.03, kelvornErrFlexRayMacrotick}, {0.0, kelvornErrFlexRayMacrotick},
        {-1.0, kelvornErrFlexRayMacrotick},
    };
    // The cluster's macrotick is 5000 / 5000 = 1 microsecond. 1.02 and 0.98 differ from it by
    // 0.02, less than a microtick of 0.025; 1.03 differs by 0.03 and is refused. A stated 0 is an
    // error and not taken as unset.
    for (const auto& [macrotick, code] : macroticks) {
        SCOPED_TRACE(macrotick);
        cEnsStatus status;
        configure([&](keltest::FakeDatabase& d) { d.Set(kCluster, qvPropInternalClst_FlexRayMacrotickGiven, macrotick); },
                  &status);
        EXPECT_EQ(status.GetCode(), code);
    }
}

TEST_F(IcoFlexTest, SubordinateKeepsTheInitialValues) {
    cEnsStatus status;
    // A subordinate session may come without a cluster, which is an error for other FlexRay
    // sessions. It reads no record either and keeps the built-in values.
    auto ico = Make(status, 0, true);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_TRUE(hardware->writes.empty());
    EXPECT_EQ(ico->GetMaxPayloadLength(), 254u);
    EXPECT_EQ(ico->GetFrameEntrySize(1), 24u);
    // Slot 100 lies beyond the 2 static slots, but it has the same entry size as slot 1 as long as
    // no cluster was read.
    EXPECT_EQ(ico->GetFrameEntrySize(100), 24u);
    EXPECT_EQ(ico->GetNumStaticSlots(), 2u);
    EXPECT_EQ(ico->HasVariablePayload(), 1u);
}

TEST_F(IcoFlexTest, PropertiesServeTheKeptValuesAndTheRate) {
    cEnsStatus status;
    auto ico = Make(status);
    uint32_t value = 0;
    ico->GetProperty(kPropFlexOffCorSt, 4, &value, &status);
    EXPECT_EQ(value, 4920u);
    ico->GetProperty(kPropFlexMacroPerCycle, 4, &value, &status);
    EXPECT_EQ(value, 5000u);
    uint32_t size = 0;
    ico->GetPropertySize(0x0810005D, &size, &status);
    EXPECT_EQ(size, 60u);
    // The hardware keeps the FlexRay rate as one 32-bit value. The 64-bit property widens it when
    // read and narrows it when set, unlike CAN with its two words.
    hardware->Store<uint32_t>(qvPropSession_IntfBaudRate, 10000000);
    uint64_t wide = 0;
    ico->GetProperty(qvPropSession_IntfBaudRate64, 8, &wide, &status);
    EXPECT_EQ(wide, 10000000u);
    ASSERT_TRUE(status.IsEmpty());

    uint16_t small = 0;
    ico->GetProperty(kPropFlexCycle, 2, &small, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);

    hardware->writes.clear();
    const uint64_t rate = 5000000;
    // The short read above left an error in status, so the set calls start with a new one.
    cEnsStatus set;
    ico->SetProperty(qvPropSession_IntfBaudRate64, 8, &rate, &set);
    EXPECT_EQ(hardware->WrittenIds(), std::vector<uint32_t>{qvPropSession_IntfBaudRate});
    EXPECT_EQ(hardware->writes[0].bytes.size(), 4u);
    // 2^32 is the smallest rate that no longer fits 32 bits. It is refused instead of being cut to
    // 0.
    const uint64_t huge = uint64_t{1} << 32;
    ico->SetProperty(qvPropSession_IntfBaudRate64, 8, &huge, &set);
    EXPECT_EQ(set.GetCode(), kelvornErrValueOutOfRange32);
}

TEST_F(IcoFlexTest, StatesOfTheFlexRayRecord) {
    cEnsStatus status;
    auto ico = Make(status);
    // Fault code 7 with counter 2 and bit 31 clear: the code is added to 0x3FF63000, which gives
    // 0x3FF63007 below.
    hardware->SetStateWord(16, (7u << 21) | (2u << 16));
    hardware->SetStateWord(20, 6);
    // Each of the 24 statistics bytes, at offsets 24 to 47, holds its own index, so a copy from a
    // wrong offset would show in the last byte.
    for (uint8_t i = 0; i < 24; ++i) hardware->SetStateValue<uint8_t>(24 + i, i);

    uint32_t comm = 0;
    int32_t fault = 0;
    ico->ReadState(kStateFlexComm, 4, &comm, &fault, &status);
    EXPECT_EQ(comm, 6u);
    EXPECT_EQ(fault, 0x3FF63007);
    uint8_t statistics[24] = {};
    ico->ReadState(kStateFlexStatistics, sizeof statistics, statistics, nullptr, &status);
    EXPECT_EQ(statistics[23], 23);
    ASSERT_TRUE(status.IsEmpty());
    // All 24 bytes are required; a buffer one byte short is refused, not partly filled with
    // success.
    ico->ReadState(kStateFlexStatistics, 23, statistics, nullptr, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);

    hardware->writes.clear();
    const uint32_t command = 1;
    cEnsStatus write;
    ico->WriteState(kStateFlexCommand, 4, &command, &write);
    ASSERT_EQ(hardware->WrittenIds(), std::vector<uint32_t>{kHwFlexState});
    // A state command goes out with flag 2.
    EXPECT_EQ(hardware->writes[0].flag, 2u);
    const struct {
        uint32_t id;
        uint32_t size;
        const void* value;
        int32_t code;
    } refused[] = {{kStateFlexCommand, 2, &command, kelvornErrBufferTooSmall},
                   {kStateFlexCommand, 4, nullptr, kelvornErrNullPointer},
                   {kStateLinSchedule, 4, &command, kelvornErrPropertyNotServed}};
    for (const auto& c : refused) {
        cEnsStatus s;
        ico->WriteState(c.id, c.size, c.value, &s);
        EXPECT_EQ(s.GetCode(), c.code);
    }
    hardware->FailWrite(kHwFlexState, kelvornDriverErrLockedWhileRunning);
    cEnsStatus failed;
    ico->WriteState(kStateFlexCommand, 4, &command, &failed);
    // The driver's code reaches the caller unchanged here, whereas a refused interface record is
    // turned into a configuration conflict.
    EXPECT_EQ(failed.GetCode(), kelvornDriverErrLockedWhileRunning);
}

// A minimal timing source with fixed numbers. The loop number 9 turns up again in the hardware
// call when the loop is stopped.
class TestTimingSource : public iFlexRayTimingSource {
public:
    int32_t GetHandle() const override { return 4; }
    uint32_t GetLoopNumber() const override { return 9; }
};

TEST_F(IcoFlexTest, TimingSourceHooks) {
    cEnsStatus status;
    auto ico = Make(status);
    EXPECT_TRUE(ico->HasNoTimingSource());
    // Without a timing source there is no loop to stop; the call returns 0 and sets no error.
    EXPECT_EQ(ico->StopTimedLoop(&status), 0u);
    // The object takes shared ownership of the source, so the temporary made here lives on until
    // it is detached.
    ico->AttachTimingSource(std::make_shared<TestTimingSource>());
    EXPECT_FALSE(ico->HasNoTimingSource());
    hardware->calls.clear();
    EXPECT_EQ(ico->StopTimedLoop(&status), 1u);
    EXPECT_EQ(hardware->calls, std::vector<std::string>{"StopVzTimedLoop 9"});
    int32_t ref = 0;
    ico->CreateTimingEventRef(3, 0x1FF, nullptr, 0, &ref, &status);
    // The 0x1FF passed in, 511, arrives at the hardware as 255, the largest value of one byte.
    EXPECT_EQ(hardware->calls.back(), "CreateEventRef 3 255");
    // Creating hands back a signed reference while deleting takes an unsigned one, hence the cast;
    // the bits stay the same.
    ico->DeleteTimingEventRef(static_cast<uint32_t>(ref), &status);
    EXPECT_EQ(hardware->deletedRefs, std::vector<uint32_t>{static_cast<uint32_t>(ref)});
    ico->DetachTimingSource();
    EXPECT_TRUE(ico->HasNoTimingSource());
}

}  // namespace
