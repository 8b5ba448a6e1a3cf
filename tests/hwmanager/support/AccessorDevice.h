/*
 * Implements iDobDevice by passing property and mapping calls to one cDeviceAccessor. The
 * constructor creates the accessor but does not open it, so Open() has to come before calls that
 * need the board. The accessor is public, and tests also call it directly.
 */
#pragma once
// A minimal device for data-object tests: one cDeviceAccessor shared by
// reference, properties read through it, windows mapped through it.
#include <string>

#include "foundation/kelhtl/kelhtlSharedPtr.h"
#include "hwmanager/core/accessor/cDeviceAccessor.h"
#include "hwmanager/core/dob/iDobDevice.h"

namespace keltest {

class AccessorDevice : public iDobDevice {
 public:
  AccessorDevice() {
    nKELAPAL000::tStatus status;
    accessor = kelhtl::SharedPtr<iDeviceAccessor>(new cDeviceAccessor(), status);
  }
  void Open(const std::string& node, cEnsStatus& status) { accessor->Open(node.c_str(), status); }

  kelhtl::SharedPtr<iDeviceAccessor> GetAccessorHandle(cEnsStatus& status) override {
    // An empty handle is still returned after the error is set, so callers have to check the
    // status first.
    if (!accessor) status.SetInternalError(2, 81, __LINE__);
    return accessor;
  }
  void GetDeviceProperty(int32_t, uint32_t propertyId, uint32_t bufferSize, void* buffer, uint32_t* size,
                         cEnsStatus& status) override {
    // The interface passes the size before the buffer and the accessor takes them the other way
    // round. The unnamed first argument is ignored.
    accessor->GetDeviceProperty(propertyId, buffer, bufferSize, size, status);
  }
  void GetPortProperty(int32_t port, uint32_t propertyId, uint32_t bufferSize, void* buffer, uint32_t* size,
                       cEnsStatus& status) override {
    accessor->GetPortProperty(port, propertyId, buffer, bufferSize, size, status);
  }
  void* MapMemory(uint16_t pageIndex, uint64_t length, uint32_t writable, nKELAPAL000::tMappingRecord& mapping,
                  cEnsStatus& status) override {
    return accessor->MapMemory(pageIndex, length, writable, mapping, status);
  }
  void UnmapMemory(nKELAPAL000::tMappingRecord& mapping, cEnsStatus& status) override {
    accessor->UnmapMemory(mapping, status);
  }
  uint32_t GetBusType() const override { return busType; }

  kelhtl::SharedPtr<iDeviceAccessor> accessor;
  // A fixed value that is not read from the board; a test may overwrite it.
  uint32_t busType = 1;
};

}  // namespace keltest
