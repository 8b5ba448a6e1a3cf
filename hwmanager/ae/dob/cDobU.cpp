/*
 * Implements what receive and transmit queue objects share: the driver object's life, its queue
 * buffer, and its properties, triggers and waits. The constructor creates the driver object and
 * keeps its handle, and the requests made afterwards combine port and handle and go through the
 * device's accessor. Commit allocates the buffer and hands it to the driver; DeCommit and Close
 * give it up. Working calls do nothing once status holds an error, while Stop, Disconnect and
 * DeCommit use a fresh status and merge it, so that cleanup still runs.
 */
#include "hwmanager/ae/dob/cDobU.h"

#include <cstring>
#include <new>

#include "hwmanager/ae/accessor/cDeviceAccessor.h"
#include "hwmanager/ae/accessor/cProxyStatusLink.h"
#include "hwmanager/ae/settings/PortSettingsFile.h"
#include "kelvornStatus.h"

namespace kelvrnhm_ae_1_0 {

namespace {

// Bits 16 to 23 of a property id select who answers it, and the top byte is ignored. For example
// 0x03E30015 masks to 0x00E30000, the core port class, and 0x00120005 to the device class. An id
// outside the four classes belongs to the data object itself.
constexpr uint32_t kClassMask = 0x00FF0000;
constexpr uint32_t kClassDevice = 0x00120000;
constexpr uint32_t kClassPort = 0x00130000;
constexpr uint32_t kClassCoreDevice = 0x00E20000;
constexpr uint32_t kClassCorePort = 0x00E30000;
constexpr int32_t kProductCodeNewData = 85;
constexpr int32_t kProductCodeInterfaceValue = 86;

}  // namespace

// Sends the create request only when the device yields an accessor, status holds no error and the
// object type is 2 or 3. Failure shows in status, not as an exception, so the creator must check
// it before using the object.
cDobU::cDobU(iDobDevice* device, uint32_t port, uint32_t objectType, uint32_t parentHandle, uint8_t protocolByte1,
             uint8_t protocolByte2, cEnsStatus& status)
    : m_parent(parentHandle), m_port(port), m_device(device) {
  if (device != nullptr) m_accessor = device->GetAccessorHandle(status);
  if (!m_accessor) {
    status.SetInternalError(kAeComponent, cDobU::kFileId, __LINE__);
  } else if (status.IsNonFatal()) {
    if (objectType != 2 && objectType != 3) {
      status.SetInternalError(kAeComponent, cDobU::kFileId, __LINE__);
    } else if (cDeviceAccessor* accessor = EthernetAccessor(status, cDobU::kFileId, __LINE__)) {
      int32_t handle = 0;
      // Type 2 is created with direction 0, type 3 with direction 1.
      accessor->CreateDob(port, objectType == 2 ? 0 : 1, protocolByte1, protocolByte2, &handle, status);
      if (status.IsNonFatal()) m_handle = static_cast<uint32_t>(handle);
    }
  }
  // Also true when the caller's status was already an error on entry, since no driver object was
  // requested then. DestroyHwObject relies on this flag to skip an object that does not exist.
  m_notCreated = status.IsFatal();
}

cDobU::~cDobU() = default;

// The caller passes its own file id and line so that the error points at the place of use. The
// accessor is returned even when status already holds an error; callers that must not act in that
// case test status themselves.
cDeviceAccessor* cDobU::EthernetAccessor(cEnsStatus& status, uint32_t fileId, uint32_t line) const {
  auto* accessor = dynamic_cast<cDeviceAccessor*>(m_accessor.get());
  if (accessor == nullptr && status.IsNonFatal()) status.SetInternalError(kAeComponent, fileId, line);
  return accessor;
}

void cDobU::NotAvailable(cEnsStatus& status) const {
  status.SetError(kAeComponent, cDobU::kFileId, __LINE__, kelvornErrNotSupported);
}

bool cDobU::Milliseconds(double seconds, uint32_t& ms, cEnsStatus& status, uint32_t fileId, uint32_t line) {
  if (TimeoutToMilliseconds(seconds, ms)) return true;
  status.SetError(kAeComponent, fileId, line, kelvornErrBadArgument);
  return false;
}

// A second call on a committed object does nothing, so the buffer given to the driver is not
// replaced under it.
void cDobU::Commit(cEnsStatus& status) {
  if (status.IsFatal() || m_committed) return;
  cDeviceAccessor* accessor = EthernetAccessor(status, cDobU::kFileId, __LINE__);
  if (accessor == nullptr) return;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[m_bufferSize]);
  if (!buffer) {
    status.SetSystemError(kAeComponent, cDobU::kFileId, __LINE__, kelapalerr_memoryFull);
    return;
  }
  m_buffer = std::move(buffer);
  accessor->CommitDob(m_port, m_handle, m_buffer.get(), m_bufferSize, status);
  // A warning from the driver still counts as committed.
  m_committed = status.IsNonFatal();
}

