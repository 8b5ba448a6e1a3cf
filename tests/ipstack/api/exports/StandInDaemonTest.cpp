// The exports against kelsim-stackd, started and stopped by the test in its
// network namespace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ExportTestSupport.h"
#include "ipstack/api/exports/ExportTargets.h"
#include "ipstack/ipc/tIpcClientIpStackMgr.h"
#include "ipstack/stack/tVornStackClient.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"

namespace exportstest {
namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;

// Each test starts without a daemon and calls Start itself, possibly again after Stop. `dir` lives
// as long as the test, so the request log outlasts a restart, while `pid` is above 0 only while a
// daemon is to be stopped.
class StandInDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        KEL_REQUIRE_NETNS();
        tVornStackClient::RegisterWith(StackList());
        // With no daemon running the request must fail as a broken connection. This also shows
        // that no daemon from elsewhere would answer in place of the one the test starts.
        ASSERT_EQ(qvIpStackEnableDefaultStack("none", nullptr, 1), kelvrnipstackErrIpcBroken);
    }
    void TearDown() override { Stop(); }

    // Starts the daemon and waits until it answers.
    void Start(std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.begin(), KEL_BINARY_DIR "/bin/kelsim-stackd");
        pid = keltest::StartProgram(arguments, dir.file("daemon.out"));
        ASSERT_GT(pid, 0);
        // Constructing the client throws until the daemon accepts connections. 500 tries with 10
        // ms between them give it about five seconds.
        for (int i = 0; i < 500; ++i) {
            try {
                tIpcClientIpStackMgr probe;
                return;
            } catch (const std::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        FAIL() << "kelsim-stackd does not listen";
    }
    void Stop() {
        // Besides making a second Stop harmless, this keeps kill from being called with -1 or 0,
        // which would signal every process it may reach or the whole process group.
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        EXPECT_EQ(keltest::WaitProgram(pid, 10000), 0);
        // Lets TearDown call Stop again after a test has already stopped the daemon itself.
        pid = -1;
    }
    // Gives the whole log so far, or an empty text when the file cannot be opened.
    std::string Log() const {
        std::ifstream file(dir.file("requests.log"));
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    keltest::TempDir dir;
    pid_t pid = -1;
};

TEST_F(StandInDaemon, RecordsRequestsOrFailsThemAndSurvivesARestart) {
    Start({"-l", dir.file("requests.log")});
    // The 256 passed here is logged as 0, while the 4 of the next call is logged unchanged.
    EXPECT_EQ(qvIpStackEnableDefaultStack("eth0", nullptr, 256), 0);
    EXPECT_EQ(qvIpStackTestCreateStacksFromService("eth1", nullptr, 4), 0);
    EXPECT_EQ(Log(), "EnableDefaultStack eth0 0\nTestCreateStacks eth1 4\n");

    Stop();
    // The same log file is named again and the new daemon appends to it, so the lines from before
    // the restart stay in the text expected below. With -e it answers requests with the given
    // code.
    Start({"-l", dir.file("requests.log"), "-e", std::to_string(kelvrnipstackErrDefaultStackInUse)});
    // The first request finds the old connection broken and is sent once more
    // on a new one: both reach the new daemon.
    EXPECT_EQ(qvIpStackEnableDefaultStack("eth0", nullptr, 0), kelvrnipstackErrDefaultStackInUse);
    EXPECT_EQ(qvIpStackEnableDefaultStack("eth0", nullptr, 0), kelvrnipstackErrDefaultStackInUse);
    EXPECT_EQ(LastDetail(), nlohmann::json({{"reason", "scripted"}}));
    EXPECT_EQ(Log(), "EnableDefaultStack eth0 0\nTestCreateStacks eth1 4\nEnableDefaultStack eth0 0\n"
                     "EnableDefaultStack eth0 0\n");
}

TEST_F(StandInDaemon, ListsRunningStacksAndHandsOutInstanceIds) {
    // An abstract socket as a stack process has, and one of another kind.
    const auto listen = [](const std::string& name) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // An abstract name starts with a zero byte, which the initialisation of `address` left in
        // place, so the text goes in from the second byte.
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        // Abstract names have no terminator; the length alone ends them. For "kelvrnipstack:beta"
        // it is the offset of sun_path plus 1 plus 18. Passing the size of the whole structure
        // would make the trailing zeros part of the name.
        const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0) << name;
        EXPECT_EQ(::listen(fd, 1), 0);
        return fd;
    };
    // Bound before "alpha" although expected after it, so the check below also covers the sorting.
    // The descriptors stay open until the end, as an abstract name vanishes with its socket.
    const int beta = listen("kelvrnipstack:beta");
    const int alpha = listen("kelvrnipstack:alpha");
    const int other = listen("someone-else");
    Start();
    tIpcClientIpStackMgr daemon;
    // Held for the rest of the test, across both Run calls.
    std::lock_guard<std::mutex> lock(daemon.GetMutex());
    std::vector<std::string> names;
    daemon.Run([&](thrift::IpStackMgrClient& client) { client.GetAllStacksNames(names); });
    // Only names with the "kelvrnipstack:" prefix are listed, and without it, so "someone-else" is
    // missing.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));

    std::vector<int16_t> ids;
    daemon.Run([&](thrift::IpStackMgrClient& client) {
        ids.push_back(client.GetUnusedStackInstanceId(100));
        ids.push_back(client.GetUnusedStackInstanceId(101));
        ids.push_back(client.GetUnusedStackInstanceId(102));
        client.ReleaseStackInstanceId(1);
        client.ReleaseStackInstanceId(3);
        client.ReleaseStackInstanceId(3);   // not held: ignored
        client.ReleaseStackInstanceId(77);  // never held: ignored
        ids.push_back(client.GetUnusedStackInstanceId(103));
        ids.push_back(client.GetUnusedStackInstanceId(104));
        ids.push_back(client.GetUnusedStackInstanceId(105));
    });
    // After 1, 2 and 3 are handed out, 1 and then 3 are released. The id released last comes back
    // first, giving 3, then 1, and with none left over the next new one is 4. Had the ignored
    // releases counted, 77 or a second 3 would appear.
    EXPECT_EQ(ids, (std::vector<int16_t>{1, 2, 3, 3, 1, 4}));
    ::close(alpha);
    ::close(beta);
    ::close(other);
}

}  // namespace
}  // namespace exportstest
