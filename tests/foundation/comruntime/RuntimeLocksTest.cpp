// Critical section, plain mutex and reference counting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/comruntime/kelCS.h"
#include "foundation/comruntime/kelComRefCount.h"
#include "foundation/comruntime/kelMutex.h"

using Clock = std::chrono::steady_clock;

namespace {
// Polls in steps of 1 ms and returns the flag as it is at the end, so a flag set just at the limit
// still counts.
bool WaitFor(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!flag && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag;
}
}  // namespace

TEST(CkelCS, IsRecursiveAndExcludesOtherThreads) {
    Quillbox::CkelCS cs;
    cs.Set(5);
    EXPECT_EQ(cs.Lock(), 1);
    EXPECT_EQ(cs.Lock(10), 1) << "the owner enters again; the timeout is ignored";
    std::atomic<bool> entered{false};
    std::thread other([&] {
        cs.Lock();
        entered = true;
        cs.Unlock();
    });
    cs.Unlock();
    // The owner locked twice and has unlocked once, so the other thread must stay out. The wait
    // gives it 100 ms to enter wrongly.
    EXPECT_FALSE(WaitFor(entered, std::chrono::milliseconds(100)));
    cs.Unlock();
    EXPECT_TRUE(WaitFor(entered, std::chrono::seconds(10)));
    // The thread uses `cs`, so it has to be finished before the mutex is destroyed below.
    other.join();

    Quillbox::CkelCS::DestroyMutex(cs);
    Quillbox::CkelCS::DestroyMutex(cs);  // nothing left to destroy
    Quillbox::CkelCS::CreateMutex(cs);
    EXPECT_EQ(cs.Lock(), 1);
    cs.Unlock();
}

TEST(CKELMutex, SerialisesUpdates) {
    CKELMutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                mutex.Lock();
                // Read and write are separate steps on a plain long. Without the lock, updates
                // could be lost and the sum fall short of 4 * 5000 = 20000.
                counter = counter + 1;
                mutex.Unlock();
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 20000);
}

TEST(KelComRefCount, CountsAreExactAcrossThreads) {
    int count = 0;
    std::thread a([&] {
        for (int i = 0; i < 1000; ++i) KelComIncrement(&count);
    });
    std::thread b([&] {
        for (int i = 0; i < 1000; ++i) KelComIncrement(&count);
    });
    a.join();
    b.join();
    EXPECT_EQ(count, 2000);
    // Both functions return the new count, not the old one.
    EXPECT_EQ(KelComDecrement(&count), 1999);
    EXPECT_EQ(KelComIncrement(&count), 2000);
    int zero = 0;
    // The count does not stop at zero.
    EXPECT_EQ(KelComDecrement(&zero), -1);
}
