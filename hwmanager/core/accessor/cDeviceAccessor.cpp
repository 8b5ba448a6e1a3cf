/*
 * Carries out device operations by passing them to one request proxy. Open waits for the device
 * node, opens the proxy and sets m_isOpen; after that a request first goes through CheckOpen,
 * which also stops it when the caller's status is already fatal. Object, event, queue and command
 * requests then run inside WithBusyRetry, while image, firmware, application, self-test and
 * mapping requests go to the proxy once. Results come back through the caller's buffers and
 * status, so a sequence of calls sharing one status sends nothing more after its first fatal
 * error.
 */
#include "hwmanager/core/accessor/cDeviceAccessor.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/kelapal/quarks/kelapalClock.h"
#include "foundation/sysroot/kelSysroot.h"
#include "hwmanager/core/hwmCodes.h"
#include "foundation/vbx/core/vbxSleep.h"

using kelvrnhm::kComponent;
using kelvrnhm::InternalError;
using kelvrnhm::kFileIdAccessor;

namespace {

// A property id with any of bits 24-27 set is not a 32-bit value.
bool IsPlainValueId(uint32_t propertyId) { return (propertyId & 0x0F000000u) == 0; }

}  // namespace

cDeviceAccessor::~cDeviceAccessor() {
  // The proxy itself is asked, not m_isOpen, so a proxy left open by an Open that did not set the
  // flag is closed too.
  if (m_proxy.isOpen()) m_proxy.close();
}

// Gives false in two cases: the device is not open, or the status passed in was already fatal. On
// an open device the second case records nothing new, so the first error is the one that reaches
// the caller. The line is the calling operation's, which lets the recorded error point there.
bool cDeviceAccessor::CheckOpen(cEnsStatus& status, uint32_t line) {
  if (!m_isOpen) status.SetError(kComponent, kFileIdAccessor, line, kelvornErrHwDeviceNotOpen);
  return !status.IsFatal();
}

// Only the busy code leads to a repeat; success and other errors return at once. Attempts 1 to 129
// follow each other without pause, and attempts 130 to 255 are each followed by a 1 ms sleep. With
// the sleep after attempt 256 that makes 127 sleeps, so a driver that stays busy holds the caller
// for at least about 127 ms.
template <typename Request>
void cDeviceAccessor::WithBusyRetry(cEnsStatus& status, Request request) {
  for (int attempt = 1;; ++attempt) {
    request();
    if (status.GetCode() != kelvrnhm::kDriverBusy) return;
    // The last busy answer is left in the status, so the caller gets it as the result.
    if (attempt == kBusyAttempts) {
      kel::vbx::SleepMilliseconds(1);
      return;
    }
    // Removes the old busy code; otherwise a successful repeat that writes nothing to the status
    // would still look busy.
    status.Clear();
    if (attempt > kBusyAttemptsWithoutSleep) kel::vbx::SleepMilliseconds(1);
  }
}

// A busy answer sends the whole creation again with the same handle and stateRow pointers, so what
// they hold counts only once the status comes back without an error.
void cDeviceAccessor::CreateObject(int32_t port, int32_t parentHandle, uint8_t mode, uint8_t objectType,
                                   uint8_t dataStreamType, uint8_t protocolType,
                                   const kelvrnpi::tMessageAddress* objectId, int32_t* handle, uint16_t* stateRow,
                                   cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  WithBusyRetry(status, [&] {
    m_proxy.CreateObject(port, parentHandle, mode, objectType, dataStreamType, protocolType, objectId, handle,
                         stateRow, status);
  });
}

// Not sent when the status is already fatal, so releasing an object after a failed step needs a
// separate status.
void cDeviceAccessor::CloseObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  WithBusyRetry(status, [&] { m_proxy.CloseObject(port, handle, mode, status); });
}

void cDeviceAccessor::CommitObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  WithBusyRetry(status, [&] { m_proxy.CommitObject(port, handle, mode, status); });
}

void cDeviceAccessor::DecommitObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  WithBusyRetry(status, [&] { m_proxy.WithdrawObject(port, handle, mode, status); });
}

void cDeviceAccessor::StartObject(int32_t port, int32_t handle, uint8_t flag, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  WithBusyRetry(status, [&] { m_proxy.StartObject(port, handle, flag, status); });
}

void cDeviceAccessor::StopObject(int32_t port, int32_t handle, uint8_t flag, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  WithBusyRetry(status, [&] { m_proxy.StopObject(port, handle, flag, status); });
}