// The driver is told before the buffer is freed, because CommitDob gave it this address. The
// buffer goes and the flag is cleared even when the driver's answer is an error, after which the
// queue size can be set again.
void cDobU::DeCommit(cEnsStatus& status) {
  if (!m_committed) return;
  cEnsStatus fresh;
  if (cDeviceAccessor* accessor = EthernetAccessor(fresh, cDobU::kFileId, __LINE__))
    accessor->DecommitDob(m_port, m_handle, fresh);
  m_buffer.reset();
  m_committed = false;
  status.Merge(fresh);
}

void cDobU::DestroyHwObject(cEnsStatus& status) {
  if (m_notCreated) return;
  if (cDeviceAccessor* accessor = EthernetAccessor(status, cDobU::kFileId, __LINE__))
    accessor->DestroyDob(m_port, m_handle, status);
  // Set whatever the driver answered, so the destroy request is not repeated.
  m_notCreated = true;
}

bool cDobU::HasNewData(cEnsStatus& status) {
  status.SetError(kAeComponent, cDobU::kFileId, __LINE__, kProductCodeNewData);
  return false;
}

void cDobU::SetInterfaceValue(uint32_t, cEnsStatus& status, uint32_t, uint32_t) {
  status.SetError(kAeComponent, cDobU::kFileId, __LINE__, kProductCodeInterfaceValue);
}

// An error already in status leaves returnedSize untouched, whereas an error during the call sets
// it to 0. The core classes are answered by the device object, the other driver properties by the
// accessor.
void cDobU::GetProperty(uint32_t id, uint32_t size, void* buffer, uint32_t* returnedSize, cEnsStatus& status) {
  if (status.IsFatal()) return;
  uint32_t returned = 0;
  const uint32_t idClass = id & kClassMask;
  if (idClass == kClassDevice) {
    if (auto* a = EthernetAccessor(status, cDobU::kFileId, __LINE__)) a->GetDeviceProperty(id, buffer, size, &returned, status);
  } else if (idClass == kClassPort) {
    if (auto* a = EthernetAccessor(status, cDobU::kFileId, __LINE__))
      a->GetPortProperty(static_cast<int32_t>(m_port), id, buffer, size, &returned, status);
  } else if (idClass == kClassCorePort || idClass == kClassCoreDevice) {
    if (m_device == nullptr) {
      status.SetInternalError(kAeComponent, cDobU::kFileId, __LINE__);
    } else if (idClass == kClassCorePort) {
      m_device->GetPortProperty(static_cast<int32_t>(m_port), id, size, buffer, &returned, status);
    } else {
      m_device->GetDeviceProperty(static_cast<int32_t>(m_port), id, size, buffer, &returned, status);
    }
  } else if (id == kPropQueueSize) {
    // The queue size is known here without asking the driver; a null buffer is a plain size query
    // and reports 4 bytes.
    if (buffer != nullptr) {
      if (size < 4) {
        status.SetError(kAeComponent, cDobU::kFileId, __LINE__, kelvornErrBufferTooSmall);
      } else {
        const auto value = static_cast<uint32_t>(m_bufferSize);
        std::memcpy(buffer, &value, sizeof value);
      }
    }
    returned = 4;
  } else if (auto* a = EthernetAccessor(status, cDobU::kFileId, __LINE__)) {
    a->GetDobProperty(m_port, m_handle, id, buffer, size, &returned, status);
  }
  if (status.IsFatal()) returned = 0;
  if (returnedSize != nullptr) *returnedSize = returned;
}

