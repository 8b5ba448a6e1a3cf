// Starts one port through the hardware manager in a process of its own, as
// a second program using the same board would:
//   kel_hwm_port_starter <protocol> <logical number> <image folder> <start file> <hold ms>
// waits until the start file exists, acquires the port, holds it, releases
// it and prints the status code. Exit code 0 when the port was acquired.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelEnsIF.h"

namespace {

struct tDescriptor {
  int32_t protocol;
  int32_t logicalNumber;
  int32_t firmwareConfigId;
  int32_t reserved;
  const char* imageFolder;
  const char* modulePath;
  uint8_t rescan;
  uint8_t padding[7];
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s protocol number folder startfile holdms\n", argv[0]);
    return 2;
  }
  void* module = dlopen("libkelvrnhm.so.1", RTLD_NOW | RTLD_GLOBAL);
  if (module == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  auto acquire = reinterpret_cast<tEnsAcquireInterfaceFn>(dlsym(module, "KELVORN_EnsAcquireHwmInterface"));
  auto release = reinterpret_cast<tEnsReleaseInterfaceFn>(dlsym(module, "KELVORN_EnsReleaseHwmInterface"));
  if (acquire == nullptr || release == nullptr) return 2;
  for (int waited = 0; access(argv[4], F_OK) != 0; ++waited) {
    if (waited > 20000) return 3;
    usleep(500);
  }
  tDescriptor descriptor{};
  descriptor.protocol = std::atoi(argv[1]);
  descriptor.logicalNumber = std::atoi(argv[2]);
  descriptor.firmwareConfigId = 1;
  descriptor.imageFolder = argv[3];
  descriptor.modulePath = "libkelvrnhc.so.2";
  descriptor.rescan = 1;
  void* port = nullptr;
  cEnsStatus status;
  acquire(8, sizeof descriptor, &descriptor, &port, &status);
  std::printf("status 0x%08X\n", static_cast<uint32_t>(status.GetCode()));
  if (port == nullptr) return 1;
  usleep(static_cast<useconds_t>(std::atoi(argv[5])) * 1000);
  cEnsStatus releaseStatus;
  release(port, &releaseStatus);
  return releaseStatus.IsFatal() ? 1 : 0;
}
