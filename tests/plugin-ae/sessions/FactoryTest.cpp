// Session creation through the facade: the accepted databases, cluster and
// list texts, modes and request kinds, and the plug-in's constants.
#include <gtest/gtest.h>

#include "kelvornStatus.h"
#include "kelvrndm.h"
#include "plugin-ae/sessions/AeSessionFixture.h"

namespace {

using keltest::AeSessionFixture;

// Creates sessions with one argument varied at a time and checks the outcome: success leaves an
// empty status and a usable handle, a refusal leaves a code or an internal-kind status. Where
// creation is only the setup, MustCreate does it. The values in m_services then show side effects
// that the facade doesn't report, such as ports still held after a refusal.
class AeFactoryTest : public AeSessionFixture {};

TEST_F(AeFactoryTest, FacadeAnswersTheEthernetModuleAndLooksUpWithoutLocks) {
  EXPECT_EQ(Facade().GetVersion(), 2u);
  EXPECT_EQ(Facade().GetConstant(), nVORNDM120::kModulePlugInAe);
  const uint32_t rx = MustCreate(1, 6);
  cEnsStatus status;
  uint32_t mode = 0;
  Facade().GetProperty(rx, 0x00100004, sizeof mode, &mode, &status);
  EXPECT_EQ(mode, 6u);
  Close(rx);
  EXPECT_FALSE(m_services->anyLockTaken);
}

TEST_F(AeFactoryTest, DatabaseClusterAndListTexts) {
  // The database text has to match exactly: one character short, one too many or upper case is
  // refused. The last two rows keep an accepted database, so their refusal comes from the cluster
  // or the list.
  struct Case {
    const char* database;
    const char* cluster;
    const char* list;
    int32_t code;
  } cases[] = {
      {nullptr, nullptr, nullptr, 0},
      {"", "", "", 0},
      {":memory:", nullptr, nullptr, 0},
      {":memory", nullptr, nullptr, kelvornErrNotSupported},
      {":memory:x", nullptr, nullptr, kelvornErrNotSupported},
      {":MEMORY:", nullptr, nullptr, kelvornErrNotSupported},
      {"/tmp/a.db", nullptr, nullptr, kelvornErrNotSupported},
      {":memory:", "Cluster", nullptr, kelvornErrNotSupported},
      {nullptr, nullptr, "Frame1", kelvornErrNotSupported},
  };
  for (const Case& c : cases) {
    cEnsStatus status;
    const uint32_t handle = Create(1, 9, status, false, c.database, c.cluster, c.list);
    SCOPED_TRACE(c.database ? c.database : "(null)");
    if (c.code == 0) {
      EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
      EXPECT_NE(handle, 0u);
      Close(handle);
    } else {
      EXPECT_EQ(status.GetCode(), c.code);
      EXPECT_EQ(status.GetComponent(), 23u);
    }
  }
  // Accepted sessions were closed in the loop, so a port still out would come from a refused
  // creation or an incomplete close.
  EXPECT_EQ(m_services->portsOut, 0);
}

TEST_F(AeFactoryTest, OnlyFrameStreamModes) {
  for (uint32_t mode = 0; mode <= 13; ++mode) {
    cEnsStatus status;
    const uint32_t handle = Create(2, mode, status);
    SCOPED_TRACE(mode);
    if (mode == 6 || mode == 9) {
      EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
      Close(handle);
    } else {
      EXPECT_EQ(status.GetCode(), kelvornErrInvalidMode);
    }
  }
}

TEST_F(AeFactoryTest, RequestKindAndPortChecks) {
  kelvrnpi::tSessionCreateParams params;
  params.mode = 6;
  kelvrnpi::tSessionCreateRequest request;
  request.kind = 1;
  request.protocol = 6;
  request.interfaceNumber = 1;
  // The request holds only the address of params, which must therefore stay alive through
  // CreateSession.
  request.params = &params;
  uint32_t handle = 0;
  cEnsStatus status;
  Facade().CreateSession(&handle, &status, request);
  EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
  // Port 0 and a port the board lacks.
  cEnsStatus zero;
  EXPECT_EQ(Create(0, 6, zero), 0u);
  EXPECT_EQ(zero.GetKind(), cEnsStatus::kKindInternal);
  cEnsStatus missing;
  // Interface numbers start at 1 and the board has two ports, so 3 is the first one past its end.
  EXPECT_EQ(Create(3, 6, missing), 0u);
  EXPECT_EQ(missing.GetCode(), kelvornErrInterfaceNotFound);
  EXPECT_EQ(m_services->portsOut, 0);
}

}  // namespace