void cDobU::SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus& status, uint32_t) {
  if (status.IsFatal()) return;
  const uint32_t idClass = id & kClassMask;
  if (idClass == kClassDevice) {
    if (auto* a = EthernetAccessor(status, cDobU::kFileId, __LINE__)) a->SetDeviceProperty(id, value, size, status);
  } else if (idClass == kClassPort) {
    // Port writes go through the accessor with this object's port, so they affect the port and not
    // just this queue.
    if (auto* a = EthernetAccessor(status, cDobU::kFileId, __LINE__))
      a->SetPortProperty(static_cast<int32_t>(m_port), id, value, size, status);
  } else if (idClass == kClassCorePort && PortSettingItemName(id) != nullptr) {
    // The port settings the board keeps (port mode, link speed, ...), as
    // the interface's own writes of them.
    if (auto* a = EthernetAccessor(status, cDobU::kFileId, __LINE__))
      a->SetPortProperty(static_cast<int32_t>(m_port), id, value, size, status);
  } else if (idClass == kClassCorePort || idClass == kClassCoreDevice) {
    // Reached by core ids without a settings name; the named ones must be tested first, as they
    // share the core port class.
    status.SetInternalError(kAeComponent, cDobU::kFileId, __LINE__);
  } else if (id == kPropQueueSize) {
    // The buffer is allocated with m_bufferSize at commit, and MapBufferRegion computes with both,
    // so the size must not change while the buffer is in use.
    if (m_committed) {
      status.SetError(kAeComponent, cDobU::kFileId, __LINE__, kelvornErrQueueResizeCommitted);
    } else if (value == nullptr) {
      status.SetError(kAeComponent, cDobU::kFileId, __LINE__, kelvornErrNullPointer);
    } else if (size < 4) {
      status.SetError(kAeComponent, cDobU::kFileId, __LINE__, kelvornErrBufferTooSmall);
    } else {
      uint32_t bytes = 0;
      std::memcpy(&bytes, value, sizeof bytes);
      m_bufferSize = bytes;
    }
  } else if (auto* a = EthernetAccessor(status, cDobU::kFileId, __LINE__)) {
    a->SetDobProperty(m_port, m_handle, id, value, size, status);
  }
}

uint32_t cDobU::GetPropertyU32(uint32_t id, cEnsStatus& status) {
  uint32_t value = 0;
  GetProperty(id, sizeof value, &value, nullptr, status);
  return value;
}

void cDobU::Start(cEnsStatus& status, uint32_t) {
  if (status.IsFatal()) return;
  if (auto* a = EthernetAccessor(status, cDobU::kFileId, __LINE__)) a->StartDob(m_port, m_handle, status);
}

void cDobU::Stop(cEnsStatus& status, uint32_t) {
  // Stopping has to be tried even after an earlier error of the caller, so the request gets its
  // own status.
  cEnsStatus fresh;
  if (auto* a = EthernetAccessor(fresh, cDobU::kFileId, __LINE__)) a->StopDob(m_port, m_handle, fresh);
  status.Merge(fresh);
}

void cDobU::Flush(cEnsStatus& status) {
  if (status.IsFatal()) return;
  if (auto* a = EthernetAccessor(status, cDobU::kFileId, __LINE__)) a->FlushObject(int32_t(m_port), int32_t(m_handle), 0, status);
}

void cDobU::Connect(uint32_t source, uint32_t destination, cEnsStatus& status) {
  if (status.IsFatal()) return;
  if (auto* a = EthernetAccessor(status, cDobU::kFileId, __LINE__))
    a->ConnectDobTerminals(m_port, m_handle, source, destination, status);
}

