#pragma once
// The device as the automotive-Ethernet data objects see it: the shared
// accessor and nothing else.
#include "foundation/kelhtl/kelhtlSharedPtr.h"
#include "hwmanager/core/dob/iDobDevice.h"

namespace keltest {

class AeTestDevice : public iDobDevice {
 public:
  kelhtl::SharedPtr<iDeviceAccessor> accessor;
  kelhtl::SharedPtr<iDeviceAccessor> GetAccessorHandle(cEnsStatus&) override { return accessor; }
  void GetDeviceProperty(int32_t, uint32_t, uint32_t, void*, uint32_t*, cEnsStatus&) override {}
  void GetPortProperty(int32_t, uint32_t, uint32_t, void*, uint32_t*, cEnsStatus&) override {}
  void* MapMemory(uint16_t, uint64_t, uint32_t, nKELAPAL000::tMappingRecord&, cEnsStatus&) override {
    return nullptr;
  }
  void UnmapMemory(nKELAPAL000::tMappingRecord&, cEnsStatus&) override {}
  uint32_t GetBusType() const override { return 1; }
};

}  // namespace keltest
