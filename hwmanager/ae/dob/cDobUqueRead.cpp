#include "hwmanager/ae/dob/cDobUqueRead.h"

#include <cerrno>
#include <ctime>

#include "foundation/kelapal/quarks/kelapalClock.h"
#include "hwmanager/ae/accessor/cDeviceAccessor.h"
#include "hwmanager/ae/accessor/cProxyStatusLink.h"
#include "hwmanager/ae/formats/EnetFrameRecord.h"
#include "kelvornStatus.h"
#include "foundation/vbx/core/vbxSleep.h"

namespace kelvrnhm_ae_1_0 {

namespace {

constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

}  // namespace

void cDobUqueRead::ReadDescriptors(tEnetRxDescriptor* descriptors, uint32_t count, uint32_t* countRead,
                                   uint32_t readMode, cEnsStatus& status, double timeout) {
  if (countRead != nullptr) *countRead = 0;
  if (status.IsFatal() || count == 0) return;
  if (descriptors == nullptr) {
    status.SetInternalError(kAeComponent, cDobUqueRead::kFileId, __LINE__);
    return;
  }
  cDeviceAccessor* accessor = EthernetAccessor(status, cDobUqueRead::kFileId, __LINE__);
  uint32_t ms = 0;
  if (accessor == nullptr || !Milliseconds(timeout, ms, status, cDobUqueRead::kFileId, __LINE__)) return;
  uint64_t n = count;
  accessor->ReadDobQueue(m_port, m_handle, descriptors, n, ms, readMode, status);
  if (status.IsFatal()) return;
  if (n > count) {  // the driver claims more than it was offered
    status.SetSystemError(kAeComponent, cDobUqueRead::kFileId, __LINE__, kelvornErrFrameBufferDamaged);
    return;
  }
  if (countRead != nullptr) *countRead = static_cast<uint32_t>(n);
}

void cDobUqueRead::ReleaseDescriptors(uint64_t count, cEnsStatus& status) {
  if (status.IsFatal()) return;
  if (cDeviceAccessor* accessor = EthernetAccessor(status, cDobUqueRead::kFileId, __LINE__))
    accessor->ReleaseDobQueueEntries(m_port, m_handle, count, status);
}

void cDobUqueRead::ReadFrames(uint32_t bufferSize, uint32_t* bytesReturned, void* buffer, cEnsStatus& status,
                              uint32_t maxFrames, double timeout, int32_t* framesReturned) {
  int32_t frames = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t ms = 0;
  if (status.IsNonFatal() && bufferSize != 0 && maxFrames != 0) {
    if (out == nullptr) {
      status.SetError(kAeComponent, cDobUqueRead::kFileId, __LINE__, kelvornErrNullPointer);
    } else if (bufferSize <= kEnetRecordOverhead) {
      status.SetError(kAeComponent, cDobUqueRead::kFileId, __LINE__, kelvornErrFrameWriteTooShort);
    } else if (Milliseconds(timeout, ms, status, cDobUqueRead::kFileId, __LINE__)) {
      uint32_t bytes = 0;
      if (bytesReturned != nullptr) *bytesReturned = 0;
      const uint64_t start = nKELAPAL000::GetMonotonicNanoseconds();
      tEnetRxDescriptor d{};
      while (maxFrames == kNoLimit || static_cast<uint32_t>(frames) < maxFrames) {
        const uint32_t o = bytes;
        const uint32_t capacity = bufferSize - o - kEnetRecordOverhead;
        d.payloadAddress = reinterpret_cast<uintptr_t>(out + o + kEnetRecordHeaderSize);
        d.payloadLength = capacity;
        uint32_t got = 0;
        ReadDescriptors(&d, 1, &got, 0, status, 0.0);
        const bool came = status.IsNonFatal() && got > 0;
        if (came && d.payloadLength > capacity) {  // the driver wrote past what was offered
          status.SetSystemError(kAeComponent, cDobUqueRead::kFileId, __LINE__, kelvornErrFrameBufferDamaged);
          break;
        }
        if (came) {
          ++frames;
          bytes = o + d.payloadLength + kEnetRecordOverhead;
          if (bytesReturned != nullptr) *bytesReturned = bytes;
        }
        if (status.IsFatal() && status.GetCode() == kelvornErrFrameWriteTooShort) {
          if (bytes != 0) status.Clear();  // the frames already read are the result
          break;
        }
        if (bufferSize - bytes <= kEnetRecordOverhead) {
          if (came && status.IsNonFatal()) FinishEnetFrameRecord(out + o, d);
          break;
        }
        if (status.IsFatal()) break;
        if (came) FinishEnetFrameRecord(out + o, d);
        if (ms == 0) {
          if (came) continue;
          break;  // nothing more is queued
        }
        const uint64_t elapsedMs = (nKELAPAL000::GetMonotonicNanoseconds() - start) / 1000000u;
        if (ms != kWaitForever && elapsedMs > ms) {
          status.SetError(kAeComponent, cDobUqueRead::kFileId, __LINE__, kelvornErrTimeout);
          break;
        }
        if (!came) kel::vbx::SleepMilliseconds(1);  // only while the queue is empty
      }
    }
  }
  if (framesReturned != nullptr) *framesReturned = frames;
}

}  // namespace kelvrnhm_ae_1_0
