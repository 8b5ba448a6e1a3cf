// A device-I/O backend exported the way the simulator library exports its
// own: every ioctl answers with the marker kModuleMarker in bytes returned.
#include <cerrno>

#include "foundation/kelapal/deviceio/kelDeviceIo.h"
#include "hwmanager/core/apal/tIoctlArgument.h"

namespace {

constexpr unsigned kModuleMarker = 0x5EA1;

class tModuleBackend : public nKELAPAL000::iDeviceIoBackend {
 public:
  int Open(const char*, int) override { return 7; }
  int Close(int) override { return 0; }
  int Ioctl(int, unsigned long, void* arg) override {
    static_cast<nKELAPAL000::tIoctlArgument*>(arg)->bytesReturned = kModuleMarker;
    return 0;
  }
  long Read(int, void*, unsigned long) override { return 0; }
  long Write(int, const void*, unsigned long n) override { return static_cast<long>(n); }
  void* Mmap(void*, unsigned long, int, int, int, long) override {
    errno = ENODEV;
    return reinterpret_cast<void*>(-1);
  }
  int Munmap(void*, unsigned long) override { return 0; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) nKELAPAL000::iDeviceIoBackend* kelsim_GetDeviceIoBackend() {
  static tModuleBackend backend;
  return &backend;
}
