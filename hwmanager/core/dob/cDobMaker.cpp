/*
 * Creates and destroys the hardware data objects of one port and owns the single interface object
 * they share. GetIco has to succeed before CreateDob, since CreateDob passes each object a raw
 * pointer to the interface object. For the same reason these objects must not be used after
 * ReleaseIco. Callers own the pointers they receive from CreateDob and hand them back through
 * DeleteDob.
 */
#include "hwmanager/core/dob/cDobMaker.h"

#include <new>

#include "hwmanager/core/dob/cDobUqueRead.h"
#include "hwmanager/core/dob/cDobUtableRead.h"
#include "hwmanager/core/hwmCodes.h"

using kelvrnhm::kComponent;
using kelvrnhm::kFileIdDataObject;

cDobMaker::cDobMaker(iDobDevice* device, int32_t port, cEnsStatus& status) : m_device(device), m_port(port) {
  if (port < 0 || port > kMaxPortIndex) status.SetInternalError(kComponent, kFileIdDataObject, __LINE__);
}

iDobEnsIF* cDobMaker::CreateDob(const kelvrnpi::tMessageAddress* objectId, uint32_t objectType,
                                uint32_t dataStreamType, uint8_t protocolType, uint8_t /*protocolType2*/,
                                int32_t parentHandle, cEnsStatus& status) {
  if (status.IsFatal()) return nullptr;
  if (!m_ico) {
    status.SetInternalError(kComponent, kFileIdDataObject, __LINE__);
    return nullptr;
  }
  const bool reading = objectType == 2 || objectType == 5;
  std::unique_ptr<cDobU> object;
  try {
    // Clearing bits 3 and 4 folds four stream types into one test: 25 is 0x19 and leaves 1, while
    // 3 stays 3 and gets the generic class.
    if (reading && dataStreamType == 2)
      object = std::make_unique<cDobUtableRead>(m_ico.get(), parentHandle, m_device, m_port, objectId, objectType,
                                                dataStreamType, protocolType, status);
    else if (reading && (dataStreamType & ~0x18u) == 1)
      object = std::make_unique<cDobUqueRead>(m_ico.get(), parentHandle, m_device, m_port, objectId, objectType,
                                              dataStreamType, protocolType, status);
    else
      object = std::make_unique<cDobU>(m_ico.get(), parentHandle, m_device, m_port, objectId, objectType,
                                       dataStreamType, protocolType, status);
  } catch (const std::bad_alloc&) {
    status.SetError(kComponent, kFileIdDataObject, __LINE__, nZOVURA000::kOutOfMemoryCode);
    return nullptr;
  }
  // Constructors report failure through the status, and the unique_ptr then destroys the
  // half-built object.
  if (status.IsFatal()) return nullptr;
  return object.release();
}

void cDobMaker::DeleteDob(iDobEnsIF* object, cEnsStatus& status) {
  auto* dob = dynamic_cast<cDobU*>(object);
  if (dob == nullptr) {
    status.SetInternalError(kDeleteComponent, kFileIdDataObject, __LINE__);
    return;
  }
  cEnsStatus fresh;
  // A failed Close does not keep the object alive; its error is merged after the delete.
  dob->Close(fresh);
  delete dob;
  status.Merge(fresh);
}

cIcoU* cDobMaker::GetIco(cEnsStatus& status) {
  if (m_ico) return m_ico.get();
  if (status.IsFatal()) return nullptr;
  try {
    // m_ico is set only after construction succeeded, so a failed call leaves it empty and a later
    // one can try again.
    auto ico = std::make_unique<cIcoU>(m_device, m_port, status);
    if (status.IsFatal()) return nullptr;
    m_ico = std::move(ico);
  } catch (const std::bad_alloc&) {
    status.SetError(kComponent, kFileIdDataObject, __LINE__, nZOVURA000::kOutOfMemoryCode);
    return nullptr;
  }
  return m_ico.get();
}

void cDobMaker::ReleaseIco(cEnsStatus& status) {
  if (!m_ico) return;
  cEnsStatus fresh;
  m_ico->Close(fresh);
  m_ico.reset();
  status.Merge(fresh);
}
