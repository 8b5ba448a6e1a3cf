#pragma once
// Simulated automotive-Ethernet boards in a temporary sysroot, reached by
// the real accessor and data objects through the device-I/O seam.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hwmanager/ae/AeTestDevice.h"
#include "hwmanager/ae/accessor/cDeviceAccessor.h"
#include "hwmanager/ae/dob/cDobMaker.h"
#include "hwmanager/ae/dob/cDobUqueRead.h"
#include "hwmanager/ae/dob/cDobUqueWrite.h"
#include "simulation/kerneldriver/ae/AeSystem.h"
#include "support/TestSupport.h"

namespace keltest {

// One simulated board opened by an accessor, and the data objects made on it.
struct AeSimBoard {
  std::string name;
  AeTestDevice device;
  kelvrnhm_ae_1_0::cDeviceAccessor* accessor = nullptr;
  std::vector<std::unique_ptr<iDobEnsIF>> objects;

  kelvrnhm_ae_1_0::cDeviceAccessor& Accessor() { return *accessor; }
  // A started receive (monitor or not) or transmit queue on `port`.
  kelvrnhm_ae_1_0::cDobUqueRead* Reader(uint32_t port, bool monitor = false, bool commit = true);
  kelvrnhm_ae_1_0::cDobUqueWrite* Writer(uint32_t port);
};

class AeSimFixture : public ::testing::Test {
 protected:
  // Creates the board (`options`: the setup) and opens it.
  AeSimBoard& Board(kelsim::ae::tAeBoardSetup setup);
  kelsim::cSimSystem& System() { return m_system; }
  // Sends frames through a transmit queue, one descriptor each.
  void Send(kelvrnhm_ae_1_0::cDobUqueWrite* writer, const std::vector<std::vector<uint8_t>>& frames);

  TempDir m_dir;
  ScopedEnv m_root{"KELVORN_SYSROOT", m_dir.path()};
  kelsim::cSimSystem m_system{m_dir.path()};
  std::vector<std::unique_ptr<AeSimBoard>> m_boards;
};

// A board setup with a name and a port count.
inline kelsim::ae::tAeBoardSetup AeBoardParams(const std::string& name, uint32_t ports) {
  kelsim::ae::tAeBoardSetup setup;
  setup.name = name;
  setup.ports = ports;
  return setup;
}

// A frame of `length` bytes: broadcast destination, the source MAC, the
// EtherType 0x88B5 (local experimental) and a counting payload.
std::vector<uint8_t> AeTestFrame(uint32_t length, uint8_t tag = 0);

}  // namespace keltest
