/*
 * Wraps one device node: open stores a descriptor, the transfer and mapping calls use it, and
 * close or the destructor gives it up. A descriptor of -1 means closed. ioctl, read, write and map
 * do nothing when the status is already fatal, and otherwise pass the descriptor on without
 * testing isOpen, so open must have succeeded first. Their failures go through one helper that
 * turns errno into a status.
 */
#include "hwmanager/core/apal/tDeviceInterfaceProxy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "foundation/kelapal/deviceio/kelDeviceIo.h"
#include "foundation/sysroot/kelSysroot.h"
#include "hwmanager/core/apal/apalReport.h"
#include "hwmanager/core/apal/tIoctlArgument.h"
#include "kelvornStatus.h"

namespace nKELAPAL000 {

namespace {
constexpr const char kUnit[] = "tDeviceInterfaceProxy";

// The status of a failed call on the device: a device taken away under its
// open handle and a node the user may not open get statuses that say so.
void SetDeviceErrno(tStatus& status, int line) {
  // The last branch reads errno again inside HwmApalSetErrno, so nothing placed before it may
  // change errno.
  const int error = errno;
  if (error == ENODEV || error == ENXIO)
    HwmApalSetCode(status, kelvornErrHwDeviceNotOpen, kUnit, line);
  else if (error == EACCES || error == EPERM)
    HwmApalSetCode(status, kelvornErrDeviceAccessDenied, kUnit, line);
  else
    HwmApalSetErrno(status, kUnit, line);
}

}  // namespace

// Overrides in derived classes no longer apply during this destructor, so the call names this
// class's own close.
tDeviceInterfaceProxy::~tDeviceInterfaceProxy() { tDeviceInterfaceProxy::close(); }

void tDeviceInterfaceProxy::open(const char* path, tStatus& status) {
  if (status.IsFatal()) return;
  if (path == nullptr) {
    HwmApalSetCode(status, kelapalerr_invalidParameter, kUnit, __LINE__);
    return;
  }
  const std::string resolved = kelsysroot::Resolve(path);
  const int fd = DeviceOpen(resolved.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    SetDeviceErrno(status, __LINE__);
    return;
  }
  // The former node is closed after the new one has opened, so a failed open leaves the proxy on
  // the node it had.
  if (m_fd >= 0) DeviceClose(m_fd);
  m_fd = fd;
}

void tDeviceInterfaceProxy::openThroughInterface(const char* path, tStatus& status) { open(path, status); }

bool tDeviceInterfaceProxy::isOpen() const { return m_fd != -1; }

int tDeviceInterfaceProxy::close() {
  if (!isOpen()) return 0;
  const int rc = DeviceClose(m_fd);
  // Reset even when the close call failed, so a descriptor is never closed twice; a second close
  // returns 0.
  m_fd = -1;
  return rc;
}

uint32_t tDeviceInterfaceProxy::ioctl(uint32_t request, const void* input, uint32_t inputSize, void* output,
                                      uint32_t outputSize, tStatus& status) {
  // Zeroed, so the returned count is 0 unless the driver writes one.
  tIoctlArgument arg{};
  arg.inputAddress = reinterpret_cast<uintptr_t>(input);
  arg.outputAddress = reinterpret_cast<uintptr_t>(output);
  arg.inputSize = inputSize;
  arg.outputSize = outputSize;
  if (status.IsFatal()) return 0;
  if (DeviceIoctl(m_fd, request, &arg) == -1) SetDeviceErrno(status, __LINE__);
  return arg.bytesReturned;
}

long tDeviceInterfaceProxy::read(void* buffer, uint64_t size, tStatus& status) {
  if (status.IsFatal()) return 0;
  const long n = DeviceRead(m_fd, buffer, size);
  if (n == -1) SetDeviceErrno(status, __LINE__);
  return n;
}

long tDeviceInterfaceProxy::write(const void* data, uint64_t size, tStatus& status) {
  if (status.IsFatal()) return 0;
  const long n = DeviceWrite(m_fd, data, size);
  if (n == -1) SetDeviceErrno(status, __LINE__);
  return n;
}

void* tDeviceInterfaceProxy::map(uint32_t pageIndex, uint64_t length, uint32_t writable, tMappingRecord& mapping,
                                 tStatus& status) {
  // Cleared before the status test, so unmap ignores the record after a skipped or failed map. A
  // record that still holds a mapping must be unmapped first, or its address is lost.
  mapping.address = nullptr;
  if (status.IsFatal()) return nullptr;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // The upper 16 bits are dropped: index 0x10002 means page 2, which is offset 8192 with 4096-byte
  // pages.
  const long offset = static_cast<long>(pageIndex & 0xFFFFu) * pageSize;
  // Exactly 1 asks for write access; any other value, such as 2, maps read-only.
  const int prot = writable == 1 ? (PROT_READ | PROT_WRITE) : PROT_READ;
  void* p = DeviceMmap(nullptr, length, prot, MAP_SHARED, m_fd, offset);
  if (p == MAP_FAILED) {
    SetDeviceErrno(status, __LINE__);
    return nullptr;
  }
  mapping.address = p;
  mapping.length = length;
  return p;
}

void tDeviceInterfaceProxy::unmap(tMappingRecord& mapping) {
  if (mapping.address == nullptr) return;
  DeviceMunmap(mapping.address, mapping.length);
  // Makes a repeated unmap of the same record do nothing.
  mapping.address = nullptr;
}

}  // namespace nKELAPAL000
