/*
 * Creates one object on the device and carries out later operations through the device accessor,
 * using the handle and state row that creation returned. Ordinary operations such as Commit first
 * ask Usable and stop on an earlier error, while cleanup operations go through RunAlways and are
 * tried regardless. Write also needs the port's status word, which is read from the interface
 * object shared by the port. An object holds at most one event reference and one command stream at
 * a time. The destructor does not close the device object, so Close has to be called before it.
 */
#include "hwmanager/core/dob/cDobU.h"

#include <cstring>

#include "hwmanager/core/dob/DobTrace.h"
#include "hwmanager/core/dob/cIcoU.h"
#include "hwmanager/core/entry/HwmBuild.h"

using kelvrnhm::kComponent;
using kelvrnhm::kFileIdDataObject;

namespace {

// Ready means bit 12 set with bits 14 and 15 clear; the other bits do not matter. 0x1000 and
// 0x3000 pass, 0x5000 and 0x9000 fail.
constexpr uint32_t kReadyMask = (1u << 12) | (1u << 14) | (1u << 15);
constexpr uint32_t kReadyValue = 1u << 12;

// The class is bits 16 to 23, and the top byte is ignored: 0x0AE50004 gives 0xE5.
uint32_t PropertyClass(uint32_t propertyId) { return (propertyId >> 16) & 0xFF; }

}  // namespace

bool cDobU::Usable(cEnsStatus& status) {
  if (status.IsFatal()) return false;
  if (!m_accessor) InternalError(status, __LINE__);
  return !status.IsFatal();
}

void cDobU::InternalError(cEnsStatus& status, uint32_t line) {
  status.SetInternalError(kComponent, kFileIdDataObject, line);
}

void cDobU::ProductError(cEnsStatus& status, uint32_t line, int32_t code) {
  status.SetError(kComponent, kFileIdDataObject, line, code);
}

cDobU::cDobU(cIcoU* interfaceObject, int32_t parentHandle, iDobDevice* device, int32_t port,
             const kelvrnpi::tMessageAddress* objectId, uint32_t objectType, uint32_t dataStreamType,
             uint8_t protocolType, cEnsStatus& status)
    : m_ParentHandle(parentHandle), m_PortIndex(port), m_device(device), m_interface(interfaceObject) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "cDobU");
  trace.Signed(port, "m_PortIndex %d ");
  trace.Unsigned(objectType, "ObjectType %x ");
  trace.Unsigned(dataStreamType, "DataStreamType %x ");
  if (status.IsFatal()) return;
  if (device != nullptr) m_accessor = device->GetAccessorHandle(status);
  if (!m_accessor) {
    InternalError(status, __LINE__);
    return;
  }
  // Both types travel as single bytes, so a larger value would be cut: 0x102 would arrive as 2.
  if (objectType >= 256 || dataStreamType >= 256) {
    InternalError(status, __LINE__);
    return;
  }
  kelvrnpi::tMessageAddress blob;
  if (objectId != nullptr) std::memcpy(&blob, objectId, sizeof blob);
  m_accessor->CreateObject(port, parentHandle, kMode, static_cast<uint8_t>(objectType),
                           static_cast<uint8_t>(dataStreamType), protocolType, &blob, &m_ObjectHandle, &m_StateRow,
                           status);
  trace.Unsigned(static_cast<uint32_t>(m_ObjectHandle), "m_ObjectHandle %x ");
}

cDobU::~cDobU() {
  if (m_routing && m_routing->IsOpen()) m_routing->Close();  // a failure is dropped
}

void cDobU::Commit(cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "Commit");
  trace.Signed(m_PortIndex, "m_PortIndex %d ");
  trace.Unsigned(static_cast<uint32_t>(m_ObjectHandle), "m_ObjectHandle %x ");
  if (!Usable(status)) return;
  m_accessor->CommitObject(m_PortIndex, m_ObjectHandle, kMode, status);
}

