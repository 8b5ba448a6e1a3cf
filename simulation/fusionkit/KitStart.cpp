// Start of the kit (lwIP with its tcpip thread) and its clock.
#include "simulation/fusionkit/KitInternal.h"

#include <atomic>
#include <mutex>

extern "C" {
#include "lwip/sys.h"
#include "lwip/tcpip.h"
}

namespace fusionkit {
namespace {

std::atomic<StartMode> gStartMode{StartMode::kNone};
std::atomic<unsigned long> gTicks{0};

void InitDone(void* arg) { sys_sem_signal(static_cast<sys_sem_t*>(arg)); }

int StartStack(StartMode mode) {
  static std::mutex startMutex;
  std::lock_guard<std::mutex> guard(startMutex);
  if (gStartMode.load() != StartMode::kNone) {
    return FNS_EALREADY;
  }
  sys_sem_t done;
  if (sys_sem_new(&done, 0) != ERR_OK) {
    return FNS_ENOMEM;
  }
  tcpip_init(InitDone, &done);
  sys_sem_wait(&done);
  sys_sem_free(&done);
  gStartMode.store(mode);
  return 0;
}

}  // namespace

StartMode CurrentStartMode() { return gStartMode.load(); }

unsigned long ClockTicks() { return gTicks.load(); }

void CountTick() { gTicks.fetch_add(1); }

}  // namespace fusionkit

extern "C" {

int fnsInitStackV4(void) { return fusionkit::StartStack(fusionkit::StartMode::kIpv4); }

int fnsInitStackDualMode(void) { return fusionkit::StartStack(fusionkit::StartMode::kDual); }

// lwIP runs its own timers on its tcpip thread; the kit clock counts the
// 20 ms ticks under the global lock.
void t_clock(void) {
  fusionkit::KitLockGuard lock;
  fusionkit::CountTick();
}

}  // extern "C"
