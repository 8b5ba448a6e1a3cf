// Port firmware of cDevPort: the transceiver checks and the download at
// application start, and the image download on request, both serialised
// between processes by the port's named mutex.
#include <cerrno>
#include <ctime>

#include "hwmanager/core/catalog/iBoardCatalog.h"
#include "hwmanager/core/device/cDevice.h"
#include "hwmanager/core/hwmIds.h"
#include "hwmanager/core/image/cImageFile.h"
#include "hwmanager/core/osdep/NamedMutex.h"
#include "hwmanager/core/port/cDevPort.h"
#include "hwmanager/core/trace/cHwmTrace.h"
#include "foundation/vbx/core/vbxSleep.h"

using namespace kelvrnhm;

// Gives 0 when the status is already fatal or there is no accessor, so callers must check the
// status before they act on the value.
uint32_t cDevPort::ReadPortWord(uint32_t propertyId, cEnsStatus& status) {
  uint32_t value = 0;
  if (status.IsFatal()) return value;
  if (!m_accessor) {
    InternalError<kFileIdDevPort>(status, __LINE__);
    return value;
  }
  uint32_t size = 0;
  m_accessor->GetPortProperty(m_portIndex, propertyId, &value, sizeof value, &size, status);
  return value;
}

// Turns a missing mutex or a throwing lock into an error status; the caller must unlock only after
// true.
bool cDevPort::LockFirmwareMutex(cEnsStatus& status) {
  if (m_firmwareMutex == nullptr) {
    status.SetInternalError(kComponent, kFileIdNamedMutex, __LINE__);
    return false;
  }
  try {
    kel::vbx::osdep::Mutex::lock(m_firmwareMutex);
    return true;
  } catch (...) {
    status.SetInternalError(kComponent, kFileIdNamedMutex, __LINE__);
    return false;
  }
}

// Exceptions stop here so that a failed unlock does not skip the steps that follow it in the
// callers.
void cDevPort::UnlockFirmwareMutex() {
  try {
    kel::vbx::osdep::Mutex::unlock(m_firmwareMutex);
  } catch (...) {
  }
}

bool cDevPort::IsFirmwareVersionDifferent(uint32_t version, cEnsStatus& status) {
  const uint32_t state = ReadPortWord(kPropPortState, status);
  if (status.IsFatal()) return false;
  // A port that is not ready counts as different whatever version it holds, which leads
  // ApplyPortFirmware to download. A failed read answers false instead, so no download starts on
  // an unknown state.
  if (state != kPortStateReady) return true;
  const uint32_t loaded = ReadPortWord(kPropPortFirmwareVersion, status);
  return status.IsNonFatal() && loaded != version;
}

// Polls up to 10240 times with a 1 ms sleep between reads, so roughly ten seconds or more, then
// reports an internal error. With a status that is already fatal it returns in the first round,
// which lets callers invoke it after a failure without a delay.
void cDevPort::WaitPortReady(cEnsStatus& status) {
  for (uint32_t poll = 0; poll < kReadyPolls; ++poll) {
    const uint32_t state = ReadPortWord(kPropPortState, status);
    if (status.IsFatal() || state == kPortStateReady) return;
    kel::vbx::SleepMilliseconds(1);
  }
  InternalError<kFileIdDevPort>(status, __LINE__);
}

void cDevPort::ApplyPortFirmware(uint32_t firmwareConfigId, const std::string& imagePath, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevPort, __LINE__, "ApplyPortFirmware");
  trace.Text(imagePath.c_str(), "Path %s ");
  if (status.IsFatal()) return;
  if (m_device == nullptr) {
    InternalError<kFileIdDevPort>(status, __LINE__);
    return;
  }
  if (m_device->Catalog().IsCatalogConfigurable(m_device->GetHardwareId(), status)) {
    const uint32_t word = ReadPortWord(kPropTransceiverWord, status);
    // Each check looks at the status first, because a failed read returns 0 and that must not be
    // judged as a real value. For the two attributes below, 0 and 1 pass and 2 is an error.
    if (status.IsNonFatal() && DongleIdOf(word) != kDongleWithTransceiver)
      status.SetError(kComponent, kFileIdDevPort, __LINE__, kelvornErrHwPortNotReady);
    const uint32_t third = ReadPortWord(kPropTransceiverAttrThree, status);
    if (status.IsNonFatal() && third > 1)
      status.SetError(kComponent, kFileIdDevPort, __LINE__, kelvornErrHwTransceiverAttrThree);
    const uint32_t fourth = ReadPortWord(kPropTransceiverAttrLast, status);
    if (status.IsNonFatal() && fourth > 1)
      status.SetError(kComponent, kFileIdDevPort, __LINE__, kelvornErrHwTransceiverAttrFour);
  }
  if (status.IsFatal() || imagePath.empty()) return;
  cImageFile image;
  if (!image.OpenFile(imagePath.c_str(), status)) return;
  if (LockFirmwareMutex(status)) {
    // Compared while holding the mutex: a process that waited here while another one downloaded
    // the same image finds the port ready with that version and skips its own download.
    if (IsFirmwareVersionDifferent(image.GetFirmwareVersion(), status))
      defaultFirmwareUpdate(firmwareConfigId, image, status);
    UnlockFirmwareMutex();
    // Waiting comes after the unlock, so other processes are not held up while the port starts.
    WaitPortReady(status);
  } else {
    // Without the lock, wait for whoever holds it to bring the port up.
    for (uint32_t round = 0; round < kUnlockedWaitRounds; ++round) {
      // status already holds the lock failure, so the polling needs its own status, new in each
      // round.
      cEnsStatus scratch;
      const bool different = IsFirmwareVersionDifferent(image.GetFirmwareVersion(), scratch);
      if (scratch.IsFatal()) break;
      if (!different) {
        // The port runs the wanted version, so the lock failure no longer matters. If a read fails
        // or the rounds run out, that failure stays in status for the caller.
        status.Clear();
        break;
      }
      kel::vbx::SleepMilliseconds(1);
    }
  }
  image.Close();
}