void cDobU::DeCommit(cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "DeCommit");
  trace.Unsigned(static_cast<uint32_t>(m_ObjectHandle), "m_ObjectHandle %x ");
  RunAlways(status, [&](cEnsStatus& s) { m_accessor->DecommitObject(m_PortIndex, m_ObjectHandle, kMode, s); });
}

// The generic object has no source to read from; the queue and table classes override this.
void cDobU::Read(uint32_t, uint32_t*, void*, cEnsStatus& status, uint32_t, uint32_t*) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "Read");
  ProductError(status, __LINE__, kelvrnhm::kErrReadNotSupported);
}

bool cDobU::HasNewData(cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "HasNewData");
  ProductError(status, __LINE__, kelvrnhm::kErrNoResponseTable);
  return false;
}

bool cDobU::CheckPresent(cEnsStatus& status) {
  // The interface object itself is built with a null interface pointer, so a presence or readiness
  // check on it ends here with an internal error.
  if (m_interface == nullptr) {
    InternalError(status, __LINE__);
    return false;
  }
  if (!m_interface->IsGone()) return true;
  ProductError(status, __LINE__, kelvornErrHwDeviceNotOpen);
  return false;
}

bool cDobU::CheckReady(cEnsStatus& status) {
  // Presence is tested first so that a vanished device is reported as not open. Its all-ones word
  // masks to 0xD000, not 0x1000, and would otherwise be reported as a port that is not ready.
  if (!CheckPresent(status)) return false;
  if (m_interface->IsAlwaysReady()) return true;
  uint32_t word = 0;
  const bool read =
      m_interface->StatusBlock().CopyEntry(0, cIcoU::kStatusWordOffset, sizeof word, &word) == sizeof word;
  if (read && (word & kReadyMask) == kReadyValue) return true;
  ProductError(status, __LINE__, kelvornErrHwPortNotReady);
  return false;
}

void cDobU::Write(uint32_t size, const void* data, cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "Write");
  trace.Unsigned(static_cast<uint32_t>(m_ObjectHandle), "m_ObjectHandle %x ");
  trace.Unsigned(size, "Size %x ");
  if (!Usable(status) || !CheckReady(status)) return;
  m_accessor->WriteObject(m_PortIndex, m_ObjectHandle, data, size, status);
}

void cDobU::GetProperty(uint32_t propertyId, uint32_t size, void* buffer, uint32_t* returnedSize,
                        cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "GetProperty");
  trace.Unsigned(propertyId, "PropertyId %x ");
  trace.Unsigned(size, "Size %x ");
  if (status.IsFatal()) {
    if (returnedSize != nullptr) *returnedSize = 0;
    return;
  }
  uint32_t got = 0;
  const uint32_t propertyClass = PropertyClass(propertyId);
  // The class picks the provider: 0xE3000A goes to the port, 0xE20013 to the device, and
  // 0x0AE50004, of class 0xE5, to the object through the accessor.
  if (propertyClass == 0xE3) {
    m_device->GetPortProperty(m_PortIndex, propertyId, size, buffer, &got, status);
  } else if (propertyClass == 0xE2) {
    m_device->GetDeviceProperty(m_PortIndex, propertyId, size, buffer, &got, status);
  } else {
    const cEnsStatus before = status;
    m_accessor->GetObjectProperty(m_PortIndex, m_ObjectHandle, kMode, propertyId, buffer, size, &got, status);
    // Only a warning raised by this call counts; one that was already in the status compares equal
    // and is kept. Restoring the status hides the new warning, and the zero size tells the caller
    // that there is no value.
    if (propertyId == kPropertyOptionalValue && status.IsWarning() && status != before) {
      status = before;  // a warning here means "no value"
      got = 0;
    } else {
      got = size;
    }
  }
  if (status.IsFatal()) got = 0;
  if (returnedSize != nullptr) *returnedSize = got;
}

