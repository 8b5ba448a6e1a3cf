#include "hwmanager/ae/dob/cDobUqueWrite.h"

#include <new>
#include <vector>

#include "hwmanager/ae/accessor/cDeviceAccessor.h"
#include "hwmanager/ae/accessor/cProxyStatusLink.h"
#include "hwmanager/ae/formats/EnetFrameRecord.h"
#include "kelvornStatus.h"

namespace kelvrnhm_ae_1_0 {

void cDobUqueWrite::WriteFrames(uint32_t bufferSize, const void* records, cEnsStatus& status, double timeout) {
  if (status.IsFatal()) return;
  if (bufferSize != 0 && records == nullptr) {
    status.SetError(kAeComponent, cDobUqueWrite::kFileId, __LINE__, kelvornErrNullPointer);
    return;
  }
  uint32_t ms = 0;
  if (!Milliseconds(timeout, ms, status, cDobUqueWrite::kFileId, __LINE__)) return;
  std::vector<tEnetTxDescriptor> descriptors;
  try {
    const int32_t code = ParseEnetFrameRecords(static_cast<const uint8_t*>(records), bufferSize, descriptors);
    if (code != 0) {
      status.SetError(kAeComponent, cDobUqueWrite::kFileId, __LINE__, code);
      return;
    }
  } catch (const std::bad_alloc&) {
    status.SetSystemError(kAeComponent, cDobUqueWrite::kFileId, __LINE__, kelapalerr_memoryFull);
    return;
  }
  if (cDeviceAccessor* accessor = EthernetAccessor(status, cDobUqueWrite::kFileId, __LINE__))
    accessor->WriteDobQueue(m_port, m_handle, descriptors.data(), descriptors.size(), ms, status);
}

void cDobUqueWrite::WriteDescriptors(const tEnetTxDescriptor* descriptors, uint32_t count, cEnsStatus& status,
                                     double timeout) {
  if (status.IsFatal()) return;
  uint32_t ms = 0;
  if (!Milliseconds(timeout, ms, status, cDobUqueWrite::kFileId, __LINE__)) return;
  if (cDeviceAccessor* accessor = EthernetAccessor(status, cDobUqueWrite::kFileId, __LINE__))
    accessor->WriteDobQueue(m_port, m_handle, descriptors, count, ms, status);
}

}  // namespace kelvrnhm_ae_1_0
