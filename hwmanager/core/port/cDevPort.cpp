/*
 * Hands out a port's interface-configuration object and data objects through the maker obtained
 * from the device, and keeps two counts under m_useMutex to decide when the configuration object
 * can go. It is released when both the use count and the data-object count are zero, whichever
 * falls last. Callers take the configuration object before creating data objects. The port lock is
 * a separate mutex for users of the port, while the named mutex made here serves the firmware
 * downloads.
 */
#include "hwmanager/core/port/cDevPort.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "hwmanager/core/device/cDevice.h"
#include "hwmanager/core/entry/HwmBuild.h"
#include "hwmanager/core/hwmIds.h"
#include "hwmanager/core/osdep/NamedMutex.h"
#include "kelvornStatus.h"

using namespace kelvrnhm;

namespace {

// A deadline `milliseconds` from now on the clock pthread_mutex_timedlock uses.
timespec DeadlineIn(uint32_t milliseconds) {
  timespec deadline{};
  ::clock_gettime(CLOCK_REALTIME, &deadline);
  // Whole seconds and the remainder are added apart. With 1500 ms and a clock at 0.7 s into a
  // second, the nanoseconds reach 1,200,000,000 and carry over as one second plus 200,000,000,
  // since the timed lock rejects a nanosecond field of a full second or more.
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

}  // namespace

// m_mutexStatus is declared before both mutexes because they are constructed with it. A null
// device still gets a maker, so m_factory can be used without a null check, but the constructor
// then reports an error and leaves the named mutex and accessor unset.
cDevPort::cDevPort(int32_t deviceIndex, cDevice* device, int32_t portIndex, cEnsStatus& status)
    : m_portIndex(portIndex),
      m_deviceIndex(deviceIndex),
      m_useMutex(m_mutexStatus),
      m_portLock(m_mutexStatus),
      m_device(device),
      m_factory(device != nullptr ? device->CreateDobMaker(portIndex, status)
                                  : std::make_unique<cDobMaker>(nullptr, portIndex, status)) {
  if (m_mutexStatus.IsFatal() || !m_useMutex.IsCreated() || !m_portLock.IsCreated())
    status.SetSystemError(kComponent, kFileIdDevPort, __LINE__, kelapalerr_softwareFaultAPALInternalUseOnly);
  if (device == nullptr) {
    InternalError<kFileIdDevPort>(status, __LINE__);
    return;
  }
  char name[128];
  // Hardware id, serial number and port index in hexadecimal make the name the same in each
  // process that opens this port; ids 0x10 and 0xAB with port 1 end in "10_ab_1".
  std::snprintf(name, sizeof name, "%s%x_%x_%x", kPortMutexPrefix, device->GetHardwareId(),
                device->GetSerialNumber(), static_cast<uint32_t>(portIndex));
  try {
    kel::vbx::osdep::Mutex::create(m_firmwareMutex, kel::vbx::WideString::FromLocalText(name));
  } catch (const kel::vbx::osdep::UntrustedLockPath&) {
    m_firmwareMutex = nullptr;
    status.SetError(kComponent, kFileIdNamedMutex, __LINE__, kelvornErrUntrustedFile);
  } catch (...) {
    m_firmwareMutex = nullptr;
    status.SetInternalError(kComponent, kFileIdNamedMutex, __LINE__);
  }
  m_accessor = device->GetAccessorHandle(status);
}

cDevPort::~cDevPort() {
  m_accessor.reset();
  kel::vbx::osdep::Mutex::destroy(m_firmwareMutex);
}

const char* cDevPort::GetDeviceInterfaceName() { return CurrentHwmBuild().interfaceName; }

void cDevPort::CreateDob(const kelvrnpi::tMessageAddress* objectId, uint32_t objectType, uint32_t dataStreamType,
                         uint8_t protocolType, uint8_t protocolByte, int32_t parentHandle, iDobEnsIF** object,
                         cEnsStatus* status) {
  if (object != nullptr) *object = nullptr;
  if (status == nullptr || status->IsFatal()) return;
  if (object == nullptr || objectId == nullptr) {
    InternalError<kFileIdDevPort>(*status, __LINE__);
    return;
  }
  nKELAPAL000::tMutexGuard guard(m_useMutex);
  if (!m_factory->HasIco()) {
    InternalError<kFileIdDevPort>(*status, __LINE__);
    return;
  }
  // Counted before the maker runs; the failure branch below takes it back.
  ++m_dobCount;
  const kelvrnpi::tMessageAddress blob = *objectId;
  *object = m_factory->CreateDob(&blob, objectType, dataStreamType, protocolType, protocolByte, parentHandle, *status);
  if (status->IsFatal() || *object == nullptr) {
    *object = nullptr;
    if (m_dobCount > 0) --m_dobCount;
    if (status->IsNonFatal()) InternalError<kFileIdDevPort>(*status, __LINE__);
    // Uses a fresh status because *status already carries the creation failure, which a release
    // result must not disturb.
    if (m_dobCount == 0 && m_icoUses == 0) {
      cEnsStatus fresh;
      m_factory->ReleaseIco(fresh);
    }
  }
}

void cDevPort::DeleteDob(iDobEnsIF* object, cEnsStatus* status) {
  cEnsStatus ignored;
  cEnsStatus& target = status != nullptr ? *status : ignored;
  if (object == nullptr) {
    InternalError<kFileIdDevPort>(target, __LINE__);
    return;
  }
  cEnsStatus deleteStatus;
  // The object is deleted outside m_useMutex; only the counting and the possible release need it.
  // Separate statuses let the count drop even when the deletion fails.
  m_factory->DeleteDob(object, deleteStatus);
  cEnsStatus releaseStatus;
  {
    nKELAPAL000::tMutexGuard guard(m_useMutex);
    if (m_dobCount > 0) --m_dobCount;
    if (m_dobCount == 0 && m_icoUses == 0) m_factory->ReleaseIco(releaseStatus);
  }
  target.Merge(deleteStatus);
  target.Merge(releaseStatus);
}

void cDevPort::GetIco(iDobEnsIF** object, cEnsStatus* status) {
  if (object != nullptr) *object = nullptr;
  if (status == nullptr || status->IsFatal()) return;
  if (object == nullptr) {
    InternalError<kFileIdDevPort>(*status, __LINE__);
    return;
  }
  nKELAPAL000::tMutexGuard guard(m_useMutex);
  cIcoU* ico = m_factory->GetIco(*status);
  if (status->IsFatal() || ico == nullptr) return;
  // Counted only on success, so a failed GetIco must not be paired with ReleaseIco.
  ++m_icoUses;
  *object = ico;
}

void cDevPort::ReleaseIco(cEnsStatus* status) {
  cEnsStatus ignored;
  cEnsStatus& target = status != nullptr ? *status : ignored;
  nKELAPAL000::tMutexGuard guard(m_useMutex);
  if (m_icoUses > 0) --m_icoUses;
  // With one use and two data objects, this call leaves the configuration object alive until the
  // second DeleteDob brings the other count to zero.
  if (m_icoUses == 0 && m_dobCount == 0) {
    cEnsStatus fresh;
    m_factory->ReleaseIco(fresh);
    target.Merge(fresh);
  }
}

bool cDevPort::LockPort(uint32_t timeout, cEnsStatus* /*status*/) {
  if (!m_portLock.IsCreated()) return false;
  if (timeout == 0) {
    m_portLock.Lock();
    return true;
  }
  const timespec deadline = DeadlineIn(timeout);
  int rc = 0;
  // The deadline is absolute, so retrying after an interruption does not lengthen the wait.
  while ((rc = ::pthread_mutex_timedlock(m_portLock.NativeHandle(), &deadline)) == EINTR) {
  }
  return rc == 0;
}

void cDevPort::UnlockPort(cEnsStatus* /*status*/) { m_portLock.Unlock(); }
