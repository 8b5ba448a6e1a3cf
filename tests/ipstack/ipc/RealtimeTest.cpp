// Scheduling of connection threads: round-robin from the start, SCHED_FIFO
// priority 6 once the client attaches on a real-time kernel.
#include <sys/syscall.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "ServerTestSupport.h"
#include "ipstack/idl/HandlerDoubles.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"

namespace ipcservertest {
namespace {

struct tScheduling {
    int policy = -1;
    int priority = -1;
};

// Policy and real-time priority of the calling thread, as /proc shows them.
tScheduling CurrentThreadScheduling() {
    const long tid = ::syscall(SYS_gettid);
    const std::string stat = keltest::readFile("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) values.push_back(value);
    tScheduling scheduling;
    // Fields 40 and 41 of the line; the list starts at field 3.
    if (values.size() > 38) {
        scheduling.priority = std::stoi(values[37]);
        scheduling.policy = std::stoi(values[38]);
    }
    return scheduling;
}

TEST(RealtimeTest, AttachedConnectionThreadRunsFifoSix) {
    KEL_REQUIRE_NETNS();
    if (!keltest::isRoot()) GTEST_SKIP() << "real-time scheduling needs root";
    keltest::TempDir sysroot;
    keltest::writeFile(sysroot.file("sys/kernel/realtime"), "1\n");
    keltest::ScopedEnv relocated("KELVORN_SYSROOT", sysroot.path());

    std::mutex mutex;
    std::vector<tScheduling> seen;
    auto ipHandler = std::make_shared<ipctest::NiceMockIpStack>();
    ON_CALL(*ipHandler, IsIpStackInitialized()).WillByDefault([&] {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(CurrentThreadScheduling());
        return true;
    });
    tServedServer served("realtime", [ipHandler](tIpcServer&, const tIpcConnection&) { return ipHandler; });
    tClientConnection connection(served.Name());
    connection.ip->IsIpStackInitialized();
    thrift::AttachClientOutput output;
    connection.control->AttachClient(output, 81, true);
    connection.ip->IsIpStackInitialized();

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].policy, SCHED_RR);
    EXPECT_EQ(seen[1].policy, SCHED_FIFO);
    EXPECT_EQ(seen[1].priority, 6);
}

}  // namespace
}  // namespace ipcservertest
