// The kit's global lock. It is lwIP's core lock too: recursive for the
// thread that holds it, and released in full while that thread waits inside
// lwIP, so a socket call made under os_critical cannot stall the stack.
// Neither under the lock nor in a wait of lwIP is a thread cancelled: lwIP's
// state, its semaphores and the socket's holds stay whole, and the
// cancellation acts once the kit call returned.
// Also lwIP's protection lock for its short critical regions (socket
// reference counts, select lists): a recursive mutex.
#include "simulation/fusionkit/KitInternal.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "foundation/host/CallCancellation.h"

extern "C" {
#include "lwip/sys.h"

// Debian's port functions, renamed when sys_arch.c is compiled.
u32_t lwip_port_sem_wait(sys_sem_t* sem, u32_t timeout);
u32_t lwip_port_mbox_fetch(sys_mbox_t* mbox, void** msg, u32_t timeout);
}

namespace {

pthread_mutex_t gKitMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t gProtectMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// How often the calling thread holds the lock (0: not at all).
thread_local int tDepth = 0;
// The thread's cancellation state before it took the lock.
thread_local int tCancelState = PTHREAD_CANCEL_ENABLE;

// The calling thread's semaphore for netconn calls, freed when it ends.
struct ThreadSem {
  sys_sem_t sem{};
  bool valid = false;
  ~ThreadSem() {
    if (valid) {
      sys_sem_free(&sem);
    }
  }
};
thread_local ThreadSem tThreadSem;

// Threads blocked on the lock, and how often one of them got it.
std::atomic<int> gWaiters{0};
std::mutex gTurnMutex;
std::condition_variable gTurnTaken;
uint64_t gWaitedTurns = 0;  // under gTurnMutex
constexpr auto kLongestGiveWay = std::chrono::seconds(1);

// Whether the calling thread gives way (GivesWayToWaiters), and the turn
// count when it last let the lock go with threads waiting (or none owed).
thread_local bool tGivesWay = false;
thread_local bool tOwesTurn = false;
thread_local uint64_t tOwedAfter = 0;

void TakeKitMutex() {
  if (tOwesTurn) {
    tOwesTurn = false;
    std::unique_lock turns(gTurnMutex);
    gTurnTaken.wait_for(turns, kLongestGiveWay,
                        [] { return gWaitedTurns != tOwedAfter || gWaiters.load() == 0; });
  }
  if (pthread_mutex_trylock(&gKitMutex) == 0) {
    return;
  }
  gWaiters.fetch_add(1);
  pthread_mutex_lock(&gKitMutex);
  gWaiters.fetch_sub(1);
  {
    const std::lock_guard turns(gTurnMutex);
    ++gWaitedTurns;
  }
  gTurnTaken.notify_all();
}

void LetKitMutexGo() {
  if (tGivesWay && gWaiters.load() > 0) {
    const std::lock_guard turns(gTurnMutex);
    tOwesTurn = true;
    tOwedAfter = gWaitedTurns;
  }
  pthread_mutex_unlock(&gKitMutex);
}

}  // namespace

namespace fusionkit {

bool HoldsKitLock() { return tDepth > 0; }

void GivesWayToWaiters() { tGivesWay = true; }

int ReleaseForWait() {
  const int depth = tDepth;
  if (depth > 0) {
    tDepth = 0;
    LetKitMutexGo();
  }
  return depth;
}

void ReacquireAfterWait(int depth) {
  if (depth > 0) {
    TakeKitMutex();
    tDepth = depth;
  }
}

}  // namespace fusionkit

extern "C" {

int os_critical(void) {
  if (tDepth > 0) {
    ++tDepth;
    return 1;
  }
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &tCancelState);
  TakeKitMutex();
  tDepth = 1;
  return 0;
}

void os_normal(int state) {
  (void)state;  // the depth count already knows whether the lock stays held
  if (tDepth == 0) {
    return;
  }
  if (--tDepth == 0) {
    LetKitMutexGo();
    pthread_setcancelstate(tCancelState, nullptr);
  }
}

void fusionkit_core_lock(void) { (void)os_critical(); }

void fusionkit_core_unlock(void) { os_normal(0); }

void fusionkit_assert_core_locked(const char* file, int line) {
  if (tDepth == 0) {
    FusionDiagnosticPrint(file, line, "lwIP core used without the kit lock\n");
    std::abort();
  }
}

void* fusionkit_thread_sem(void) {
  if (!tThreadSem.valid) {
    if (sys_sem_new(&tThreadSem.sem, 0) != ERR_OK) {
      return nullptr;
    }
    tThreadSem.valid = true;
  }
  return &tThreadSem.sem;
}

sys_prot_t sys_arch_protect(void) {
  pthread_mutex_lock(&gProtectMutex);
  return 0;
}

void sys_arch_unprotect(sys_prot_t level) {
  (void)level;  // the mutex counts its own depth
  pthread_mutex_unlock(&gProtectMutex);
}

u32_t sys_arch_sem_wait(sys_sem_t* sem, u32_t timeout) {
  const tCallCancellation completesFirst;
  const int depth = fusionkit::ReleaseForWait();
  const u32_t result = lwip_port_sem_wait(sem, timeout);
  fusionkit::ReacquireAfterWait(depth);
  return result;
}

u32_t sys_arch_mbox_fetch(sys_mbox_t* mbox, void** msg, u32_t timeout) {
  const tCallCancellation completesFirst;
  const int depth = fusionkit::ReleaseForWait();
  const u32_t result = lwip_port_mbox_fetch(mbox, msg, timeout);
  fusionkit::ReacquireAfterWait(depth);
  return result;
}

}  // extern "C"
