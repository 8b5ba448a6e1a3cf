/*
 * Recognises one kind of board by its bus IDs and answers part of its requests without the driver.
 * Open comes first: it opens the node, asks the driver for the number of ports and gives the table
 * one byte per port. SetProperty and GetProperty serve a few ids from that table or from fixed
 * values and pass the rest to `m_node`. The table is shared between calls under `m_tableMutex`.
 * Several other requests end in NotAvailable.
 */
#include "hwmanager/ae/proxy/tInterfaceProxy_q512.h"

#include <cstring>
#include <limits>
#include <new>

#include "foundation/kelapal/quarks/tStatusExchange.h"
#include "foundation/status/kelerrStatus.h"
#include "hwmanager/ae/proxy/tAeRequestRecords.h"
#include "hwmanager/core/apal/tDeviceInterfaceIterator.h"
#include "kelvornStatus.h"

namespace kelvrnhm_ae_1_0 {

using namespace requests;

namespace {

constexpr const char* kSourceFile = __FILE__;

// Throws instead of returning a status, so a property that cannot be read does not pass for an ID
// of 0.
uint32_t ReadBusWord(nKELAPAL000::tDeviceInterfaceIterator& entry, const char* name) {
  uint32_t value = 0;
  nKELAPAL000::tStatus platform;
  entry.getBusProperty(name, &value, sizeof value, nullptr, platform);
  if (platform.IsFatal()) {
    kelerr::Status status;
    nKELAPAL000::CopyApalStatusToKelerr(platform, status);
    throw kelerr::Exception(std::move(status));
  }
  return value;
}

// The first error stays; a warning is overwritten. tDriverStatus::Set cuts the 24-character name
// of this source file to "tInterfaceProxy_q512.cp".
void Record(tDriverStatus& status, int32_t code, uint32_t line) {
  if (!status.IsFatal()) status.Set(code, line, kSourceFile);
}

}  // namespace

// Both IDs are read before either is compared, so an unreadable subsystem ID throws even for
// another device.
bool IsQ512Board(nKELAPAL000::tDeviceInterfaceIterator& entry) {
  const uint32_t deviceId = ReadBusWord(entry, "pciDeviceID");
  const uint32_t subsystemId = ReadBusWord(entry, "pciSubsystemID");
  return deviceId == 0xC4C4 && (subsystemId == 0xC4C4 || subsystemId == 0x7A79);
}

void tInterfaceProxy_q512::Open(const char* path, nKELAPAL000::tStatus& status) {
  m_node.open(path, status);
  if (status.IsFatal()) return;
  uint32_t portCount = 0;
  // Asks for a property of the whole device (kNone for port and handle); the driver writes the
  // answer to `portCount` through the address.
  tPropertyIn in{kNone, kNone, 0x00120004, reinterpret_cast<uintptr_t>(&portCount), sizeof portCount, {}};
  tGetPropertyOut out{};
  nKELAPAL000::tStatus platform;
  m_node.ioctl(kGetProperty, &in, sizeof in, &out, sizeof out, platform);
  tDriverStatus driver = out.status;
  if (platform.IsFatal()) {
    driver.Clear();
    MergePlatformStatus(driver, platform);
    portCount = 0;
  }
  if (driver.code != 0) status.SetCode(driver.code, kComponent, driver.file, driver.line);
  if (status.IsFatal()) return;
  Resize(portCount, status);
}

// Shrinking drops the last ports, growing adds ports with byte 0; the remaining entries keep their
// values.
void tInterfaceProxy_q512::Resize(size_t length, nKELAPAL000::tStatus& status) {
  std::lock_guard lock(m_tableMutex);
  if (length <= m_table.size()) {
    m_table.resize(length);
    return;
  }
  try {
    if (length > m_table.capacity()) {
      // Grows by half, at least to 8: at capacity 8, length 9 reserves 12 and length 20 reserves
      // 20. After this the resize below needs no allocation.
      const size_t grown = std::max<size_t>(8, m_table.capacity() + m_table.capacity() / 2);
      m_table.reserve(std::max(length, grown));
    }
    m_table.resize(length, 0);
  } catch (const std::exception&) {  // length_error or bad_alloc: the table stays as it was
    status.SetCode(kelapalerr_memoryFull, kComponent, kSourceFile, __LINE__);
  }
}

size_t tInterfaceProxy_q512::PortTableLength() const {
  std::lock_guard lock(m_tableMutex);
  return m_table.size();
}

// Handles two ids locally, where `handle` plays no part; kQ512PropertyFive is not one of them and
// goes to `m_node`.
void tInterfaceProxy_q512::SetProperty(uint32_t port, uint32_t handle, uint32_t id, const void* value,
                                       uint32_t size, tDriverStatus& status) {
  if (status.IsFatal()) return;
  if (id != kQ512PropertyZero && id != kQ512PropertyPortByte) {
    m_node.SetProperty(port, handle, id, value, size, status);
    return;
  }
  // Taken after the forwarding branch, so a forwarded request does not hold the table lock.
  std::lock_guard lock(m_tableMutex);
  if (port >= m_table.size()) return Record(status, kelvornErrBadArgument, __LINE__);
  if (value == nullptr) return Record(status, kelvornErrNullPointer, __LINE__);
  if (id == kQ512PropertyZero) {
    if (size < 4) return Record(status, kelvornErrBufferTooSmall, __LINE__);
    uint32_t word = 0;
    std::memcpy(&word, value, sizeof word);
    if (word != 0) Record(status, kelvornErrBadArgument, __LINE__);
    return;
  }
  if (size == 0) return Record(status, kelvornErrBufferTooSmall, __LINE__);
  m_table[port] = *static_cast<const uint8_t*>(value);
}

// Three ids are answered here: the stored port byte and two fixed words, 5 and 0. A null buffer
// asks for the size alone, which comes back in `bytesWritten` as 1 or 4.
void tInterfaceProxy_q512::GetProperty(uint32_t port, uint32_t handle, uint32_t id, void* buffer, uint32_t size,
                                       int32_t& bytesWritten, tDriverStatus& status) {
  if (status.IsFatal()) return;
  if (id != kQ512PropertyZero && id != kQ512PropertyFive && id != kQ512PropertyPortByte) {
    m_node.GetProperty(port, handle, id, buffer, size, bytesWritten, status);
    return;
  }
  std::lock_guard lock(m_tableMutex);
  const bool known = port < m_table.size();
  if (id == kQ512PropertyPortByte) {
    if (!known) return Record(status, kelvornErrBadArgument, __LINE__);
    if (buffer != nullptr) {
      if (size == 0) Record(status, kelvornErrBufferTooSmall, __LINE__);
      else *static_cast<uint8_t*>(buffer) = m_table[port];
    }
    bytesWritten = 1;
    return;
  }
  // No return here: the size is still reported below, and the error keeps the buffer unwritten.
  if (!known) Record(status, kelvornErrBadArgument, __LINE__);
  if (buffer != nullptr) {
    if (size < 4) {
      Record(status, kelvornErrBufferTooSmall, __LINE__);
    } else if (!status.IsFatal()) {
      const uint32_t word = id == kQ512PropertyFive ? 5 : 0;
      std::memcpy(buffer, &word, sizeof word);
    }
  }
  bytesWritten = 4;
}

// Nothing is sent to the board. The caller passes its own __LINE__, so the status shows which
// request was refused.
void tInterfaceProxy_q512::NotAvailable(uint32_t line, tDriverStatus& status) {
  if (status.IsFatal()) return;
  status.Set(kelapalerr_notSupported, line, kSourceFile);
}

void tInterfaceProxy_q512::Request0B(uint64_t, uint32_t, tDriverStatus& status) { NotAvailable(__LINE__, status); }
void tInterfaceProxy_q512::ConnectTerminals(uint32_t, uint32_t, uint32_t, uint32_t, tDriverStatus& status) {
  NotAvailable(__LINE__, status);
}
void tInterfaceProxy_q512::DisconnectTerminals(uint32_t, uint32_t, uint32_t, uint32_t, tDriverStatus& status) {
  NotAvailable(__LINE__, status);
}
void tInterfaceProxy_q512::BeginSelfTest(tDriverStatus& status) { NotAvailable(__LINE__, status); }
void tInterfaceProxy_q512::ResetDevice(tDriverStatus& status) { NotAvailable(__LINE__, status); }
void tInterfaceProxy_q512::WriteState(uint32_t, uint32_t, uint32_t, tDriverStatus& status) {
  NotAvailable(__LINE__, status);
}

}  // namespace kelvrnhm_ae_1_0
