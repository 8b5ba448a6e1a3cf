#include "api/session/SessionOwners.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <unordered_set>

namespace nVORNAPI120 {

namespace {

struct tOwners {
    std::mutex mutex;
    std::unordered_set<uint32_t> own;        // created here, not closed
    std::unordered_set<uint32_t> inherited;  // open in an ancestor at a fork
    std::atomic<bool> anyInherited{false};
};

tOwners& Owners();

// Around a fork the table is locked, so the child's copy is whole; the
// child then takes the sessions open at the fork as inherited.
void LockForFork() { Owners().mutex.lock(); }
void UnlockInParent() { Owners().mutex.unlock(); }
void TakeOverInChild() {
    tOwners& owners = Owners();
    if (owners.inherited.empty()) {
        owners.inherited.swap(owners.own);
    } else {
        owners.inherited.merge(owners.own);
        owners.own.clear();
    }
    owners.anyInherited.store(!owners.inherited.empty(), std::memory_order_relaxed);
    owners.mutex.unlock();
}

tOwners& Owners() {
    static tOwners* owners = [] {
        // Never destroyed: a fork or a call may come while the process ends.
        auto* made = new tOwners;
        ::pthread_atfork(LockForFork, UnlockInParent, TakeOverInChild);
        return made;
    }();
    return *owners;
}

}  // namespace

void NoteSessionCreated(uint32_t reference) noexcept {
    tOwners& owners = Owners();
    const std::lock_guard<std::mutex> lock(owners.mutex);
    // An inherited reference the process is handed anew names a session
    // that an ancestor closed (with a failed clear) before the fork.
    if (owners.inherited.erase(reference) != 0) {
        owners.anyInherited.store(!owners.inherited.empty(), std::memory_order_relaxed);
    }
    try {
        owners.own.insert(reference);
    } catch (...) {
        // Without memory the session stays unnoted: a child is not refused it.
    }
}

void NoteSessionClosed(uint32_t reference) noexcept {
    tOwners& owners = Owners();
    const std::lock_guard<std::mutex> lock(owners.mutex);
    owners.own.erase(reference);
}

bool IsInheritedSession(uint32_t reference) noexcept {
    tOwners& owners = Owners();
    if (!owners.anyInherited.load(std::memory_order_relaxed)) return false;
    const std::lock_guard<std::mutex> lock(owners.mutex);
    return owners.inherited.count(reference) != 0;
}

}  // namespace nVORNAPI120
