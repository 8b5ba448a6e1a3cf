#include "api/session/SessionOwners.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <unordered_set>

namespace nVORNAPI120 {

namespace {

struct tOwners {
    std::mutex mutex;
    std::unordered_set<uint32_t> own;  // created here, not closed
    std::atomic<bool> forked{false};   // this process is a fork's child
};

// Made when the library loads, never destroyed (a fork or a call may come
// while the process ends): no first call sets it up, so no fork can find a
// setup half done.
tOwners* const g_owners = new tOwners;

tOwners& Owners() { return *g_owners; }

// Around a fork the table is locked, so the child's copy is whole; the
// child then owns none of the sessions, those another thread was creating
// at the fork included.
void LockForFork() { Owners().mutex.lock(); }
void UnlockInParent() { Owners().mutex.unlock(); }
void TakeOverInChild() {
    tOwners& owners = Owners();
    owners.own.clear();
    owners.forked.store(true, std::memory_order_relaxed);
    owners.mutex.unlock();
}

// Registered after the table is made.
[[maybe_unused]] const bool g_forkHandled = ::pthread_atfork(LockForFork, UnlockInParent, TakeOverInChild) == 0;

}  // namespace

void NoteSessionCreated(uint32_t reference) noexcept {
    tOwners& owners = Owners();
    const std::lock_guard<std::mutex> lock(owners.mutex);
    try {
        owners.own.insert(reference);
    } catch (...) {
        // Without memory the session stays unnoted: in a forked process its
        // calls are then refused.
    }
}

void NoteSessionClosed(uint32_t reference) noexcept {
    tOwners& owners = Owners();
    const std::lock_guard<std::mutex> lock(owners.mutex);
    owners.own.erase(reference);
}

bool IsInheritedSession(uint32_t reference) noexcept {
    tOwners& owners = Owners();
    if (!owners.forked.load(std::memory_order_relaxed)) return false;
    const std::lock_guard<std::mutex> lock(owners.mutex);
    return owners.own.count(reference) == 0;
}

}  // namespace nVORNAPI120
