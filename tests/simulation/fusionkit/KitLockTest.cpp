/*
 * Checks the lock that os_critical takes and os_normal gives back: it nests within one thread,
 * shuts other threads out, and lets blocking socket calls finish while it is held. os_critical
 * returns the state it found, 0 for free and 1 for already held by the caller, and os_normal
 * restores that state, so nested pairs are undone innermost first. A second thread started with
 * std::async shows the effect on others, and timed waits on its future tell whether it is blocked.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "simulation/fusionkit/KitInternal.h"
#include "tests/simulation/fusionkit/KitLoopback.h"

extern "C" {
#include "lwip/udp.h"
}

using namespace kittest;

namespace {

class KitLock : public ::testing::Test {
 protected:
    void SetUp() override { StartKitOnce(); }
};

TEST_F(KitLock, NestsForItsOwnerAndKeepsOtherThreadsOut) {
    ASSERT_EQ(os_critical(), 0);
    ASSERT_EQ(os_critical(), 1) << "already held by this thread";
    auto other = std::async(std::launch::async, [] {
        const int state = os_critical();
        os_normal(state);
        return state;
    });
    // Restoring 1 leaves the lock held, so the other thread must still be waiting; restoring 0
    // below lets it in.
    os_normal(1);
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "the inner release keeps the lock";
    os_normal(0);
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(other.get(), 0);
}

TEST_F(KitLock, ClockTicksUnderTheLock) {
    const unsigned long before = fusionkit::ClockTicks();
    const int outer = os_critical();
    t_clock();  // nests within the caller's hold
    os_normal(outer);
    auto ticked = std::async(std::launch::async, [] { t_clock(); });
    ASSERT_EQ(ticked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // One tick comes from the nested call, one from the second thread.
    EXPECT_EQ(fusionkit::ClockTicks(), before + 2);
}

TEST_F(KitLock, BlockingSocketCallsUnderTheLockDoNotStallTheStack) {
    Listener l = Listen();
    auto run = std::async(std::launch::async, [&l] {
        const int outer = os_critical();
        const int inner = os_critical();
        TcpPair pair = Connect(l);
        int err = 0;
        char buffer[4] = {};
        int sent = fnsSendTo(pair.client, "ping", 4, 0, nullptr, 0, &err);
        int received = fnsRecvFromTo(pair.server, buffer, 4, 0, nullptr, nullptr, nullptr, nullptr, &err);
        CloseAll({pair.client, pair.server});
        os_normal(inner);
        os_normal(outer);
        return sent == 4 && received == 4 && std::memcmp(buffer, "ping", 4) == 0;
    });
    ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "deadlock under os_critical";
    EXPECT_TRUE(run.get());
    CloseAll({l.fd});
}

TEST(KitLockCheck, TheStackRefusesCoreCallsWithoutTheLockThroughTheKitsDiagnostics) {
    // The threadsafe style runs the test program anew for the dying child, rather than just
    // forking a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The diagnostic names the library (last 10 characters), lwIP's source
    // file and line.
    EXPECT_DEATH(udp_new(), "\\[elvrntcpip\\|.*udp\\.c\\|[0-9]{4}\\] \\[[0-9]+\\] lwIP core used without the kit lock");
}

}  // namespace
