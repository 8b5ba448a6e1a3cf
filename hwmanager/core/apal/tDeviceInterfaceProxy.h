#pragma once
// Base of every device proxy: owns the open device node and offers open,
// close, ioctl, read, write and mmap on it. All node calls go through the
// device-I/O seam.
#include <cstdint>

#include "foundation/kelapal/quarks/tStatus.h"
#include "hwmanager/core/apal/tMappingRecord.h"

namespace nKELAPAL000 {

// Opening a device proxy through its interface.
class iInterfaceProxy {
 public:
  virtual ~iInterfaceProxy() = default;
  virtual void openInterface(const char* path, tStatus& status) = 0;
};

class tDeviceInterfaceProxy {
 public:
  tDeviceInterfaceProxy() = default;
  virtual ~tDeviceInterfaceProxy();
  tDeviceInterfaceProxy(const tDeviceInterfaceProxy&) = delete;
  tDeviceInterfaceProxy& operator=(const tDeviceInterfaceProxy&) = delete;

  // Result of the close call when the node was open, else 0.
  virtual int close();
  // Bytes returned by the driver (0 when `status` held an error or the call failed).
  virtual uint32_t ioctl(uint32_t request, const void* input, uint32_t inputSize, void* output,
                         uint32_t outputSize, tStatus& status);
  virtual long read(void* buffer, uint64_t size, tStatus& status);
  virtual long write(const void* data, uint64_t size, tStatus& status);
  // Maps `length` bytes at (pageIndex & 0xFFFF) times the page size.
  virtual void* map(uint32_t pageIndex, uint64_t length, uint32_t writable, tMappingRecord& mapping,
                    tStatus& status);
  virtual void unmap(tMappingRecord& mapping);
  virtual bool isOpen() const;
  virtual void openThroughInterface(const char* path, tStatus& status);
  // Opens the node read-write; the path may lie under the simulated root.
  virtual void open(const char* path, tStatus& status);

  int descriptor() const { return m_fd; }

 private:
  int m_fd = -1;
};

}  // namespace nKELAPAL000