void cDeviceAccessor::SetObjectProperty(int32_t port, int32_t handle, uint8_t flag, uint32_t propertyId,
                                        const void* value, uint32_t valueSize, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  // 512 bytes pass and 513 are refused, since the copy below holds 512. A null value is accepted
  // only with size 0.
  if (valueSize > kMaxObjectPropertySize || (value == nullptr && valueSize > 0)) {
    InternalError<kFileIdAccessor>(status, __LINE__);
    return;
  }
  // The proxy gets this zero-filled copy instead of the caller's memory, and with size 0 it still
  // gets a non-null pointer.
  unsigned char copy[kMaxObjectPropertySize] = {};
  if (valueSize > 0) std::memcpy(copy, value, valueSize);
  WithBusyRetry(status, [&] { m_proxy.SetObjectProperty(port, handle, flag, propertyId, copy, valueSize, status); });
}

void cDeviceAccessor::GetObjectProperty(int32_t port, int32_t handle, uint8_t mode, uint32_t propertyId,
                                        void* buffer, uint32_t bufferSize, uint32_t* /*size*/, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  WithBusyRetry(status,
                [&] { m_proxy.GetObjectProperty(port, handle, mode, propertyId, buffer, bufferSize, status); });
}

void cDeviceAccessor::ControlInterface(int32_t port, int32_t handle, uint8_t value, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  WithBusyRetry(status, [&] { m_proxy.ControlInterface(port, handle, value, status); });
}

void cDeviceAccessor::ReadQueue(int32_t port, int32_t handle, uint32_t frameLimit, void* buffer,
                                uint32_t bufferSize, uint32_t* frames, uint32_t* bytes, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  // The proxy's argument order differs: the frame limit comes after the buffer size, and bytes
  // come before frames. Each pair shares one type, so the compiler would not notice a swap.
  WithBusyRetry(status,
                [&] { m_proxy.ReadQueue(port, handle, buffer, bufferSize, frameLimit, bytes, frames, status); });
}

void cDeviceAccessor::WriteObject(int32_t port, int32_t handle, const void* data, uint32_t dataSize,
                                  cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  WithBusyRetry(status, [&] { m_proxy.WriteObject(port, handle, data, dataSize, status); });
}

void cDeviceAccessor::FlushObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  WithBusyRetry(status, [&] { m_proxy.FlushObject(port, handle, mode, status); });
}

void cDeviceAccessor::SendCommand(int32_t port, int32_t handle, uint8_t flags, uint32_t serviceCode,
                                  const void* request, uint32_t requestSize, void* response, uint32_t responseSize,
                                  cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  // The proxy takes the code as one byte; without this check 256 would be narrowed to 0 and a
  // different service requested.
  if (serviceCode >= 256) {
    InternalError<kFileIdAccessor>(status, __LINE__);
    return;
  }
  WithBusyRetry(status, [&] {
    m_proxy.SendCommand(port, handle, flags, static_cast<uint8_t>(serviceCode), request, requestSize, response,
                        responseSize, status);
  });
}

void cDeviceAccessor::CreateEvent(int32_t port, int32_t handle, uint8_t eventMode, uint16_t eventType,
                                  uint8_t eventFlags, const void* data, uint32_t dataSize, uint16_t* waitRef,
                                  cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  WithBusyRetry(status, [&] {
    m_proxy.CreateEvent(port, handle, eventMode, eventType, eventFlags, data, dataSize, waitRef, status);
  });
}

void cDeviceAccessor::WaitEvent(int32_t port, uint32_t /*ignored1*/, uint32_t /*ignored2*/, uint16_t waitRef,
                                uint32_t timeout, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  // Each retry passes the full timeout again; time spent in earlier attempts is not taken off.
  WithBusyRetry(status, [&] { m_proxy.WaitEvent(port, waitRef, timeout, status); });
}

void cDeviceAccessor::AbortWait(int32_t port, uint16_t waitRef, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  WithBusyRetry(status, [&] { m_proxy.AbortWait(port, waitRef, status); });
}

void cDeviceAccessor::DeleteEvent(int32_t port, int32_t handle, uint8_t mode, uint16_t waitRef,
                                  cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  WithBusyRetry(status, [&] { m_proxy.DeleteEvent(port, handle, mode, waitRef, status); });
}

void cDeviceAccessor::ConnectTerminals(int32_t port, int32_t handle, uint8_t mode, uint32_t source,
                                       uint32_t destination, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  WithBusyRetry(status, [&] { m_proxy.ConnectTerminals(port, handle, mode, source, destination, status); });
}

void cDeviceAccessor::DisconnectTerminals(int32_t port, int32_t handle, uint8_t mode, uint32_t source,
                                          uint32_t destination, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  WithBusyRetry(status, [&] { m_proxy.DisconnectTerminals(port, handle, mode, source, destination, status); });
}

