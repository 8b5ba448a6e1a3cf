#pragma once
// What a hardware data object needs of its device: the shared accessor,
// property reads, memory windows, the bus type and, on chassis modules, a
// routing member for named terminals. The device object implements it.
#include <cstdint>
#include <memory>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/kelhtl/kelhtlSharedPtr.h"
#include "hwmanager/core/accessor/iDeviceAccessor.h"

// A routing session between two named terminals of a chassis.
class iDobRouting {
 public:
  virtual ~iDobRouting() = default;
  // Opens a routing session and routes `source` to `destination`.
  virtual void Connect(const char* source, const char* destination, cEnsStatus& status) = 0;
  virtual bool IsOpen() const = 0;
  // Marks the session closed and destroys it; false when that failed.
  virtual bool Close() = 0;
};

class iDobDevice {
 public:
  // Scan bus type of a chassis module.
  static constexpr uint32_t kBusTypeChassisModule = 4;

  virtual ~iDobDevice() = default;
  // A new shared reference to the device's accessor (empty, with an
  // internal error, when there is none).
  virtual kelhtl::SharedPtr<iDeviceAccessor> GetAccessorHandle(cEnsStatus& status) = 0;
  // Property of class 0xE2 for `port`; fills `size`.
  virtual void GetDeviceProperty(int32_t port, uint32_t propertyId, uint32_t bufferSize, void* buffer,
                                 uint32_t* size, cEnsStatus& status) = 0;
  // Property of class 0xE3 of `port`; fills `size`.
  virtual void GetPortProperty(int32_t port, uint32_t propertyId, uint32_t bufferSize, void* buffer,
                               uint32_t* size, cEnsStatus& status) = 0;
  virtual void* MapMemory(uint16_t pageIndex, uint64_t length, uint32_t writable,
                          nKELAPAL000::tMappingRecord& mapping, cEnsStatus& status) = 0;
  virtual void UnmapMemory(nKELAPAL000::tMappingRecord& mapping, cEnsStatus& status) = 0;
  virtual uint32_t GetBusType() const = 0;
  // The routing member of a new data object; null when the device offers none.
  virtual std::unique_ptr<iDobRouting> CreateRouting() { return nullptr; }
};
