#pragma once
// A registry fixture with one scanned board at a time and direct access to
// the simulated board's shared state.
#include <functional>

#include "simulation/kerneldriver/SimNodeFile.h"
#include "tests/hwmanager/hwmsupport/HwmTestSupport.h"

namespace hwmtest {

class DeviceFixture : public RegistryFixture {
 protected:
  // Adds a board, rescans and opens it (live), as a session would.
  cDevice* OpenBoard(const std::string& name, uint32_t hardwareId, uint32_t ports = 2,
                     const std::string& kind = "can", const std::string& bus = "pci") {
    boardInfo = AddBoard(name, hardwareId, ports, kind, bus);
    Rescan();
    cDevice* device = DeviceNamed(name);
    EXPECT_NE(device, nullptr);
    if (device == nullptr) return nullptr;
    cEnsStatus status;
    EXPECT_TRUE(registry->OpenDevice(SlotOf(name), nullptr, status, true)) << Hex(status);
    opened.push_back(SlotOf(name));
    return device;
  }

  // Changes the board's shared state under its lock.
  void Modify(const std::string& board, const std::function<void(kelsim::tBoardState&)>& change) {
    kelsim::tBoardInfo info;
    std::string error;
    ASSERT_TRUE(system->FindBoard(board, info, error)) << error;
    auto node = kelsim::cMappedNode::Open(info.nodePath);
    ASSERT_TRUE(node);
    kelsim::cBoardLock lock(node->State());
    change(*node->State());
  }

  void TearDown() override {
    for (int32_t slot : opened) {
      cEnsStatus status;
      registry->CloseDevice(slot, status);
    }
    RegistryFixture::TearDown();
  }

  static uint32_t Word(cDevice* device, int32_t port, uint32_t id, cEnsStatus& status) {
    uint32_t value = 0, size = 0;
    device->GetDeviceProperty(port, id, sizeof value, &value, &size, status);
    return value;
  }

  kelsim::tBoardInfo boardInfo;
  std::vector<int32_t> opened;
};

}  // namespace hwmtest