// The wait for the node comes before the m_isOpen test, so calling Open on an open device checks
// the node again. If the node has gone, the error is recorded while the flag and the proxy stay as
// they are; if it is there, the call returns without opening anew.
void cDeviceAccessor::Open(const char* devicePath, cEnsStatus& status) {
  if (status.IsFatal()) return;
  if (devicePath == nullptr) {
    InternalError<kFileIdAccessor>(status, __LINE__);
    return;
  }
  const std::string path = kelsysroot::Resolve(devicePath);
  const uint64_t start = nKELAPAL000::GetMonotonicNanoseconds() / 1000000u;
  // The node is tested before the clock, so one that is already present costs no sleep. Whole
  // milliseconds are compared with a strict test: with a start of 5000, a reading of 6000 still
  // waits and 6001 gives up.
  while (::access(path.c_str(), F_OK) != 0) {
    if (nKELAPAL000::GetMonotonicNanoseconds() / 1000000u - start > static_cast<uint64_t>(kNodeWaitMilliseconds)) {
      // The board's node is gone (taken out, or removed under this process).
      status.SetError(kComponent, kFileIdAccessor, __LINE__, kelvornErrHwDeviceNotOpen);
      return;
    }
    kel::vbx::SleepMilliseconds(1);
  }
  if (m_isOpen) return;
  bool opened = false;
  {
    // The inner scope ends the link before the caller's status is tested below, while the platform
    // status has to be read as long as the link exists.
    cApalEnsStatusLink link(status, kComponent, kFileIdAccessor, __LINE__);
    m_proxy.open(path.c_str(), link.GetApalStatus());
    opened = !link.GetApalStatus().IsFatal();
  }
  // Both results must be good; otherwise the flag stays false and later requests are refused as
  // not open.
  if (opened && !status.IsFatal()) m_isOpen = true;
}

void cDeviceAccessor::Close() {
  // A second call does nothing.
  if (!m_isOpen) return;
  m_isOpen = false;
  m_proxy.close();
}

// Handles properties of one 32-bit word. A null buffer or one below 4 bytes makes this a size
// query: size gets 4, nothing is sent and no error is recorded. In a larger buffer, say 8 bytes,
// only the first 4 are replaced.
void cDeviceAccessor::GetPortProperty(int32_t port, uint32_t propertyId, void* buffer, uint32_t bufferSize,
                                      uint32_t* size, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  if (size != nullptr) *size = 4;
  if (!IsPlainValueId(propertyId)) {
    InternalError<kFileIdAccessor>(status, __LINE__);
    return;
  }
  if (buffer == nullptr || bufferSize < 4) return;
  uint32_t value = 0;
  std::memcpy(&value, buffer, sizeof value);  // unchanged when the request fails
  WithBusyRetry(status, [&] { m_proxy.GetPortProperty(port, propertyId, &value, status); });
  std::memcpy(buffer, &value, sizeof value);
}

// Refused even on an open device; nothing reaches the proxy.
void cDeviceAccessor::SetPortProperty(int32_t /*port*/, uint32_t /*propertyId*/, const void* /*value*/,
                                      uint32_t /*valueSize*/, cEnsStatus& status) {
  InternalError<kFileIdAccessor>(status, __LINE__);
}

void cDeviceAccessor::GetTimeStamp(int32_t port, uint64_t* timeStamp, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  WithBusyRetry(status, [&] { m_proxy.GetTimeStamp(port, timeStamp, status); });
}

void cDeviceAccessor::GetDeviceProperty(uint32_t propertyId, void* buffer, uint32_t bufferSize, uint32_t* size,
                                        cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  if (size != nullptr) *size = 4;
  // 0x01000005 is refused because bit 24 is set, whereas 0x10000005 passes, since bits 28 to 31
  // are not looked at. By then size has already been set to 4.
  if (!IsPlainValueId(propertyId)) {
    InternalError<kFileIdAccessor>(status, __LINE__);
    return;
  }
  if (buffer == nullptr || bufferSize < 4) return;
  uint32_t value = 0;
  std::memcpy(&value, buffer, sizeof value);  // unchanged when the request fails
  WithBusyRetry(status, [&] { m_proxy.GetDeviceProperty(propertyId, &value, status); });
  std::memcpy(buffer, &value, sizeof value);
}

// Stricter than GetDeviceProperty: a null or short value is an internal error, not a quiet return.
// Of a longer value only the first 4 bytes are sent.
void cDeviceAccessor::SetDeviceProperty(uint32_t propertyId, const void* value, uint32_t valueSize,
                                        cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  if (!IsPlainValueId(propertyId) || value == nullptr || valueSize < 4) {
    InternalError<kFileIdAccessor>(status, __LINE__);
    return;
  }
  uint32_t word = 0;
  std::memcpy(&word, value, sizeof word);
  WithBusyRetry(status, [&] { m_proxy.SetDeviceProperty(propertyId, word, status); });
}

