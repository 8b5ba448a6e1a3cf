// FPGA images of cDevice: the decision, the locked update with its retries,
// the chunked write and the wait for the FPGA to come up.
#include <cerrno>
#include <ctime>

#include "hwmanager/core/device/cDevice.h"
#include "hwmanager/core/entry/HwmBuild.h"
#include "hwmanager/core/image/cImageFile.h"
#include "hwmanager/core/osdep/NamedMutex.h"
#include "hwmanager/core/port/cDevPort.h"
#include "hwmanager/core/trace/cHwmTrace.h"

using namespace kelvrnhm;

namespace {

// nanosleep takes whole seconds and nanoseconds apart, so 1500 ms becomes 1 s and 500000000 ns. A
// signal ends the sleep early with EINTR, and the loop then sleeps only for what remained.
void SleepMilliseconds(uint32_t milliseconds) {
  timespec request{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  timespec remaining{};
  while (::nanosleep(&request, &remaining) == -1 && errno == EINTR) request = remaining;
}

}  // namespace

// An empty path means there is no image to load and counts as success, without touching the
// device. A file that cannot be opened returns false with the reason in status.
bool cDevice::DeviceFpgaUpdate(const std::string& imagePath, cEnsStatus& status, bool forced) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "DeviceFpgaUpdate");
  trace.Text(imagePath.c_str(), "Path %s ");
  if (status.IsFatal()) return false;
  if (imagePath.empty()) return true;
  cImageFile image;
  if (!image.OpenFile(imagePath.c_str(), status)) return false;
  const bool result = fpgaUpdate(image, status, forced);
  image.Close();
  return result;
}

// Unlike an empty path in DeviceFpgaUpdate, a null or zero-sized image is an internal error here.
bool cDevice::DeviceFpgaUpdateFromImage(const void* image, uint32_t size, cEnsStatus& status, bool forced) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "DeviceFpgaUpdateFromImage");
  if (status.IsFatal()) return false;
  if (image == nullptr || size == 0) {
    InternalError<kFileIdDevice>(status, __LINE__);
    return false;
  }
  cImageFile memoryImage;
  if (!memoryImage.OpenMemory(image, size, status)) return false;
  return fpgaUpdate(memoryImage, status, forced);
}

bool cDevice::fpgaUpdate(cImageFile& image, cEnsStatus& status, bool forced) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "fpgaUpdate");
  if (status.IsFatal()) return false;
  // This branch makes a single attempt and never calls NeedsFpgaUpdate. If the locks cannot be
  // taken, nothing is written and status stays unchanged; an unforced call still reports success,
  // a forced one reports failure.
  if (!CurrentHwmBuild().fpgaUpdateAsksBoard) {
    // Written under the locks; there is no FPGA state to decide or wait on.
    if (!LockForUpdate(kFpgaLockTimeout)) return !forced;
    deviceFpgaUpdate(image, status);
    UnlockAfterUpdate();
    return status.IsNonFatal();
  }
  // Without the locks nothing is written. A forced call fails at once, while an unforced one
  // succeeds if the FPGA becomes ready within kFpgaReadyBudget.
  if (!LockForUpdate(kFpgaLockTimeout)) {
    if (forced) return false;
    const bool ready = WaitFpgaReady(status, kFpgaReadyBudget);
    trace.Unsigned(ready, "AcquireTransaction failed, bResult %x ");
    return ready;
  }
  // Every attempt runs on a status of its own, so that a failure the driver
  // asks to repeat (code 24) is really tried again.
  for (int attempt = 1; attempt <= kFpgaAttempts; ++attempt) {
    cEnsStatus attemptStatus;
    uint32_t busKind = 0;
    bool succeeded = false;
    // NeedsFpgaUpdate also fills busKind, which decides below whether a written board is waited
    // for: kBusKindModule skips the wait. When no write is needed, the attempt succeeds unless the
    // decision itself left an error.
    if (NeedsFpgaUpdate(forced, image.GetImageVersion(), &busKind, attemptStatus)) {
      succeeded = deviceFpgaUpdate(image, attemptStatus) &&
                  (busKind == kBusKindModule || WaitFpgaReady(attemptStatus, kFpgaReadyBudgetAfterWrite));
    } else {
      succeeded = attemptStatus.IsNonFatal();
    }
    // A retry code before the last attempt discards attemptStatus and goes round again. Success,
    // another code or the last attempt merges it into status, so the caller sees only the outcome
    // that ended the loop.
    if (succeeded || attemptStatus.GetCode() != kelvornHwDriverRetry || attempt == kFpgaAttempts) {
      status.Merge(attemptStatus);
      if (!succeeded) InternalError<kFileIdDevice>(status, __LINE__);
      break;
    }
  }
  UnlockAfterUpdate();
  return status.IsNonFatal();
}

// Takes the device mutex first and then the ports in ascending order. The result is all or
// nothing: on false no lock is held, and UnlockAfterUpdate must not be called. Each port gets the
// full timeout, so the waits can add up.
bool cDevice::LockForUpdate(uint32_t timeout) {
  if (m_deviceMutex == nullptr) return false;
  try {
    kel::vbx::osdep::Mutex::lock(m_deviceMutex);
  } catch (...) {
    return false;
  }
  for (uint32_t index = 0; index < kMaxPorts; ++index) {
    if (m_ports[index] == nullptr) continue;
    cEnsStatus ignored;
    if (m_ports[index]->LockPort(timeout, &ignored)) continue;
    // Releases the ports locked so far, newest first: a failure at port 2 unlocks 1 and then 0.
    // The loop leaves index wrapped around, so the function has to return afterwards.
    while (index-- > 0) {
      if (m_ports[index] != nullptr) m_ports[index]->UnlockPort(&ignored);
    }
    kel::vbx::osdep::Mutex::unlock(m_deviceMutex);
    return false;
  }
  return true;
}

