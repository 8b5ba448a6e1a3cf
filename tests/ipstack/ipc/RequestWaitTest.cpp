// A connection's thread waiting for the next request sleeps until a request
// comes: the peer draining the last reply does not wake it (a receive
// blocked on the socket is woken by every drained reply and goes back to
// sleep, a context switch per call for nothing).
#include <poll.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "ServerTestSupport.h"
#include "support/Wait.h"

namespace ipcservertest {
namespace {

namespace fs = std::filesystem;

std::set<pid_t> OwnThreads() {
    std::set<pid_t> threads;
    for (const auto& task : fs::directory_iterator("/proc/self/task"))
        threads.insert(static_cast<pid_t>(std::stol(task.path().filename().string())));
    return threads;
}


// Whether `thread` sleeps (or has ended).
bool Sleeps(pid_t thread) {
    const std::string stat = keltest::taskFile(thread, "stat");
    const size_t at = stat.rfind(')');
    return at == std::string::npos || stat.compare(at + 1, 3, " S ") == 0;
}

bool Readable(int descriptor) {
    pollfd polled{descriptor, POLLIN, 0};
    return ::poll(&polled, 1, 0) == 1;
}

TEST(RequestWait, TheConnectionsThreadSleepsThroughThePeerDrainingAReply) {
    tServedServer served("drain");
    const std::set<pid_t> before = OwnThreads();
    tClientConnection client(served.Name());
    // Attached, the connection waits for its next request without a deadline.
    thrift::AttachClientOutput attached;
    client.control->AttachClient(attached, 4711, false);
    EXPECT_EQ(client.control->GetNumClientProcesses(), 1);
    std::set<pid_t> started;
    for (const pid_t thread : OwnThreads())
        if (before.count(thread) == 0 && thread != ::gettid()) started.insert(thread);
    ASSERT_FALSE(started.empty()) << "no thread serves the connection";
    const auto allSleep = [&] {
        for (const pid_t thread : started)
            if (!Sleeps(thread)) return false;
        return true;
    };
    const auto switches = [&] {
        long sum = 0;
        for (const pid_t thread : started) sum += keltest::voluntarySwitchesOf(thread);
        return sum;
    };

    const int descriptor = client.stack.socket->getSocketFD();
    constexpr int kCalls = 40;
    ASSERT_TRUE(WaitFor(allSleep));
    const long first = switches();
    for (int i = 0; i < kCalls; ++i) {
        client.control->send_GetNumClientProcesses();
        // The reply waits unread until the server sleeps again.
        ASSERT_TRUE(WaitFor([&] { return Readable(descriptor) && allSleep(); })) << i;
        EXPECT_EQ(client.control->recv_GetNumClientProcesses(), 1);
    }
    ASSERT_TRUE(WaitFor(allSleep));
    // One sleep per request; a wake by each drained reply doubles that.
    EXPECT_LT(switches() - first, kCalls * 3 / 2);
}

}  // namespace
}  // namespace ipcservertest