void cDobU::SetProperty(uint32_t propertyId, uint32_t size, const void* value, cEnsStatus& status, uint32_t flag) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "SetProperty");
  trace.Unsigned(propertyId, "PropertyId %x ");
  trace.Unsigned(size, "Size %x ");
  if (!Usable(status)) return;
  // This id lies in class 0xE2, which the check further down refuses, so it has to be handled
  // first.
  if (propertyId == kPropertyClusterSetting) {
    if (value == nullptr || size < 4) {
      InternalError(status, __LINE__);
      return;
    }
    m_accessor->SetDeviceProperty(propertyId, value, size, status);
    return;
  }
  // The mask drops the lowest class bit, so one test refuses both device and port properties:
  // 0xE3000A and 0xE20001 both reduce to 0xE20000.
  if ((propertyId & 0xFE0000u) == 0xE20000u) {
    ProductError(status, __LINE__, kelvrnhm::kErrPropertyNotSettable);
    return;
  }
  // These two need at least 4 bytes of value; for other ids this method passes value and size on
  // unchecked.
  if ((propertyId == kPropertyStatusBlockSize || propertyId == kPropertyStateRowSize) &&
      (value == nullptr || size < 4)) {
    InternalError(status, __LINE__);
    return;
  }
  m_accessor->SetObjectProperty(m_PortIndex, m_ObjectHandle, static_cast<uint8_t>(flag), propertyId, value, size,
                                status);
}

void cDobU::Start(cEnsStatus& status, uint32_t flag) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "Start");
  trace.Unsigned(static_cast<uint32_t>(m_ObjectHandle), "m_ObjectHandle %x ");
  if (!Usable(status)) return;
  m_accessor->StartObject(m_PortIndex, m_ObjectHandle, static_cast<uint8_t>(flag), status);
}

// A plain data object cannot control the interface; cIcoU overrides this with the real request.
void cDobU::ControlInterface(cEnsStatus& status, uint32_t) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "ControlInterface");
  if (!Usable(status)) return;
  InternalError(status, __LINE__);
}

void cDobU::Stop(cEnsStatus& status, uint32_t flag) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "Stop");
  trace.Unsigned(static_cast<uint32_t>(m_ObjectHandle), "m_ObjectHandle %x ");
  RunAlways(status, [&](cEnsStatus& s) {
    m_accessor->StopObject(m_PortIndex, m_ObjectHandle, static_cast<uint8_t>(flag), s);
  });
}

void cDobU::Flush(cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "Flush");
  if (!Usable(status)) return;
  m_accessor->FlushObject(m_PortIndex, m_ObjectHandle, kMode, status);
}

void cDobU::Connect(uint32_t sourceTerminal, uint32_t destinationTerminal, cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "Connect");
  trace.Unsigned(sourceTerminal, "Source %x ");
  trace.Unsigned(destinationTerminal, "Destination %x ");
  if (!Usable(status)) return;
  m_accessor->ConnectTerminals(m_PortIndex, m_ObjectHandle, kMode, sourceTerminal, destinationTerminal, status);
}

void cDobU::Disconnect(uint32_t sourceTerminal, uint32_t destinationTerminal, cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "Disconnect");
  RunAlways(status, [&](cEnsStatus& s) {
    m_accessor->DisconnectTerminals(m_PortIndex, m_ObjectHandle, kMode, sourceTerminal, destinationTerminal, s);
  });
}

void cDobU::Connect(const char* sourceTerminal, const char* destinationTerminal, cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "Connect");
  // When the build does not route named terminals, the call is only traced: nothing is connected
  // and no error is set here.
  if (!kelvrnhm::CurrentHwmBuild().routesNamedTerminals) {
    trace.Signed(m_PortIndex, "m_PortIndex %d ");
    trace.Signed(m_ObjectHandle, "m_ObjectHandle %d ");
    trace.Text(sourceTerminal != nullptr ? sourceTerminal : "", "Source %s ");
    trace.Text(destinationTerminal != nullptr ? destinationTerminal : "", "Destination %s ");
    return;
  }
  if (!Usable(status)) return;
  if (m_device->GetBusType() != iDobDevice::kBusTypeChassisModule || sourceTerminal == nullptr ||
      destinationTerminal == nullptr) {
    InternalError(status, __LINE__);
    return;
  }
  // Created on the first named connection and reused afterwards, also after Disconnect has closed
  // it.
  if (!m_routing) m_routing = m_device->CreateRouting();
  if (!m_routing) {
    InternalError(status, __LINE__);
    return;
  }
  try {
    m_routing->Connect(sourceTerminal, destinationTerminal, status);
  } catch (const nZOVURA000::cExceptionBase& e) {
    status.Merge(e.GetStatus());
  } catch (...) {
    InternalError(status, __LINE__);
  }
}

