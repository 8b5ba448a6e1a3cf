// Start of the kit (lwIP with its tcpip thread) and its clock.
#include "simulation/fusionkit/KitDevices.h"

#include <atomic>
#include <mutex>

extern "C" {
#include "lwip/priv/sockets_priv.h"
#include "lwip/sys.h"
#include "lwip/tcpip.h"
}

namespace fusionkit {
namespace {

std::atomic<StartMode> gStartMode{StartMode::kNone};
std::atomic<unsigned long> gTicks{0};

void InitDone(void* arg) { sys_sem_signal(static_cast<sys_sem_t*>(arg)); }

// Marks the socket slot after the kit's last descriptor as in use without a
// connection, so lwIP never allocates it (see lwipopts.h).
void ReserveLastSocketSlot() {
  lwip_sock* last = lwip_socket_dbg_get_socket(kMaxDescriptor + 1);
  SYS_ARCH_DECL_PROTECT(lev);
  SYS_ARCH_PROTECT(lev);
  last->fd_used = 1;
  SYS_ARCH_UNPROTECT(lev);
}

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
  {
    // lwIP sets itself up (loopback interface included) under its core lock.
    KitLockGuard lock;
    tcpip_init(InitDone, &done);
    ReserveLastSocketSlot();
  }
  sys_sem_wait(&done);
  sys_sem_free(&done);
  gStartMode.store(mode);
  return 0;
}

}  // namespace

StartMode CurrentStartMode() { return gStartMode.load(); }

bool DualMode() { return gStartMode.load() == StartMode::kDual; }

unsigned long ClockTicks() { return gTicks.load(); }

void CountTick() { gTicks.fetch_add(1); }

}  // namespace fusionkit

extern "C" {

int fnsInitStackV4(void) { return fusionkit::StartStack(fusionkit::StartMode::kIpv4); }

int fnsInitStackDualMode(void) { return fusionkit::StartStack(fusionkit::StartMode::kDual); }

// lwIP runs its own timers on its tcpip thread; the kit clock counts the
// 20 ms ticks under the global lock and delivers the interface events and
// auto-IPv4 addresses. A callback's exception leaves t_clock, lock released.
void t_clock(void) {
  fusionkit::KitLockGuard lock;
  fusionkit::CountTick();
  fusionkit::RefreshRecords();
  fusionkit::DeliverCallbacks();
}

}  // extern "C"
