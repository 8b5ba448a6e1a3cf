#pragma once
// One simulated root for the whole test program, set before any static
// initialiser runs (the standard folders are resolved once, while the
// libraries load) and removed when the tests end; a fixture with the
// simulated system in it and its boards opened by the real accessor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hwmanager/ae/accessor/cDeviceAccessor.h"
#include "simulation/kerneldriver/ae/AeSystem.h"

namespace keltest {

// The program's root ("" when it could not be made).
const std::string& AeProgramRoot();

class AeProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  // Removes every board.
  void TearDown() override;
  // Creates the board and opens an accessor on it (owned by the fixture).
  kelvrnhm_ae_1_0::cDeviceAccessor& OpenBoard(const kelsim::ae::tAeBoardSetup& setup);
  // Requests the simulated board has answered so far.
  uint64_t BoardRequests(const std::string& board);

  std::unique_ptr<kelsim::cSimSystem> m_system;
  std::vector<std::unique_ptr<kelvrnhm_ae_1_0::cDeviceAccessor>> m_accessors;
};

}  // namespace keltest