void cDobU::Disconnect(const char*, const char*, cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "Disconnect");
  if (!kelvrnhm::CurrentHwmBuild().routesNamedTerminals) {
    trace.Signed(m_PortIndex, "m_PortIndex %d ");
    trace.Signed(m_ObjectHandle, "m_ObjectHandle %d ");
    return;
  }
  // Closing ends the whole routing, not one pair of names, which is why both names are ignored.
  // With nothing open the status is left alone.
  if (!m_routing || !m_routing->IsOpen()) return;
  RunAlways(status, [&](cEnsStatus& s) {
    if (!m_routing->Close()) InternalError(s, __LINE__);
  });
}

void cDobU::CreateEventRef(uint32_t eventType, uint32_t eventFlags, const void* data, uint32_t dataSize,
                           int32_t* waitRef, cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "CreateEventRef");
  trace.Unsigned(eventType, "EventType %x ");
  trace.Unsigned(eventFlags, "EventFlags %x ");
  if (!Usable(status)) return;
  // One event at a time: DeleteWaitRef sets this back to -1 and so allows the next one.
  if (m_WaitRef != -1) {
    ProductError(status, __LINE__, kelvornErrHwWaitRefExists);
    return;
  }
  // Sizes 0, 4 and 64 pass; 6 is no multiple of 4 and 68 is over the limit.
  if (dataSize > kMaxEventData || dataSize % 4 != 0) {
    ProductError(status, __LINE__, kelvrnhm::kErrEventDataSize);
    return;
  }
  if (eventType > 0xFFFF) {
    InternalError(status, __LINE__);
    return;
  }
  uint16_t reference = 0;
  // The mode byte keeps bit 0 of the flags and sets bit 1: flags 0 or 4 give 2, flags 1 or 5 give
  // 3. The low byte of the flags is also passed as it is.
  m_accessor->CreateEvent(m_PortIndex, m_ObjectHandle, static_cast<uint8_t>((eventFlags & 1u) | 2u),
                          static_cast<uint16_t>(eventType), static_cast<uint8_t>(eventFlags), data, dataSize,
                          &reference, status);
  // The reference is stored only if creation succeeded, so after a failure m_WaitRef stays -1 and
  // the call may be repeated.
  if (!Usable(status)) return;
  m_WaitRef = reference;
  if (waitRef != nullptr) *waitRef = reference;
  trace.Unsigned(reference, "WaitRef %x ");
}

void cDobU::Wait(uint32_t waitRef, uint32_t timeout, void*, uint32_t*, cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "Wait");
  trace.Unsigned(waitRef, "WaitRef %x ");
  trace.Unsigned(timeout, "Timeout %x ");
  if (!Usable(status)) return;
  if (waitRef > 0xFFFF) {
    InternalError(status, __LINE__);
    return;
  }
  m_accessor->WaitEvent(m_PortIndex, 0, 0, static_cast<uint16_t>(waitRef), timeout, status);
}

void cDobU::StopVzTimedLoop(uint32_t, cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "StopVzTimedLoop");
  RunAlways(status, [&](cEnsStatus& s) { m_accessor->StopTimedLoop(m_PortIndex, s); });
}

void cDobU::AbortWaitRef(uint32_t waitRef, cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "AbortWaitRef");
  trace.Unsigned(waitRef, "WaitRef %x ");
  // An abort is tried even when the caller's status already holds an error; the range check sits
  // inside so that its error is merged as well.
  RunAlways(status, [&](cEnsStatus& s) {
    if (waitRef > 0xFFFF)
      InternalError(s, __LINE__);
    else
      m_accessor->AbortWait(m_PortIndex, static_cast<uint16_t>(waitRef), s);
  });
}

