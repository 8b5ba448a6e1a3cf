/*
 * Commits the object on the device, then asks for its table size, maps the page and attaches the
 * table, from which Read copies the newest value. Read with a nonzero frame count works only after
 * that. DeCommit undoes these steps through Withdraw, which Commit also uses when one of them
 * fails.
 */
#include "hwmanager/core/dob/cDobUtableRead.h"

#include "hwmanager/core/dob/DobTrace.h"
#include "hwmanager/core/dob/cIcoU.h"

using kelvrnhm::kFileIdDataObject;

cDobUtableRead::~cDobUtableRead() {
  cEnsStatus fresh;
  // Needed if the owner did not decommit: the base destructor knows nothing of the mapping. Errors
  // are dropped.
  DeCommit(fresh);
}

void cDobUtableRead::Commit(cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "Commit");
  trace.Unsigned(static_cast<uint32_t>(m_ObjectHandle), "m_ObjectHandle %x ");
  if (!Usable(status)) return;
  cDobU::Commit(status);
  const uint32_t size = GetPropertyU32(kPropertyTableSize, status);
  // The low 10 bits of the handle select the page within the port's range: 0x1405 gives page 5.
  const uint32_t page = (static_cast<uint32_t>(m_ObjectHandle) & 0x3FFu) |
                        (static_cast<uint32_t>(m_PortIndex) * cIcoU::kPagesPerPort);
  void* window = nullptr;
  if (!status.IsFatal()) window = Device()->MapMemory(static_cast<uint16_t>(page), size, 1, m_mapping, status);
  if (!status.IsFatal() && window == nullptr) InternalError(status, __LINE__);
  if (status.IsFatal()) {
    // m_committed is still false here, so a later DeCommit would not undo the partial work.
    Withdraw(status);
    return;
  }
  m_table.Attach(window, size);
  m_committed = true;
}

void cDobUtableRead::Withdraw(cEnsStatus& status) {
  cEnsStatus fresh;
  if (m_mapping.address != nullptr) Device()->UnmapMemory(m_mapping, fresh);
  m_table.Detach();
  cDobU::DeCommit(fresh);
  status.Merge(fresh);
}

void cDobUtableRead::DeCommit(cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "DeCommit");
  if (!m_committed) return;
  m_committed = false;
  Withdraw(status);
}

void cDobUtableRead::Read(uint32_t askSize, uint32_t* returnedSize, void* data, cEnsStatus& status,
                          uint32_t frameCount, uint32_t* returnedFrames) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "Read");
  trace.Unsigned(askSize, "AskSize %x ");
  if (!Usable(status) || !CheckReady(status)) return;
  if (frameCount == 0) {
    if (returnedSize != nullptr) *returnedSize = 0;
    if (returnedFrames != nullptr) *returnedFrames = 0;
    return;
  }
  if (!m_committed) {
    ProductError(status, __LINE__, kelvrnhm::kErrTableNotCommitted);
    return;
  }
  const uint32_t copied = m_table.Read(data, askSize, status);
  if (returnedSize != nullptr) *returnedSize = copied;
  // The table yields one value per read, so at most one frame is reported whatever frameCount was.
  if (returnedFrames != nullptr) *returnedFrames = copied > 0 ? 1 : 0;
}

bool cDobUtableRead::HasNewData(cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "HasNewData");
  if (!Usable(status) || !CheckPresent(status)) return false;
  return m_table.CheckChanged(status);
}
