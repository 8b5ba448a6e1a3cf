/*
 * Reads the properties of one found device interface into a tDeviceFeeder, allowing for files the
 * driver is still writing. QueryDeviceAttribute sets the order: reset the record, make the
 * accessor, read the interface path, then the device properties and the name. Each read goes
 * through WithRetry, which does nothing once the shared status is fatal, so the first failed read
 * stops the ones after it.
 */
#include "hwmanager/core/registry/cDeviceScan.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "foundation/kelapal/quarks/kelapalClock.h"
#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/kelapal/quarks/tBasicString.h"
#include "hwmanager/core/accessor/cDeviceAccessor.h"
#include "hwmanager/core/entry/HwmBuild.h"
#include "hwmanager/core/hwmIds.h"
#include "foundation/vbx/core/vbxSleep.h"

using kelvrnhm::kComponent;

namespace {

void WaitOneMillisecond() { kel::vbx::SleepMilliseconds(1); }

// Atomic, so the function can be swapped while another thread is in a retry loop, which loads it
// anew for each wait.
std::atomic<cDeviceScan::tRetryWaitFn> g_retryWait{&WaitOneMillisecond};

// Runs `read` on a fresh platform record until it succeeds, fails otherwise
// than with a missing file, or the retry window has passed.
template <typename Read>
void WithRetry(cEnsStatus& status, Read read) {
  // The window is measured by the clock, not by counting attempts, so it also ends when a replaced
  // wait function returns at once.
  const uint64_t start = nKELAPAL000::GetMonotonicNanoseconds();
  while (status.IsNonFatal()) {
    // A fresh record for each attempt keeps the missing-file code of one attempt out of the next.
    nKELAPAL000::tStatus platform;
    read(platform);
    if (!platform.IsFatal()) return;
    // Whole milliseconds are compared: 10.9 ms elapsed divides down to 10 and allows another
    // attempt, while at 11 ms the missing file becomes the error below.
    if (platform.code == kelapalerr_resourceNotFound &&
        (nKELAPAL000::GetMonotonicNanoseconds() - start) / 1000000u <= cDeviceScan::kRetryWindowMilliseconds) {
      g_retryWait.load()();
      continue;
    }
    status.SetSystemError(kComponent, kelvrnhm::kFileIdPropertyRetry, __LINE__, static_cast<int32_t>(platform.code));
  }
}

}  // namespace

void cDeviceScan::SetRetryWait(tRetryWaitFn wait) { g_retryWait = wait != nullptr ? wait : &WaitOneMillisecond; }

void cDeviceScan::queryHelper(nKELAPAL000::tDeviceInterfaceIterator& entry, tPropertyFolder folder, const char* name,
                              void* buffer, size_t size, cEnsStatus& status) {
  // The code set for a short word is the one WithRetry retries, so 2 of 4 bytes read leads to
  // another attempt. Other sizes have no such check: a short text is accepted as read.
  WithRetry(status, [&](nKELAPAL000::tStatus& platform) {
    size_t read = 0;
    if (folder == tPropertyFolder::kBus)
      entry.getBusProperty(name, buffer, size, &read, platform);
    else
      entry.getDeviceProperty(name, buffer, size, &read, platform);
    // A word file shorter than a word is still being written: as missing.
    if (!platform.IsFatal() && size == sizeof(uint32_t) && read < size)
      platform.SetCode(kelapalerr_resourceNotFound, kelvrnhm::CurrentHwmBuild().componentName, "cDeviceScan",
                       __LINE__);
  });
}

void cDeviceScan::QueryInterfacePathWithRetry(nKELAPAL000::tDeviceInterfaceIterator& entry,
                                              nKELAPAL000::tInterfacePath& path, cEnsStatus& status) {
  WithRetry(status, [&](nKELAPAL000::tStatus& platform) { entry.getInterfacePath(path, platform); });
}

void cDeviceScan::QueryDeviceNameWithRetry(nKELAPAL000::tDeviceInterfaceIterator& entry, std::string& name,
                                           cEnsStatus& status) {
  WithRetry(status, [&](nKELAPAL000::tStatus& platform) {
    nKELAPAL000::tBasicString text;
    entry.getDriverName(text, platform);
    if (platform.IsFatal()) return;
    try {
      name.assign(text.c_str(), text.size());
    } catch (const std::bad_alloc&) {
      // Not the missing-file code, so WithRetry reports it at once instead of trying again.
      platform.SetCode(kelapalerr_memoryFull, kelvrnhm::CurrentHwmBuild().componentName, "cDeviceScan", __LINE__);
    }
  });
}

void cDeviceScan::QueryDeviceAttribute(uint32_t busType, nKELAPAL000::tDeviceInterfaceIterator& entry,
                                       tDeviceFeeder& feeder, cEnsStatus& status,
                                       tAccessorFactory makeAccessor) {
  feeder = tDeviceFeeder{};
  feeder.m_BusType = busType;
  {
    cApalEnsStatusLink link(status, kComponent, kelvrnhm::kFileIdDeviceFeeder, __LINE__);
    iDeviceAccessor* accessor =
        makeAccessor != nullptr ? makeAccessor(status) : new (std::nothrow) cDeviceAccessor();
    // Only a failed allocation of the core's accessor is reported here; a factory that returns
    // null has put its reason in the status.
    if (accessor == nullptr && makeAccessor == nullptr)
      link.GetApalStatus().SetCode(kelapalerr_memoryFull, kelvrnhm::CurrentHwmBuild().componentName, "tDeviceFeeder", __LINE__);
    else
      feeder.accessor = kelhtl::SharedPtr<iDeviceAccessor>(accessor, link.GetApalStatus());
  }
  QueryInterfacePathWithRetry(entry, feeder.interfacePath, status);
  if (status.IsFatal()) return;
  const auto device = tPropertyFolder::kDevice;
  queryHelper(entry, device, "PID", &feeder.m_HardwareId, 4, status);
  queryHelper(entry, device, "NumPorts", &feeder.portCount, 4, status);
  queryHelper(entry, device, "HwRevision", &feeder.m_HardwareRev, 4, status);
  queryHelper(entry, device, "SerialNum", &feeder.m_SerialNum, 4, status);
  queryHelper(entry, device, "SlotNum", &feeder.m_SlotNum, 4, status);
  queryHelper(entry, device, "ChassisType", &feeder.chassisType, 4, status);
  // Both text reads pass one byte less than the array holds (256 of 257, 3 of 4), so the last byte
  // keeps its zero from the reset and ends even a full-length text.
  queryHelper(entry, device, "ChassisName", feeder.chassisName, tDeviceFeeder::kChassisNameSize, status);
  queryHelper(entry, device, "CcaRevision", feeder.ccaRevision, tDeviceFeeder::kCcaRevisionSize, status);
  QueryDeviceNameWithRetry(entry, feeder.deviceName, status);
}