void cDobU::DeleteWaitRef(uint32_t waitRef, cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "DeleteWaitRef");
  trace.Unsigned(waitRef, "WaitRef %x ");
  RunAlways(status, [&](cEnsStatus& s) {
    if (waitRef > 255)
      InternalError(s, __LINE__);
    else
      m_accessor->DeleteEvent(m_PortIndex, m_ObjectHandle, kMode, static_cast<uint16_t>(waitRef & 0xFF), s);
  });
  // Cleared whatever the outcome, so CreateEventRef can make a new event even after a failed
  // deletion.
  m_WaitRef = -1;
}

void cDobU::GetState(uint32_t offset, uint32_t size, void* data, cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "GetState");
  if (!Usable(status)) return;
  if (m_interface == nullptr) {
    InternalError(status, __LINE__);
    return;
  }
  // State comes from the table that the interface object has mapped, at the row the device
  // assigned on creation, so no request is sent.
  m_interface->ReadStateRow(m_StateRow, offset, size, data, status);
}

void cDobU::CreateCommandStream(iCommandStreamEnsIF** stream, uint32_t maxRequestSize, uint32_t maxResponseSize,
                                cEnsStatus& status, bool synchronous) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "CreateCommandStream");
  if (stream != nullptr) *stream = nullptr;
  if (!Usable(status)) return;
  // Asynchronous streams are refused, and so is a second stream; in the latter case the existing
  // one is still handed back.
  if (!synchronous || m_stream) {
    InternalError(status, __LINE__);
    if (stream != nullptr) *stream = m_stream.get();
    return;
  }
  // Above this limit the conversion to int32_t would turn the size negative, as with 0x80000000.
  if (maxRequestSize > 0x7FFFFFFFu || maxResponseSize > 0x7FFFFFFFu) {
    InternalError(status, __LINE__);
    return;
  }
  auto created = std::make_unique<cCommandStream>(m_PortIndex, m_accessor, status,
                                                  static_cast<int32_t>(maxRequestSize),
                                                  static_cast<int32_t>(maxResponseSize));
  if (!Usable(status)) return;
  // The object keeps ownership; the caller's pointer is valid until DeleteCommandStream or the
  // object's destruction.
  m_stream = std::move(created);
  if (stream != nullptr) *stream = m_stream.get();
}

void cDobU::DeleteCommandStream(iCommandStreamEnsIF* stream, cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "DeleteCommandStream");
  if (!Usable(status)) return;
  // The null test is needed on its own: with no stream present, a null argument would equal
  // m_stream.get().
  if (stream == nullptr || stream != m_stream.get()) {
    InternalError(status, __LINE__);
    return;
  }
  m_stream.reset();
}

void cDobU::SetInterfaceValue(uint32_t, cEnsStatus& status, uint32_t, uint32_t) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "SetInterfaceValue");
  if (!Usable(status)) return;
  ProductError(status, __LINE__, kelvrnhm::kErrPropertyNotSettable);
}

void cDobU::Close(cEnsStatus& status) {
  cDobTrace trace(status, kFileIdDataObject, __LINE__, "Close");
  trace.Signed(m_PortIndex, "m_PortIndex %d ");
  trace.Unsigned(static_cast<uint32_t>(m_ObjectHandle), "m_ObjectHandle %x ");
  RunAlways(status, [&](cEnsStatus& s) { m_accessor->CloseObject(m_PortIndex, m_ObjectHandle, kMode, s); });
}

// An error gives 0, which can also be a real value, so callers look at the status. An earlier
// error gives 0 as well, so several reads can be chained and checked once.
uint32_t cDobU::GetPropertyU32(uint32_t propertyId, cEnsStatus& status) {
  uint32_t value = 0;
  uint32_t size = 0;
  GetProperty(propertyId, sizeof value, &value, &size, status);
  return status.IsFatal() ? 0 : value;
}

// Does nothing and leaves buffer and status untouched; cIcoU overrides this with the lookup in its
// state table.
void cDobU::ReadStateRow(uint32_t, uint32_t, uint32_t, void*, cEnsStatus&) {}
