/*
 * Checks how a session and a cluster reference are turned into the interface object for the
 * session's protocol. MakeFor builds a session on the fixture's fake port and asks for the object,
 * and the port counts how often its hardware object is taken and given back. The failure cases
 * expect a null result together with a particular error in the status the caller passed.
 */
#include <gtest/gtest.h>

#include <memory>

#include "kelvornStatus.h"
#include "plugin/interfaces/IcoMaker.h"
#include "plugin/interfaces/cIcoCan.h"
#include "plugin/interfaces/cIcoFlex.h"
#include "plugin/interfaces/cIcoLin.h"
#include "plugin/session/SessionSeams.h"
#include "plugin/session/cSession.h"
#include "tests/plugin/hwaccess/FakeHardware.h"
#include "tests/plugin/interfaces/FakeDatabase.h"

namespace {

using namespace kelvrnpi;

class IcoMakerTest : public ::testing::Test {
protected:
    void SetUp() override { port->ico = &hardware; }

    // Each call replaces the fixture's session, so an object kept from an earlier call outlives
    // the session it was made from. Errors from building the session go to a separate status,
    // which leaves the caller's status to report only on the making of the object.
    std::unique_ptr<iSessionIco> MakeFor(uint32_t protocol, uint32_t cluster, cEnsStatus& status) {
        cEnsStatus created;
        session = std::make_unique<cSession>(protocol, 1, port, db, &created);
        EXPECT_TRUE(created.IsEmpty());
        return MakeSessionIco(*session, cluster, &status);
    }

    keltest::FakeDob hardware;
    std::shared_ptr<keltest::FakePort> port = std::make_shared<keltest::FakePort>();
    std::shared_ptr<keltest::FakeDatabase> db = std::make_shared<keltest::FakeDatabase>();
    std::unique_ptr<cSession> session;
};

TEST_F(IcoMakerTest, IsInstalledIntoTheSessionBase) { EXPECT_EQ(GetIcoMaker(), &MakeSessionIco); }

TEST_F(IcoMakerTest, ChoosesTheInterfaceObjectByProtocol) {
    cEnsStatus status;
    auto can = MakeFor(1, 0, status);
    EXPECT_NE(dynamic_cast<cIcoCan*>(can.get()), nullptr);
    auto lin = MakeFor(3, 0, status);
    EXPECT_NE(dynamic_cast<cIcoLin*>(lin.get()), nullptr);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    // Both objects are still held here, so the two uses are open at the same time.
    EXPECT_EQ(port->icoUses, 2);
    can.reset();
    lin.reset();
    EXPECT_EQ(port->icoReleases, 2);  // the interface object is given back with the last holder
}

TEST_F(IcoMakerTest, FailuresAnswerNoObject) {
    cEnsStatus flexRay;
    EXPECT_EQ(MakeFor(2, 0, flexRay), nullptr);  // a FlexRay interface needs its cluster
    EXPECT_EQ(flexRay.GetCode(), kelvornErrClusterNotFound);

    cEnsStatus unknown;
    EXPECT_EQ(MakeFor(6, 0, unknown), nullptr);
    EXPECT_EQ(unknown.GetCode(), kelvornErrUnsupportedProtocol);

    // The session itself can still be created on a port without a hardware object; the error
    // appears only when the interface object is made.
    port->ico = nullptr;
    cEnsStatus noObject;
    EXPECT_EQ(MakeFor(1, 0, noObject), nullptr);
    EXPECT_TRUE(keltest::IsInternalError(noObject));
}

}  // namespace
