// Threads started for real-time work: explicit SCHED_FIFO 6 on a real-time
// kernel (a simulated root decides), default scheduling elsewhere.
#include <pthread.h>
#include <sched.h>

#include <filesystem>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "ipstack/shared/RealtimeThread.h"
#include "tests/support/TestSupport.h"

using namespace nKELVRNIPSTACK_LIB_23_8;

namespace {

std::pair<int, int> SchedulingOfNewThread() {
    std::pair<int, int> seen{-1, -1};
    boost::thread thread = StartRealtimeThread(false, [&seen] {
        sched_param param{};
        int policy = -1;
        pthread_getschedparam(pthread_self(), &policy, &param);
        seen = {policy, param.sched_priority};
    });
    thread.join();
    return seen;
}

TEST(StartRealtimeThread, SchedulingFollowsTheRealtimeMarker) {
    keltest::TempDir root;
    keltest::ScopedEnv sysroot{"KELVORN_SYSROOT", root.path()};
    EXPECT_EQ(SchedulingOfNewThread(), (std::pair<int, int>{SCHED_OTHER, 0}));

    // Looked at anew for every thread; any kind of entry counts.
    std::filesystem::create_directories(root.path() + "/sys/kernel/realtime");
    try {
        EXPECT_EQ(SchedulingOfNewThread(), (std::pair<int, int>{SCHED_FIFO, 6}));
    } catch (const boost::thread_resource_error& e) {
        // A process that may not use SCHED_FIFO cannot start the thread.
        EXPECT_EQ(e.code().value(), 11) << e.what();
    }
}

// Stack-process threads are started from connection threads, which run
// round-robin: off a real-time kernel the new thread runs the default policy.
TEST(StartRealtimeThread, OffARealtimeKernelTheCreatorsPolicyStaysBehind) {
    if (!keltest::isRoot()) GTEST_SKIP() << "a round-robin creator needs root";
    keltest::TempDir root;
    keltest::ScopedEnv sysroot{"KELVORN_SYSROOT", root.path()};
    bool refused = false;
    std::pair<int, int> seen{-1, -1};
    std::thread creator([&] {
        sched_param param{};
        param.sched_priority = 10;
        refused = pthread_setschedparam(pthread_self(), SCHED_RR, &param) != 0;
        if (!refused) seen = SchedulingOfNewThread();
    });
    creator.join();
    if (refused) GTEST_SKIP() << "round-robin scheduling refused here";
    EXPECT_EQ(seen, (std::pair<int, int>{SCHED_OTHER, 0}));
}

}  // namespace