// Sent once: a busy answer goes straight back to the caller, as with the self-test and image
// requests below.
void cDeviceAccessor::LoadDeviceApplication(cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  m_proxy.DeviceApplication(status);
}

void cDeviceAccessor::UnloadDeviceApplication(cEnsStatus& status) { LoadDeviceApplication(status); }

void cDeviceAccessor::LedBlink(int32_t port, uint8_t on, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  m_proxy.LedBlink(port, on, status);
}

void cDeviceAccessor::BeginTest(cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  m_proxy.BeginTest(status);
}

void cDeviceAccessor::TestDevice(uint32_t* percentDone, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  m_proxy.TestProgress(percentDone, status);
}

void cDeviceAccessor::EndTest(cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  m_proxy.EndTest(status);
}

void cDeviceAccessor::ResetDevice(cEnsStatus& status) { InternalError<kFileIdAccessor>(status, __LINE__); }

// No record of a running download is kept here: sending begin, then the chunks, then end is up to
// the caller, and so is cutting the image to the chunkSize obtained here.
void cDeviceAccessor::BeginDeviceImage(uint32_t* chunkSize, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  m_proxy.BeginDeviceImage(chunkSize, status);
}

void cDeviceAccessor::WriteDeviceImageChunk(const void* data, uint32_t size, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  m_proxy.WriteDeviceImageChunk(data, size, status);
}

void cDeviceAccessor::EndDeviceImage(cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  m_proxy.EndDeviceImage(status);
}

void cDeviceAccessor::BeginPortFirmware(int32_t port, uint32_t firmwareConfigId, uint32_t imageSize,
                                        uint32_t* chunkSize, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  m_proxy.BeginPortFirmware(port, firmwareConfigId, imageSize, chunkSize, status);
}

void cDeviceAccessor::WritePortFirmwareChunk(int32_t port, const void* data, uint32_t size, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  m_proxy.WritePortFirmwareChunk(port, data, size, status);
}

void cDeviceAccessor::EndPortFirmware(int32_t port, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  m_proxy.EndPortFirmware(port, status);
}

// Returns null without asking the proxy when the device is not open or the status is already
// fatal. The mapping record belongs to the caller, who hands it to UnmapMemory later and so has to
// keep it as long as the mapping.
void* cDeviceAccessor::MapMemory(uint16_t pageIndex, uint64_t length, uint32_t writable,
                                 nKELAPAL000::tMappingRecord& mapping, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return nullptr;
  cApalEnsStatusLink link(status, kComponent, kFileIdAccessor, __LINE__);
  return m_proxy.map(pageIndex, length, writable, mapping, link.GetApalStatus());
}

// Nothing is unmapped once the device is closed or the status is fatal, so unmap before Close and
// with a status that carries no failure.
void cDeviceAccessor::UnmapMemory(nKELAPAL000::tMappingRecord& mapping, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  m_proxy.unmap(mapping);
}

void cDeviceAccessor::OpenPortApplication(int32_t port, uint32_t firmwareConfigId, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  m_proxy.OpenPortApplication(port, firmwareConfigId, status);
}

void cDeviceAccessor::ClosePortApplication(int32_t port, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  m_proxy.ClosePortApplication(port, status);
}

// Retried while busy, unlike the port application and port image requests around it.
void cDeviceAccessor::SetInterfaceValue(int32_t port, uint32_t value, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  WithBusyRetry(status, [&] { m_proxy.SetInterfaceValue(port, value, status); });
}

void cDeviceAccessor::BeginPortImage(int32_t port, uint32_t imageSize, uint32_t* chunkSize, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  m_proxy.BeginPortImage(port, imageSize, chunkSize, status);
}

void cDeviceAccessor::WritePortImageChunk(int32_t port, const void* data, uint32_t size, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  m_proxy.WritePortImageChunk(port, data, size, status);
}

void cDeviceAccessor::EndPortImage(int32_t port, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  m_proxy.EndPortImage(port, status);
}

void cDeviceAccessor::StopTimedLoop(int32_t port, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  m_proxy.StopTimedLoop(port, status);
}

// Codes, sizes and pointers reach the proxy as given; a busy answer sends the same action again
// with the same buffers.
void cDeviceAccessor::Action(uint32_t actionCode, const void* request, uint32_t requestSize, void* response,
                             uint32_t responseSize, uint32_t* bytesReturned, cEnsStatus& status) {
  if (!CheckOpen(status, __LINE__)) return;
  WithBusyRetry(status, [&] {
    m_proxy.Action(actionCode, request, requestSize, response, responseSize, bytesReturned, status);
  });
}
