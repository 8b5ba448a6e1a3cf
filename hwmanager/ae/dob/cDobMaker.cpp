/*
 * Turns a requested object type and stream type into a receive or transmit queue object for one
 * port, and later destroys it. Construction errors travel through status, so CreateDob checks it
 * after the constructor and hands out an object only when no error is set.
 */
#include "hwmanager/ae/dob/cDobMaker.h"

#include <new>

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "hwmanager/ae/dob/cDobUqueRead.h"
#include "hwmanager/ae/dob/cDobUqueWrite.h"

namespace kelvrnhm_ae_1_0 {

std::unique_ptr<iDobMaker> MakeDobMaker(iDobDevice* device, int32_t portIndex, cEnsStatus& status) {
  return std::make_unique<cDobMaker>(device, static_cast<uint32_t>(portIndex), status);
}

cDobMaker::cDobMaker(iDobDevice* device, uint32_t port, cEnsStatus& status) : m_device(device), m_port(port) {
  // A bad port is reported in status alone; the maker still exists, so its creator has to check
  // status.
  if (port > 5) status.SetInternalError(kComponent, kFileId, __LINE__);
}

iDobEnsIF* cDobMaker::CreateDob(const kelvrnpi::tMessageAddress*, uint32_t objectType, uint32_t dataStreamType,
                                uint8_t protocolByte1, uint8_t protocolByte2, int32_t parentHandle,
                                cEnsStatus& status) {
  if (status.IsFatal()) return nullptr;
  const bool readType = objectType == 2 || objectType == 5;
  const auto parent = static_cast<uint32_t>(parentHandle);
  cDobU* object = nullptr;
  if (readType && dataStreamType == 2) {
    status.SetInternalError(kComponent, kFileId, __LINE__);
    return nullptr;
  }
  // Masking out bits 3 and 4 accepts the stream types 1, 9, 17 and 25.
  if (readType && (dataStreamType & ~0x18u) == 1) {
    // Object type 5 passes this test but not the object's own.
    object = new (std::nothrow)
        cDobUqueRead(m_device, m_port, objectType, parent, protocolByte1, protocolByte2, status);
  } else if (objectType == 3) {
    object = new (std::nothrow) cDobUqueWrite(m_device, m_port, parent, protocolByte1, protocolByte2, status);
  } else {
    status.SetInternalError(kComponent, kFileId, __LINE__);
    return nullptr;
  }
  if (object == nullptr) {
    status.SetSystemError(kComponent, kFileId, __LINE__, kelapalerr_memoryFull);
    return nullptr;
  }
  // The constructor can fail without throwing, so a half-built object is deleted here and never
  // reaches the caller.
  if (status.IsFatal()) {
    delete object;
    return nullptr;
  }
  return object;
}

void cDobMaker::DeleteDob(iDobEnsIF* object, cEnsStatus& status) {
  // A separate status lets the deletion run despite an earlier error of the caller.
  cEnsStatus fresh;
  // The cast gives null both for a null pointer and for an object of another class; neither is
  // deleted, and an internal error is merged.
  auto* dob = dynamic_cast<cDobU*>(object);
  if (dob == nullptr) {
    fresh.SetInternalError(kDeleteComponent, kDeleteFileId, __LINE__);
  } else {
    dob->Close();
    delete dob;
  }
  status.Merge(fresh);
}

}  // namespace kelvrnhm_ae_1_0
