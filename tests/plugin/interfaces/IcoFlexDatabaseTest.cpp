// FlexRay interface objects configured from a cluster built through the
// database library's API.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kelvornDB.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/dbhelper/VornDbInterface.h"
#include "plugin/interfaces/IcoIds.h"
#include "plugin/interfaces/cIcoFlex.h"
#include "tests/plugin/hwaccess/FakeHardware.h"
#include "tests/plugin/interfaces/FlexRayClusterValues.h"

namespace {

using namespace kelvrnpi;

constexpr uint32_t kProtocolFlexRay = 1;

// Uses the real database library with an in-memory database, so property types, sizes and locks
// are the library's own. The port and the hardware stay fakes.
class IcoFlexDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        port->ico = hardware.get();
        cEnsStatus status;
        dbaOpenDatabase(0, ":memory:", &database, &status);
        ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
        dbaCreateObject(database, qvClassCluster, "FlexCluster", &cluster, &status);
        ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
        Set(qvPropClst_Protocol, kProtocolFlexRay);
        Set(qvPropClst_BaudRate, 10000000);
        for (const auto& [id, value] : keltest::FlexRayClusterValues()) Set(id, value);
        const uint8_t useWakeup = 1;
        // The wake-up flag is a one-byte property, so it can't go through Set, which passes four
        // bytes.
        dbaSetProperty(cluster, qvPropClst_FlexRayUseWakeup, 1, &useWakeup, &status);
        ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    }
    // A test's interface objects are locals and are gone before this runs, so their cluster locks
    // are already released when the database closes.
    void TearDown() override {
        cEnsStatus status;
        dbaCloseDatabase(0, database, 1, &status);
    }
    // A failed ASSERT leaves this helper but not its caller; the test goes on with the failure
    // recorded.
    void Set(uint32_t id, uint32_t value) {
        cEnsStatus status;
        dbaSetProperty(cluster, id, sizeof value, &value, &status);
        ASSERT_FALSE(status.IsFatal()) << std::hex << id << ": " << status.GetCode();
    }

    std::shared_ptr<keltest::FakePort> port = std::make_shared<keltest::FakePort>();
    std::shared_ptr<keltest::FakeDob> hardware = std::make_shared<keltest::FakeDob>();
    std::shared_ptr<keldynlibgen::VornDbInterface> db = std::make_shared<keldynlibgen::ImplicitVornDb>();
    uint32_t database = 0;
    uint32_t cluster = 0;
};

TEST_F(IcoFlexDatabaseTest, SecondInterfaceJoinsAPortConfiguredFromTheSameCluster) {
    cEnsStatus status;
    auto first = std::make_unique<cIcoFlex>(port, hardware, db, cluster, false, &status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    // One record write shows that the first object configured the port, which the second one is
    // meant to find.
    ASSERT_EQ(hardware->CountWrites(kInterfaceRecordPropertyId), 1u);
    EXPECT_EQ(first->GetNumStaticSlots(), 60u);
    EXPECT_EQ(first->GetFrameEntrySize(61), 272u);

    hardware->writes.clear();
    cEnsStatus joined;
    // Both objects hold the same cluster at once. The second finds an equal record, writes nothing
    // and still takes over the timing and payload values.
    cIcoFlex second(port, hardware, db, cluster, false, &joined);
    EXPECT_TRUE(joined.IsEmpty()) << std::hex << joined.GetCode();
    EXPECT_TRUE(hardware->writes.empty());
    EXPECT_EQ(second.GetCycleLength(), 5000u);
    EXPECT_EQ(second.GetDynamicPayloadLengthMax(), 254u);
}

TEST_F(IcoFlexDatabaseTest, ChangedClusterNoLongerJoins) {
    cEnsStatus status;
    auto first = std::make_unique<cIcoFlex>(port, hardware, db, cluster, false, &status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    // Without this reset the Set below would fail, because a living interface object keeps its
    // cluster locked.
    first.reset();  // the port keeps its configuration, the cluster is free again
    // One changed wake-up field is enough: the cluster is compared with the record the first
    // object left in the hardware.
    Set(qvPropClst_FlexRayWakeSymTxLow, 56);
    cEnsStatus other;
    cIcoFlex second(port, hardware, db, cluster, false, &other);
    EXPECT_EQ(other.GetCode(), kelvornErrInterfaceConfigConflict);
}

TEST_F(IcoFlexDatabaseTest, ClusterIsLockedWhileTheInterfaceObjectLives) {
    cEnsStatus status;
    auto ico = std::make_unique<cIcoFlex>(port, hardware, db, cluster, false, &status);
    ASSERT_TRUE(status.IsEmpty());
    cEnsStatus locked;
    const uint32_t value = 4000;
    // The same call is made twice with the same value. It fails while the object lives and
    // succeeds after the reset, so the lock alone makes the difference.
    dbaSetProperty(cluster, qvPropClst_FlexRayCycle, sizeof value, &value, &locked);
    EXPECT_TRUE(locked.IsFatal());
    ico.reset();
    cEnsStatus unlocked;
    dbaSetProperty(cluster, qvPropClst_FlexRayCycle, sizeof value, &value, &unlocked);
    EXPECT_FALSE(unlocked.IsFatal()) << std::hex << unlocked.GetCode();
}

}  // namespace
