// The access lock: shared holds side by side, exclusive holds alone, a
// waiting writer ahead of new shared holds, the one-step downgrade, and no
// lost wake-up under load.
#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "ipstack/stack/tAccessLock.h"
#include "support/Wait.h"

namespace {

using nKELVRNIPSTACK_LIB_23_8::tAccessLock;

// A thread that takes `lock` shared or exclusively and says when it has it.
class Taker {
public:
    Taker(tAccessLock& lock, bool exclusive) : m_thread([this, &lock, exclusive] {
        m_tid = keltest::currentThreadId();
        if (exclusive) {
            lock.lock();
            m_holds = true;
            keltest::waitFor([this] { return m_release.load(); });
            lock.unlock();
        } else {
            lock.lock_shared();
            m_holds = true;
            keltest::waitFor([this] { return m_release.load(); });
            lock.unlock_shared();
        }
    }) {}
    ~Taker() {
        m_release = true;
        m_thread.join();
    }
    bool Holds() const { return m_holds; }
    // Sleeping on the lock (or already through it).
    bool WaitsOrHolds() const {
        return keltest::waitFor([this] { return m_tid != 0; }) &&
               (m_holds || keltest::waitUntilBlockedIn(m_tid, SYS_futex) || m_holds);
    }
    void Release() { m_release = true; }

private:
    std::atomic<pid_t> m_tid{0};
    std::atomic<bool> m_holds{false};
    std::atomic<bool> m_release{false};
    std::thread m_thread;
};

TEST(AccessLockTest, SharedHoldsTogetherExclusiveAlone) {
    tAccessLock lock;
    ASSERT_TRUE(lock.try_lock_shared());
    ASSERT_TRUE(lock.try_lock_shared());
    EXPECT_FALSE(lock.try_lock());
    lock.unlock_shared();
    EXPECT_FALSE(lock.try_lock()) << "one shared hold is left";
    lock.unlock_shared();
    ASSERT_TRUE(lock.try_lock());
    EXPECT_FALSE(lock.try_lock_shared());
    EXPECT_FALSE(lock.try_lock());
    lock.unlock();
    EXPECT_TRUE(lock.try_lock_shared());
    lock.unlock_shared();
}

TEST(AccessLockTest, WriterWaitsForTheLastSharedHold) {
    tAccessLock lock;
    lock.lock_shared();
    lock.lock_shared();
    Taker writer(lock, true);
    ASSERT_TRUE(writer.WaitsOrHolds());
    EXPECT_FALSE(writer.Holds());
    lock.unlock_shared();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(writer.Holds()) << "got in beside a shared hold";
    lock.unlock_shared();
    EXPECT_TRUE(keltest::waitFor([&] { return writer.Holds(); }));
}

// A close or clear that waits is not starved by calls that keep coming.
TEST(AccessLockTest, WaitingWriterStopsNewSharedHolds) {
    tAccessLock lock;
    lock.lock_shared();
    auto writer = std::make_unique<Taker>(lock, true);
    ASSERT_TRUE(writer->WaitsOrHolds());
    EXPECT_FALSE(lock.try_lock_shared());
    Taker reader(lock, false);
    ASSERT_TRUE(reader.WaitsOrHolds());
    EXPECT_FALSE(reader.Holds());
    lock.unlock_shared();
    ASSERT_TRUE(keltest::waitFor([&] { return writer->Holds(); }));
    EXPECT_FALSE(reader.Holds());
    writer.reset();
    EXPECT_TRUE(keltest::waitFor([&] { return reader.Holds(); }));
}

TEST(AccessLockTest, TwoWritersAndReadersAllGetThrough) {
    tAccessLock lock;
    lock.lock();
    auto first = std::make_unique<Taker>(lock, true);
    auto second = std::make_unique<Taker>(lock, true);
    auto reader = std::make_unique<Taker>(lock, false);
    ASSERT_TRUE(first->WaitsOrHolds() && second->WaitsOrHolds() && reader->WaitsOrHolds());
    lock.unlock();
    ASSERT_TRUE(keltest::waitFor([&] { return first->Holds() || second->Holds(); }));
    EXPECT_FALSE(first->Holds() && second->Holds());
    std::unique_ptr<Taker>& done = first->Holds() ? first : second;
    std::unique_ptr<Taker>& next = first->Holds() ? second : first;
    done.reset();
    // The other writer and the reader both woke when the first writer got in,
    // and the other writer marks itself waiting again only once it runs: on a
    // loaded machine the reader may get in first. Both get through, one at a time.
    ASSERT_TRUE(keltest::waitFor([&] { return next->Holds() || reader->Holds(); })) << "nobody was woken";
    EXPECT_FALSE(next->Holds() && reader->Holds());
    if (reader->Holds()) reader.reset();
    ASSERT_TRUE(keltest::waitFor([&] { return next->Holds(); })) << "the other writer was not woken";
    next.reset();
    if (reader) {
        EXPECT_TRUE(keltest::waitFor([&] { return reader->Holds(); }));
    }
}

TEST(AccessLockTest, DowngradeLetsReadersInAndKeepsWritersOut) {
    tAccessLock lock;
    lock.lock();
    Taker reader(lock, false);
    ASSERT_TRUE(reader.WaitsOrHolds());
    lock.unlock_and_lock_shared();
    EXPECT_TRUE(keltest::waitFor([&] { return reader.Holds(); }));
    EXPECT_FALSE(lock.try_lock());
    lock.unlock_shared();
    EXPECT_FALSE(lock.try_lock()) << "the reader still holds it";
    reader.Release();
    EXPECT_TRUE(keltest::waitFor([&] { return lock.try_lock(); }));
    lock.unlock();
}

// Threads mixing shared and exclusive holds: a writer is always alone, and
// every thread finishes (a lost wake-up hangs here).
TEST(AccessLockTest, MixedLoadKeepsWritersAlone) {
    tAccessLock lock;
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3000; ++i) {
                if ((i + t) % 7 == 0) {
                    std::unique_lock<tAccessLock> hold(lock);
                    if (writers.fetch_add(1) != 0 || readers.load() != 0) ++overlaps;
                    writers.fetch_sub(1);
                } else if ((i + t) % 11 == 0) {
                    lock.lock();
                    if (writers.fetch_add(1) != 0 || readers.load() != 0) ++overlaps;
                    writers.fetch_sub(1);
                    lock.unlock_and_lock_shared();
                    readers.fetch_add(1);
                    if (writers.load() != 0) ++overlaps;
                    readers.fetch_sub(1);
                    lock.unlock_shared();
                } else {
                    std::shared_lock<tAccessLock> hold(lock);
                    readers.fetch_add(1);
                    if (writers.load() != 0) ++overlaps;
                    readers.fetch_sub(1);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_TRUE(lock.try_lock()) << "a hold was left behind";
    lock.unlock();
}

// A closer that waits for the last call on a socket frees the socket (and
// its lock) as soon as it gets the lock: the last shared hold must not write
// the word after giving it up. The sanitizer build reports such a write;
// the window is narrow, so the handover is repeated many times.
TEST(AccessLockTest, WriterMayFreeTheLockOnceTheLastSharedHoldIsGone) {
    int besideTheHold = 0;
    for (int round = 0; round < 5000; ++round) {
        auto* lock = new tAccessLock;
        lock->lock_shared();
        std::atomic<bool> released{false};
        std::thread closer([lock, &released, &besideTheHold] {
            lock->lock();
            if (!released) ++besideTheHold;
            lock->unlock();
            delete lock;
        });
        // The closer waits (new shared holds are refused) before the hold goes.
        while (lock->try_lock_shared()) lock->unlock_shared();
        released = true;
        lock->unlock_shared();
        closer.join();
    }
    EXPECT_EQ(besideTheHold, 0);
}

}  // namespace
