#include "ipstack/stack/tAccessLock.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// Whoever sleeps has set the sleeper mark in the word it sleeps on; whoever
// clears the mark wakes everyone, who then look again (and mark again when
// they must go on waiting).

void tAccessLock::Sleep(uint32_t state) { m_state.wait(state, std::memory_order_relaxed); }

void tAccessLock::WakeAll() { m_state.notify_all(); }

void tAccessLock::LockSharedSlow() {
    uint32_t state = m_state.load(std::memory_order_relaxed);
    for (;;) {
        if ((state & kBlocksShared) == 0) {
            if (m_state.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                              std::memory_order_relaxed))
                return;
            continue;
        }
        const uint32_t waiting = state | kSleepers;
        if (state != waiting &&
            !m_state.compare_exchange_weak(state, waiting, std::memory_order_relaxed, std::memory_order_relaxed))
            continue;
        Sleep(waiting);
        state = m_state.load(std::memory_order_relaxed);
    }
}

// A writer that gets the lock clears the waiting-writer mark; other writers
// still waiting sleep with the sleeper mark kept, wake at its unlock and set
// it again.
void tAccessLock::lock() {
    uint32_t state = m_state.load(std::memory_order_relaxed);
    for (;;) {
        if ((state & (kWriter | kReaders)) == 0) {
            if (m_state.compare_exchange_weak(state, (state & kSleepers) | kWriter, std::memory_order_acquire,
                                              std::memory_order_relaxed))
                return;
            continue;
        }
        const uint32_t waiting = state | kWriterWaiting | kSleepers;
        if (state != waiting &&
            !m_state.compare_exchange_weak(state, waiting, std::memory_order_relaxed, std::memory_order_relaxed))
            continue;
        Sleep(waiting);
        state = m_state.load(std::memory_order_relaxed);
    }
}

bool tAccessLock::try_lock() {
    uint32_t state = m_state.load(std::memory_order_relaxed);
    while ((state & (kWriter | kReaders)) == 0)
        if (m_state.compare_exchange_weak(state, (state & kSleepers) | kWriter, std::memory_order_acquire,
                                          std::memory_order_relaxed))
            return true;
    return false;
}

void tAccessLock::unlock() {
    const uint32_t old = m_state.fetch_and(~(kWriter | kSleepers), std::memory_order_release);
    if ((old & kSleepers) != 0) m_state.notify_all();
}

void tAccessLock::unlock_and_lock_shared() {
    uint32_t state = m_state.load(std::memory_order_relaxed);
    while (!m_state.compare_exchange_weak(state, (state & ~(kWriter | kSleepers)) + 1, std::memory_order_release,
                                          std::memory_order_relaxed)) {
    }
    if ((state & kSleepers) != 0) m_state.notify_all();
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
