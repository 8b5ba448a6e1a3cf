// RecursiveMutex depth and owner rules, and the millisecond sleep.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/vbx/core/vbxRecursiveMutex.h"
#include "foundation/vbx/core/vbxSleep.h"

namespace vbx = kel::vbx;
using kel::vbx::RecursiveMutex;
using Clock = std::chrono::steady_clock;

namespace {

// A thread that locks the mutex and reports when it got it.
class Contender {
public:
    // The thread keeps the mutex until the destructor sets release_, and then unlocks it itself,
    // because an unlock from another thread has no effect.
    explicit Contender(RecursiveMutex* m)
        : thread_([this, m] {
              RecursiveMutex::Lock(m);
              acquired_ = true;
              while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              RecursiveMutex::Unlock(m);
          }) {}
    // release_ must be set before the join, or the thread would poll forever. The mutex must also
    // be free by now: if the test still held it, the thread would stay blocked in Lock and the
    // join would not return.
    ~Contender() {
        release_ = true;
        thread_.join();
    }
    // True when the lock was taken within the time limit.
    bool AcquiredWithin(std::chrono::milliseconds limit) const {
        // False only means not yet: the thread goes on waiting for the lock, so a later call can
        // return true.
        const auto end = Clock::now() + limit;
        while (!acquired_ && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return acquired_;
    }

private:
    std::atomic<bool> acquired_{false};
    std::atomic<bool> release_{false};
    // Declared last so that both flags are initialized before the thread starts and touches them.
    std::thread thread_;
};

}  // namespace

TEST(RecursiveMutex, EachLockNeedsOneUnlock) {
    RecursiveMutex* m = nullptr;
    EXPECT_EQ(RecursiveMutex::Create(m), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Depth(), 0);
    // A free mutex reports a value-initialized pthread_t as its owner.
    EXPECT_EQ(m->Owner(), pthread_t{});

    RecursiveMutex::Lock(m);
    RecursiveMutex::Lock(m);
    EXPECT_EQ(m->Depth(), 2);
    EXPECT_TRUE(pthread_equal(m->Owner(), pthread_self()));
    {
        Contender other(m);
        RecursiveMutex::Unlock(m);
        EXPECT_EQ(m->Depth(), 1);
        // Depth is still 1 here, so the other thread must stay out. This check always takes its
        // full 100 ms, while the ten-second one below returns as soon as the lock is taken.
        EXPECT_FALSE(other.AcquiredWithin(std::chrono::milliseconds(100)));
        RecursiveMutex::Unlock(m);
        EXPECT_TRUE(other.AcquiredWithin(std::chrono::seconds(10)));
    }
    // Leaving the block joined the other thread, so its unlock has already happened.
    EXPECT_EQ(m->Depth(), 0);
    EXPECT_EQ(m->Owner(), pthread_t{});
    RecursiveMutex::Destroy(m);
    // Destroy takes the pointer by reference and clears it, which makes the second call harmless.
    EXPECT_EQ(m, nullptr);
    RecursiveMutex::Destroy(m);  // null is ignored
}

TEST(RecursiveMutex, UnlockByAnotherThreadLeavesItLocked) {
    RecursiveMutex* m = nullptr;
    RecursiveMutex::Create(m);
    RecursiveMutex::Lock(m);
    // Joined at once, so the foreign unlock is over before depth and owner are read.
    std::thread([m] { RecursiveMutex::Unlock(m); }).join();
    EXPECT_EQ(m->Depth(), 1);
    EXPECT_TRUE(pthread_equal(m->Owner(), pthread_self()));
    {
        Contender other(m);
        EXPECT_FALSE(other.AcquiredWithin(std::chrono::milliseconds(100)));
        RecursiveMutex::Unlock(m);
        EXPECT_TRUE(other.AcquiredWithin(std::chrono::seconds(10)));
    }
    RecursiveMutex::Destroy(m);
}

TEST(RecursiveMutex, GlobalMutexAndScopedLock) {
    RecursiveMutex* global = vbx::GlobalMutex();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global, vbx::GlobalMutex());
    {
        // Both guards lock the same mutex from one thread, taking the depth to 2; their
        // destructors bring it back to 0.
        vbx::RecursiveMutexLock outer(global);
        vbx::RecursiveMutexLock inner(global);
        EXPECT_EQ(global->Depth(), 2);
    }
    EXPECT_EQ(global->Depth(), 0);
}

namespace {
// Does nothing, but must be installed: the default action of SIGUSR1 ends the process.
void OnSignal(int) {}
}  // namespace

// Signals arrive about 200 and 400 ms into a 1500 ms sleep. A sleep that gave up when interrupted
// would end near 200 ms and miss the lower bound.
TEST(SleepMilliseconds, ResumesAfterSignals) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    const pthread_t sleeper = pthread_self();
    const auto start = Clock::now();
    std::thread interrupter([sleeper] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pthread_kill(sleeper, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pthread_kill(sleeper, SIGUSR1);
    });
    vbx::SleepMilliseconds(1500);
    const auto elapsed = Clock::now() - start;
    // Joined before the old handler returns, so the second signal cannot meet the default action.
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GE(elapsed, std::chrono::milliseconds(1500));
    EXPECT_LT(elapsed, std::chrono::milliseconds(4000));

    const auto zeroStart = Clock::now();
    vbx::SleepMilliseconds(0);
    EXPECT_LT(Clock::now() - zeroStart, std::chrono::milliseconds(100));
}
