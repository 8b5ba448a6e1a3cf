#pragma once
// Reader/writer lock of a stack client or socket entry: many calls hold it
// shared, a start, clear or close holds it exclusively. Taking and giving up
// a shared hold without contention is one atomic operation each. A writer
// that waits stops new shared holds, so a close or clear is never starved;
// waiters sleep on the lock word.
#include <atomic>
#include <cstdint>

namespace nKELVRNIPSTACK_LIB_23_8 {

class tAccessLock {
public:
    tAccessLock() = default;
    tAccessLock(const tAccessLock&) = delete;
    tAccessLock& operator=(const tAccessLock&) = delete;

    void lock_shared() {
        uint32_t state = m_state.load(std::memory_order_relaxed);
        if ((state & kBlocksShared) != 0 ||
            !m_state.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_relaxed))
            LockSharedSlow();
    }
    bool try_lock_shared() {
        uint32_t state = m_state.load(std::memory_order_relaxed);
        while ((state & kBlocksShared) == 0)
            if (m_state.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        return false;
    }
    // The last shared hold clears the sleeper mark in the step that gives
    // it up: from then on a waiting writer may take the lock and free the
    // word (a closed socket), so the word is not written again.
    void unlock_shared() {
        uint32_t state = m_state.load(std::memory_order_relaxed);
        uint32_t next;
        do {
            next = state - 1;
            if ((next & kReaders) == 0) next &= ~kSleepers;
        } while (!m_state.compare_exchange_weak(state, next, std::memory_order_release, std::memory_order_relaxed));
        if (((state - 1) & kReaders) == 0 && (state & kSleepers) != 0) WakeAll();
    }

    void lock();
    bool try_lock();
    void unlock();
    // Gives up an exclusive hold for a shared one in one step.
    void unlock_and_lock_shared();
    // In a child of a fork, while it has one thread: the holders and
    // waiters were the parent's other threads, so the lock is free again.
    void ResetAfterFork() { m_state.store(0, std::memory_order_relaxed); }

private:
    static constexpr uint32_t kReaders = (1u << 29) - 1;
    static constexpr uint32_t kWriterWaiting = 1u << 29;
    static constexpr uint32_t kSleepers = 1u << 30;
    static constexpr uint32_t kWriter = 1u << 31;
    static constexpr uint32_t kBlocksShared = kWriter | kWriterWaiting;

    void LockSharedSlow();
    // Wakes every sleeper to look again, once the sleeper mark is cleared.
    // Only the futex call reaches the word: it may be freed already.
    void WakeAll();
    // Sleeps while the word still reads `state` (which holds the sleeper mark).
    void Sleep(uint32_t state);

    std::atomic<uint32_t> m_state{0};
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