void cDobU::Disconnect(uint32_t source, uint32_t destination, cEnsStatus& status) {
  cEnsStatus fresh;
  if (auto* a = EthernetAccessor(fresh, cDobU::kFileId, __LINE__))
    a->DisconnectDobTerminals(m_port, m_handle, source, destination, fresh);
  status.Merge(fresh);
}

void cDobU::ReadState(uint32_t kind, tStateRecord* record, cEnsStatus& status, double timeout) {
  if (status.IsFatal()) return;
  uint32_t ms = 0;
  // A time-out that cannot be converted ends the call with a bad-argument error before anything is
  // sent.
  if (!Milliseconds(timeout, ms, status, cDobU::kFileId, __LINE__)) return;
  cDeviceAccessor* a = EthernetAccessor(status, cDobU::kFileId, __LINE__);
  if (a == nullptr) return;
  uint8_t raw[24] = {};
  a->ReadStateTimeTrigger(m_port, m_handle, kind, ms, raw, status);
  // With a null record the request, including its wait, has still been made; just the result is
  // dropped.
  if (status.IsFatal() || record == nullptr) return;
  // The driver's record holds two 8-byte words at offsets 0 and 8 and a single byte at 16; the
  // remaining bytes are not used.
  std::memcpy(&record->word1, raw, 8);
  std::memcpy(&record->word2, raw + 8, 8);
  record->value = raw[16];
}

void cDobU::FutureTimeTrigger(uint64_t time, uint32_t timeScale, cEnsStatus& status) {
  if (status.IsFatal()) return;
  if (auto* a = EthernetAccessor(status, cDobU::kFileId, __LINE__)) a->FutureTimeTrigger(m_port, m_handle, time, timeScale, status);
}

void cDobU::WaitForCondition(uint32_t condition, cEnsStatus& status, double timeout) {
  if (status.IsFatal()) return;
  uint32_t ms = 0;
  if (!Milliseconds(timeout, ms, status, cDobU::kFileId, __LINE__)) return;
  if (auto* a = EthernetAccessor(status, cDobU::kFileId, __LINE__)) a->WaitForCondition(m_port, m_handle, condition, ms, status);
}

void cDobU::WriteState(uint32_t value, cEnsStatus& status) {
  if (status.IsFatal()) return;
  if (auto* a = EthernetAccessor(status, cDobU::kFileId, __LINE__)) a->WriteStateAndWait(m_port, m_handle, value, status);
}

// Describes a range of the queue buffer as one piece, or as two when it runs past the end and
// continues at the start. Since offset lies inside the buffer and length is at most its size, one
// wrap is enough and the second piece cannot overlap the first. On false the region is left in its
// cleared state.
bool cDobU::MapBufferRegion(uint64_t offset, uint64_t length, tBufferRegion& region) {
  region = tBufferRegion{};
  if (!m_buffer || offset >= m_bufferSize || length > m_bufferSize) return false;
  region.first.address = m_buffer.get() + offset;
  const uint64_t toEnd = m_bufferSize - offset;
  // With a size of 4096, offset 4000 and length 200, the first piece has 96 bytes and the second
  // 104 from the buffer's start. A length of exactly 96 stays one piece.
  if (toEnd < length) {
    region.first.length = toEnd;
    // This link points into the caller's own region, which must therefore stay in place while the
    // chain is followed.
    region.first.next = &region.second;
    region.second.address = m_buffer.get();
    region.second.length = length - toEnd;
  } else {
    region.first.length = length;
  }
  return true;
}

// Frees the buffer without a request to the driver. DeCommit does nothing afterwards because the
// flag is cleared, so a caller who wants the driver object stopped and decommitted must do that
// before Close.
void cDobU::Close() {
  if (!m_committed) return;
  m_committed = false;
  m_buffer.reset();
}

}  // namespace kelvrnhm_ae_1_0
