#pragma once
// Helpers of the chassis-module and controller-module tests: a registry with
// the CAN/LIN build's device producer, simulated module boards, the calls a
// board recorded, and the controls of the two library doubles (opened by
// path, so that the system's own request by name finds the same copy).
#include <dlfcn.h>

#include <functional>
#include <string>
#include <vector>

#include "hwmanager/canlin/device/DeviceGuid.h"
#include "hwmanager/canlin/device/cDeviceRbox.h"
#include "hwmanager/canlin/device/cDeviceUbox.h"
#include "hwmanager/canlin/registry/cCanLinDeviceProducer.h"
#include "tests/hwmanager/hwmsupport/HwmTestSupport.h"
#include "tests/hwmanager/hwmsupport/RecordedCalls.h"

namespace hwmtest {

// Catalogue row of a CAN module (bus kind 4).
inline constexpr uint32_t kModuleCan = 0x1112;
// A driver folder name with a GUID and that GUID's bytes.
inline constexpr const char kModuleName[] = "Mod{00112233-4455-6677-8899-AABBCCDDEEFF}";
inline constexpr uint8_t kModuleGuidBytes[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                                 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

template <typename T>
T DoubleSymbol(void* library, const char* name) {
  return library != nullptr ? reinterpret_cast<T>(dlsym(library, name)) : nullptr;
}

// A registry with the CAN/LIN producer, whose scan-rate holder loads
// `ControllerBusLibrary()`.
class ModuleRegistryFixture : public RegistryFixture {
 protected:
  std::unique_ptr<iDeviceProducer> Producer() override {
    auto made = std::make_unique<kelvrnhm::canlin::cCanLinDeviceProducer>(ControllerBusLibrary().c_str());
    producer = made.get();
    return made;
  }
  virtual std::string ControllerBusLibrary() { return nKELTideway::nRboxFixed::kLibraryName; }

  // A board on bus "module" or "controller"; `adjust` changes its parameters.
  kelsim::tBoardInfo AddModule(const std::string& name, const std::string& bus,
                               const std::function<void(kelsim::tBoardParams&)>& adjust = {}) {
    kelsim::tBoardParams params;
    params.name = name;
    params.bus = bus;
    params.hardwareId = kModuleCan;
    params.slotNumber = 2;
    params.fpgaVersion = fpgaVersion;
    params.firmwareVersion = firmwareVersion;
    if (adjust) adjust(params);
    kelsim::tBoardInfo info;
    std::string error;
    EXPECT_TRUE(system->CreateBoard(params, info, error)) << error;
    return info;
  }

  // The device actions and property writes the board received, oldest
  // first: "action CODE VALUE" or "write 0xID VALUE", with " refused" when
  // the board refused it.
  std::vector<std::string> Calls(const std::string& board) { return RecordedCalls(State(board)); }

  // Devices of the registry with their slot, in slot order.
  template <typename Device>
  std::vector<Device*> DevicesOf() {
    std::vector<Device*> devices;
    for (uint32_t i = 0; i < registry->GetDeviceCount(); ++i)
      if (auto* device = dynamic_cast<Device*>(registry->GetDevice(static_cast<int32_t>(i))))
        devices.push_back(device);
    return devices;
  }

  kelvrnhm::canlin::cCanLinDeviceProducer* producer = nullptr;
};

}  // namespace hwmtest
