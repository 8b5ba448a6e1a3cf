/*
 * Reads frames from a driver queue through the accessor and remembers the entry size that was last
 * set.
 */
#include "hwmanager/core/dob/cDobUqueRead.h"

#include <cstring>

#include "hwmanager/core/dob/DobTrace.h"

using kelvrnhm::kFileIdDataObject;

void cDobUqueRead::Read(uint32_t askSize, uint32_t* returnedSize, void* data, cEnsStatus& status,
                        uint32_t frameCount, uint32_t* returnedFrames) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "Read");
  trace.Unsigned(askSize, "AskSize %x ");
  trace.Signed(m_EntrySize, "m_EntrySize %d ");
  if (!Usable(status) || !CheckReady(status)) return;
  uint32_t frames = 0;
  uint32_t bytes = 0;
  Accessor()->ReadQueue(m_PortIndex, m_ObjectHandle, frameCount, data, askSize, &frames, &bytes, status);
  // The byte count is written even when the read failed, starting from 0; the frame count only on
  // success.
  if (returnedSize != nullptr) *returnedSize = bytes;
  if (!status.IsFatal() && returnedFrames != nullptr) *returnedFrames = frames;
}

void cDobUqueRead::SetProperty(uint32_t propertyId, uint32_t size, const void* value, cEnsStatus& status,
                               uint32_t flag) {
  // The base class sets the property first, so the size is remembered only if that call succeeded.
  cDobU::SetProperty(propertyId, size, value, status, flag);
  if (propertyId != kPropertyEntrySize || status.IsFatal()) return;
  if (value == nullptr || size < 4) {
    InternalError(status, __LINE__);
    return;
  }
  std::memcpy(&m_EntrySize, value, sizeof m_EntrySize);
}
