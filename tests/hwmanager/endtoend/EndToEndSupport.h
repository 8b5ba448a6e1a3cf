/*
 * Loads the hardware manager once per process and gives tests a base fixture that drives it
 * through its acquire and release exports. The fixture writes the standard images, adds simulated
 * boards, fills a descriptor for each acquire and casts the returned object to the requested
 * interface. Load and application counts come from the simulated board's state, so a test can
 * compare what the library answered with what happened on the board. Each acquired object is
 * handed back through Release.
 */
#pragma once
// The deliverable opened by path (the driver manager later finds the same
// instance by its name), its two entry points, and descriptors as the
// driver manager fills them.
#include <dlfcn.h>

#include <string>

#include "hwmanager/core/port/iDevPortEnsIF.h"
#include "kelvrndm.h"
#include "tests/hwmanager/hwmsupport/HwmTestSupport.h"

namespace hwmtest {

struct tHwmModule {
  tEnsAcquireInterfaceFn acquire = nullptr;
  tEnsReleaseInterfaceFn release = nullptr;
};

inline const tHwmModule& HwmModule() {
  static const tHwmModule module = [] {
    tHwmModule m;
    void* handle = dlopen(KELVRNHM_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    if (handle != nullptr) {
      m.acquire = reinterpret_cast<tEnsAcquireInterfaceFn>(dlsym(handle, "KELVORN_EnsAcquireHwmInterface"));
      m.release = reinterpret_cast<tEnsReleaseInterfaceFn>(dlsym(handle, "KELVORN_EnsReleaseHwmInterface"));
    }
    return m;
  }();
  return module;
}

// Boards of a fresh system: no port runs firmware yet, and the image folder
// holds the images the catalogue names for them.
class ModuleFixture : public SimulatedSystemFixture {
 protected:
  void SetUp() override {
    SimulatedSystemFixture::SetUp();
    ASSERT_NE(HwmModule().acquire, nullptr) << dlerror();
    WriteStandardImages();
  }

  void AddFreshBoard(const std::string& name, uint32_t hardwareId, const std::string& kind = "can") {
    AddBoard(name, hardwareId, 2, kind);
    SetValue(name, "port-state", -1, 0);
  }

  // The size parameter is passed on separately from the descriptor, so a caller can announce a
  // size that differs from the real one. Rescan is on by default, which lets boards added after an
  // earlier scan be found.
  iDevPortEnsIF* AcquirePort(uint32_t protocol, uint32_t number, cEnsStatus& status, uint8_t rescan = 1,
                             uint32_t size = sizeof(nVORNDM120::tHwmDevPortDescriptor)) {
    nVORNDM120::tHwmDevPortDescriptor descriptor;
    descriptor.protocol = protocol;
    descriptor.portNumber = number;
    descriptor.configurationFlag = 1;
    descriptor.folder = imageFolder.c_str();
    descriptor.hwConfigModule = kConfigModule;
    descriptor.rescan = rescan;
    void* out = nullptr;
    HwmModule().acquire(nVORNDM120::kDevicePortType, size, &descriptor, &out, &status);
    // The library hands out an iEnsIF pointer as void, so it is turned back into that type before
    // the downcast. Casting straight from void to the port type would skip any pointer adjustment
    // between the two.
    return static_cast<iDevPortEnsIF*>(static_cast<::iEnsIF*>(out));
  }

  nVORNDM120::iHwSysInfoEnsIF* AcquireSystem(cEnsStatus& status,
                                             uint32_t size = sizeof(nVORNDM120::tHwmSystemInfoDescriptor)) {
    nVORNDM120::tHwmSystemInfoDescriptor descriptor;
    descriptor.folder = imageFolder.c_str();
    descriptor.hwConfigModule = kConfigModule;
    void* out = nullptr;
    HwmModule().acquire(nVORNDM120::kSystemInfoType, size, &descriptor, &out, &status);
    return static_cast<nVORNDM120::iHwSysInfoEnsIF*>(static_cast<::iEnsIF*>(out));
  }

  void Release(::iEnsIF* object, cEnsStatus& status) { HwmModule().release(object, &status); }

  uint32_t Applications(const std::string& board, int port) { return State(board).ports[port].applicationOpen; }
  uint32_t FpgaLoads(const std::string& board) { return State(board).counters.deviceImage.completed; }
  uint32_t FirmwareLoads(const std::string& board, int port) { return State(board).ports[port].firmware.completed; }
};

}  // namespace hwmtest