// Expects the caller to hold the firmware mutex and the image to be open. The checksum is verified
// before the device is touched, so a damaged image never starts a download.
void cDevPort::defaultFirmwareUpdate(uint32_t firmwareConfigId, cImageFile& image, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDevPort, __LINE__, "defaultFirmwareUpdate");
  if (!image.VerifyChecksum(status)) return;
  if (!m_accessor) {
    InternalError<kFileIdDevPort>(status, __LINE__);
    return;
  }
  // Goes in as a default and may be replaced by the size the accessor reports, hence the range
  // check before it is used.
  uint32_t chunkSize = cDevice::kDefaultChunkSize;
  m_accessor->BeginPortFirmware(m_portIndex, firmwareConfigId, image.GetDataSize(), &chunkSize, status);
  if (status.IsFatal()) return;
  if (chunkSize == 0 || chunkSize > cDevice::kMaxChunkSize) {
    InternalError<kFileIdDevPort>(status, __LINE__);
  } else {
    cImageChunkReader reader(image, chunkSize, status);
    while (status.IsNonFatal()) {
      uint32_t length = 0;
      const void* chunk = reader.ReadChunk(&length);
      if (length == 0) break;
      m_accessor->WritePortFirmwareChunk(m_portIndex, chunk, length, status);
    }
  }
  // Once the begin call has succeeded, the end call is made even after a bad chunk size or a
  // failed write. It gets its own status so that an earlier failure cannot hold it back, and the
  // result is merged afterwards.
  cEnsStatus endStatus;
  m_accessor->EndPortFirmware(m_portIndex, endStatus);
  status.Merge(endStatus);
}

// Unlike ApplyPortFirmware, this compares no versions and gives up if the mutex cannot be taken.
// The port must be ready before the transfer starts and is awaited again after it.
void cDevPort::UpdateFirmwareFromFile(uint32_t /*unused*/, const char* imagePath, cEnsStatus* status) {
  if (status == nullptr) return;
  cHwmTrace trace(*status, kFileIdDevPort, __LINE__, "UpdateFirmwareFromFile");
  trace.Text(imagePath, "Path %s ");
  if (status->IsFatal()) return;
  if (!LockFirmwareMutex(*status)) return;
  cImageFile image;
  if (image.OpenFile(imagePath, *status)) {
    WaitPortReady(*status);
    if (status->IsNonFatal() && image.VerifyChecksum(*status) && m_accessor) {
      uint32_t chunkSize = cDevice::kDefaultChunkSize;
      m_accessor->BeginPortImage(m_portIndex, image.GetDataSize(), &chunkSize, *status);
      if (status->IsNonFatal()) {
        if (chunkSize == 0 || chunkSize > cDevice::kMaxChunkSize) {
          InternalError<kFileIdDevPort>(*status, __LINE__);
        } else {
          cImageChunkReader reader(image, chunkSize, *status);
          while (status->IsNonFatal()) {
            uint32_t length = 0;
            const void* chunk = reader.ReadChunk(&length);
            if (length == 0) break;
            m_accessor->WritePortImageChunk(m_portIndex, chunk, length, *status);
          }
        }
        cEnsStatus endStatus;
        m_accessor->EndPortImage(m_portIndex, endStatus);
        status->Merge(endStatus);
      }
    } else if (status->IsNonFatal() && !m_accessor) {
      // A failed wait or checksum has already set the status; only the missing accessor still has
      // to be reported.
      InternalError<kFileIdDevPort>(*status, __LINE__);
    }
  }
  // Reached on each path after the lock was taken, including a file that did not open.
  UnlockFirmwareMutex();
  WaitPortReady(*status);
  image.Close();
}