// Releases in the reverse order of LockForUpdate. It unlocks every port present, so it fits only
// after that method returned true.
void cDevice::UnlockAfterUpdate() {
  cEnsStatus ignored;
  for (uint32_t index = kMaxPorts; index-- > 0;) {
    if (m_ports[index] != nullptr) m_ports[index]->UnlockPort(&ignored);
  }
  if (m_deviceMutex != nullptr) {
    try {
      kel::vbx::osdep::Mutex::unlock(m_deviceMutex);
    } catch (...) {
    }
  }
}

// Decides whether to write. The bus kind is stored before the forced shortcut because fpgaUpdate
// needs it in both cases.
bool cDevice::NeedsFpgaUpdate(bool forced, uint32_t imageVersion, uint32_t* busKind, cEnsStatus& status) {
  const uint32_t kind = ReadDeviceWord(kPropBusKind, status);
  if (busKind != nullptr) *busKind = kind;
  if (forced) return true;
  const uint32_t state = ReadDeviceWord(kPropFpgaState, status);
  if (status.IsFatal()) return false;
  const bool ready = IsFpgaStateReady(state);
  // Boards of these kinds are not written unless forced. An FPGA that is not ready or holds
  // another version is reported as an error instead, and the false result makes fpgaUpdate fail on
  // that status.
  if (kind == kBusKindModule || kind == kBusKindPxiExpress || kind == kBusKindPciExpress) {
    if (!ready)
      status.SetError(kComponent, kFileIdDevice, __LINE__, kelvornErrHwFpgaNotReady);
    else if (!IsFpgaVersion(imageVersion, status))
      status.SetError(kComponent, kFileIdDevice, __LINE__, kelvornErrHwFpgaVersionMismatch);
    return false;
  }
  // kFpgaStateOtherEnd is not ready either, but it does not force a write by itself; the version
  // check below still applies.
  if (!ready && state != kFpgaStateOtherEnd) return true;
  if (!IsFpgaVersion(imageVersion, status)) return true;
  // With the right version loaded, one port that is loading or ready is enough to skip the write;
  // if there is none, the image is written again. Port read errors stay in scratch and just count
  // as no evidence.
  for (uint32_t index = 0; index < m_portCount; ++index) {
    if (m_ports[index] == nullptr) continue;
    cEnsStatus scratch;
    const uint32_t portState = ReadPortWord(static_cast<int32_t>(index), kPropPortState, scratch);
    if (scratch.IsNonFatal() && (portState == kPortStateLoading || portState == kPortStateReady)) return false;
  }
  return true;
}

// Polls the FPGA state with pauses growing by 1 ms each time. The state is read before the budget
// is tested, so even a budget of 0 gets one poll.
bool cDevice::WaitFpgaReady(cEnsStatus& status, uint32_t budget) {
  (void)ReadDeviceWord(kPropBusKind, status);
  uint64_t slept = 0;
  for (uint32_t sleeps = 0; status.IsNonFatal(); ++sleeps) {
    const uint32_t state = ReadDeviceWord(kPropFpgaState, status);
    if (status.IsFatal()) break;
    if (IsFpgaStateReady(state) || state == kFpgaStateOtherEnd) return true;
    // slept is the sum of the pauses already made. With a budget of 10 the pauses are 1, 2, 3 and
    // 4 ms, and the fifth poll is the last. Time spent reading the state is not counted.
    slept += sleeps;
    if (slept >= budget) {
      InternalError<kFileIdDevice>(status, __LINE__);
      break;
    }
    SleepMilliseconds(sleeps + 1);
  }
  return false;
}

// False means either another version or a failed read; status tells the two apart.
bool cDevice::IsFpgaVersion(uint32_t version, cEnsStatus& status) {
  const uint32_t loaded = ReadDeviceWord(kPropFpgaVersion, status);
  return status.IsNonFatal() && loaded == version;
}

// Sends the image through the accessor as begin, chunks, end. Errors stored in m_status are merged
// in first, and the checksum is verified before the device is told of any image.
bool cDevice::deviceFpgaUpdate(cImageFile& image, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevice, __LINE__, "deviceFpgaUpdate");
  status.Merge(m_status);
  if (!image.VerifyChecksum(status)) return false;
  uint32_t chunkSize = kDefaultChunkSize;
  // The accessor may replace the default chunk size, so the value is checked before the reader
  // uses it.
  if (CheckInitialized(status)) m_accessor->BeginDeviceImage(&chunkSize, status);
  if (status.IsFatal()) return false;
  if (chunkSize == 0 || chunkSize > kMaxChunkSize) {
    InternalError<kFileIdDevice>(status, __LINE__);
  } else {
    cImageChunkReader reader(image, chunkSize, status);
    while (status.IsNonFatal()) {
      uint32_t length = 0;
      const void* chunk = reader.ReadChunk(&length);
      if (length == 0) break;
      if (CheckInitialized(status)) m_accessor->WriteDeviceImageChunk(chunk, length, status);
    }
  }
  // Once begun, the transfer is also ended after a bad chunk size or a failed write. The separate
  // status lets EndDeviceImage run without the earlier error, and the merge then brings both
  // together.
  cEnsStatus endStatus;
  if (CheckInitialized(endStatus)) m_accessor->EndDeviceImage(endStatus);
  status.Merge(endStatus);
  return status.IsNonFatal();
}
