#pragma once
// One scan pass over the kernel device interfaces, and the reads it makes
// for one found interface: the retried property read and the record of
// properties handed to a new device object.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/kelhtl/kelhtlSharedPtr.h"
#include "hwmanager/core/accessor/iDeviceAccessor.h"
#include "hwmanager/core/apal/tDeviceInterfaceIterator.h"
#include "hwmanager/core/apal/tInterfacePath.h"

class cDeviceRegistry;

// What one found device interface says about its device.
struct tDeviceFeeder {
  static constexpr size_t kChassisNameSize = 256;
  static constexpr size_t kCcaRevisionSize = 3;

  uint32_t m_BusType = 0;
  uint32_t m_HardwareId = 0;
  uint32_t portCount = 0;
  uint32_t m_HardwareRev = 0;
  uint32_t m_SerialNum = 0;
  int32_t m_SlotNum = -1;
  uint32_t chassisType = 0;
  char chassisName[kChassisNameSize + 1] = {};
  char ccaRevision[kCcaRevisionSize + 1] = {};
  nKELAPAL000::tInterfacePath interfacePath;
  std::string deviceName;
  kelhtl::SharedPtr<iDeviceAccessor> accessor;
};

class cDeviceScan {
 public:
  // Longest wait for a property file the driver has not written yet.
  static constexpr uint64_t kRetryWindowMilliseconds = 10;

  enum class tPropertyFolder { kBus, kDevice };

  cDeviceScan(uint32_t refreshNumber, cDeviceRegistry* registry) : m_refreshNumber(refreshNumber), m_registry(registry) {}

  // Reads one property of the current entry, retrying every millisecond
  // while the file is missing (-52006) or, for a 4-byte word, holds fewer
  // bytes than the word (not written yet), for at most 10 ms. Other failures,
  // and a file still missing after that, become a system error.
  static void queryHelper(nKELAPAL000::tDeviceInterfaceIterator& entry, tPropertyFolder folder, const char* name,
                          void* buffer, size_t size, cEnsStatus& status);
  static void QueryInterfacePathWithRetry(nKELAPAL000::tDeviceInterfaceIterator& entry,
                                          nKELAPAL000::tInterfacePath& path, cEnsStatus& status);
  static void QueryDeviceNameWithRetry(nKELAPAL000::tDeviceInterfaceIterator& entry, std::string& name,
                                       cEnsStatus& status);
  // The accessor a build gives each found device; null on failure (with
  // the reason in the status).
  using tAccessorFactory = iDeviceAccessor* (*)(cEnsStatus& status);

  // Fills the record; every property is required. `makeAccessor` (null:
  // the core's accessor) makes the device's accessor.
  static void QueryDeviceAttribute(uint32_t busType, nKELAPAL000::tDeviceInterfaceIterator& entry,
                                   tDeviceFeeder& feeder, cEnsStatus& status,
                                   tAccessorFactory makeAccessor = nullptr);

  // The wait between two attempts (1 ms sleep unless replaced); tests set a
  // function that acts between attempts. Null restores the sleep.
  using tRetryWaitFn = void (*)();
  static void SetRetryWait(tRetryWaitFn wait);

  uint32_t GetRefreshNumber() const { return m_refreshNumber; }
  cDeviceRegistry* GetRegistry() const { return m_registry; }

 private:
  uint32_t m_refreshNumber;
  cDeviceRegistry* m_registry;
};
