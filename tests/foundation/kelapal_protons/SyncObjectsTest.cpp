/*
 * Checks the mutex, condition variable and event wrappers against real threads and the kernel's
 * own view of the lock. Each object takes a status when it is built: if the status already holds
 * an error the object stays unmade and the status is left as it was. Timeouts are results here,
 * not errors, so a wait that runs out returns false with a code of 0. The event tests start waiter
 * threads, set the event and count the wakeups in an atomic that is read while the threads may
 * still run.
 */
#include "foundation/kelapal/protons/tConditionVariable.h"
#include "foundation/kelapal/protons/tEvent.h"
#include "foundation/kelapal/protons/tMutex.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace nKELAPAL000;

namespace {

// The attempt needs a second thread, because a recursive mutex would simply let its present owner
// in again. Joining before the return orders the write to taken ahead of the read, so a plain bool
// is enough.
bool TryLockFromOtherThread(tMutex& mutex) {
    bool taken = false;
    std::thread other([&] {
        taken = mutex.TryLock();
        if (taken) mutex.Unlock();
    });
    other.join();
    return taken;
}

tStatus StatusWithError() {
    tStatus status;
    status.SetCode(kelapalerr_resourceNotFound, "other", "origin.cpp", 12);
    return status;
}

}  // namespace

TEST(Mutex, IsRecursiveAndNeedsOneUnlockPerLock) {
    tStatus status;
    tMutex mutex(status);
    ASSERT_EQ(status.code, 0);
    ASSERT_TRUE(mutex.IsCreated());
    mutex.Lock();
    mutex.Lock();
    mutex.Unlock();
    // Two locks less one unlock leave a count of one, so this thread still owns the mutex.
    EXPECT_FALSE(TryLockFromOtherThread(mutex));
    mutex.Unlock();
    EXPECT_TRUE(TryLockFromOtherThread(mutex));
}

TEST(Mutex, UsesPriorityInheritance) {
    tStatus status;
    tMutex mutex(status);
    ASSERT_TRUE(mutex.IsCreated());
    mutex.Lock();
    // A priority-inheritance mutex keeps its owner's thread id in the kernel
    // lock word; a plain one keeps a small lock count.
    const int lockWord = mutex.NativeHandle()->__data.__lock;
    mutex.Unlock();
    EXPECT_EQ(lockWord, static_cast<int>(syscall(SYS_gettid)));
}

TEST(SyncObjects, StatusHoldingAnErrorMakesNothing) {
    tStatus status = StatusWithError();
    const tStatus before = status;
    tMutex mutex(status);
    tConditionVariable condition(status);
    tEvent event(true, status);
    EXPECT_FALSE(mutex.IsCreated());
    EXPECT_FALSE(condition.IsCreated());
    EXPECT_FALSE(event.IsCreated());
    mutex.Lock();  // no-ops on unmade objects
    mutex.Unlock();
    EXPECT_FALSE(mutex.TryLock());
    EXPECT_EQ(std::memcmp(&before, &status, sizeof(status)), 0);

    tStatus waitStatus;
    event.Wait(waitStatus);  // an unmade event fails instead of blocking
    EXPECT_EQ(waitStatus.code, kelapalerr_resourceNotInitialized);
}

TEST(ConditionVariable, UsesTheMonotonicClockAndTimesOutQuietly) {
    tStatus status;
    tMutex mutex(status);
    tConditionVariable condition(status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(condition.Clock(), CLOCK_MONOTONIC);

    const auto start = std::chrono::steady_clock::now();
    mutex.Lock();
    const timespec deadline = condition.DeadlineAfter(30);
    bool signalled = condition.WaitUntil(mutex, deadline, status);
    mutex.Unlock();
    EXPECT_FALSE(signalled);
    EXPECT_EQ(status.code, 0);
    // The start is taken before the deadline is computed, so a wait that lasts to the deadline
    // spans at least 30 ms of this clock.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(Event, AutoResetWakesOneWaiterAndClears) {
    tStatus status;
    tEvent event(true, status);
    ASSERT_TRUE(event.IsCreated());
    EXPECT_TRUE(event.IsAutoReset());

    event.Set();
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(event.WaitFor(1000, status));
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.WaitFor(20, status));  // consumed by the first wait
    EXPECT_EQ(status.code, 0);

    // Two waiters, two sets: each set releases exactly one of them.
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            tStatus local;
            if (event.WaitFor(5000, local)) woken.fetch_add(1);
        });
    // This may run before either thread has reached its wait. Nothing is lost then, as the event
    // stays set until a wait consumes it.
    event.Set();
    // Polls for up to 200 x 5 ms, about one second, for the first wakeup. The fixed 50 ms after it
    // gives a second waiter time to show up if one set had released both.
    for (int i = 0; i < 200 && woken.load() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(woken.load(), 1);
    event.Set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 2);
}

TEST(Event, ManualResetWakesEveryWaiterAndStaysSet) {
    tStatus status;
    tEvent event(false, status);
    ASSERT_TRUE(event.IsCreated());

    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            tStatus local;
            event.Wait(local);
            if (local.code == 0) woken.fetch_add(1);
        });
    // Gives the threads time to block first. The count does not depend on it, since a late thread
    // finds the event still set.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.Set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_TRUE(event.IsSet());
    // A timeout of 0 only polls, and succeeding does not clear a manual-reset event.
    EXPECT_TRUE(event.WaitFor(0, status));
    event.Reset();
    EXPECT_FALSE(event.WaitFor(10, status));
    EXPECT_EQ(status.code, 0);
}
