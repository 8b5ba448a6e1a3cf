// Every request of kelvrnipstackd from each kind of caller: another user,
// a second program of root, and another user's process under the id of a
// client of root that ended. Requests that take, give back, start or stop
// something for another process, or for every user, answer -13000 to
// another user; what is its own and reading stay open.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DaemonFixture.h"
#include "ipstack/ipc/tIpcClientIpStackMgr.h"
#include "kelvrnipstackStatus.h"
#include "support/IdleProcesses.h"
#include "support/TestSupport.h"

namespace daemontest {
namespace {

namespace lib = nKELVRNIPSTACK_LIB_23_8;

constexpr uid_t kOtherUser = 65534;
constexpr int32_t kRefused = kelvrnipstackErrInternal;

// The requests, in the order a caller makes them.
enum eRequest {
    kTakeForItself,
    kReleaseItsOwn,
    kTakeForRootsClient,
    kReleaseRootsClients,
    kListStacks,
    kDisableDefaultStack,
    kTestCreateNoStacks,
    kRequests
};
using tAnswers = std::array<int32_t, kRequests>;

const char* const kRequestNames[kRequests] = {
    "an identifier for itself", "its own identifier given back", "an identifier for the id of root's client",
    "root's client's identifier given back", "the stack listing", "a default stack closed", "no test stacks"};

// Runs in a child as `uid`: each request's code (0 when served).
[[noreturn]] void MakeRequests(uid_t uid, int64_t rootsClient, int16_t rootsId, int report) {
    ::alarm(60);
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(100);
    tAnswers answers{};
    try {
        lib::tIpcClientIpStackMgr daemon;
        std::lock_guard<std::mutex> lock(daemon.GetMutex());
        const auto code = [&](const std::function<void(thrift::IpStackMgrClient&)>& call) {
            try {
                daemon.Run(call);
            } catch (const thrift::IpcException& e) {
                return e.code;
            }
            return 0;
        };
        int16_t own = 0;
        answers[kTakeForItself] = code([&](auto& c) { own = c.GetUnusedStackInstanceId(::getpid()); });
        answers[kReleaseItsOwn] = code([&](auto& c) { c.ReleaseStackInstanceId(own); });
        int16_t forRoot = 0;
        answers[kTakeForRootsClient] = code([&](auto& c) { forRoot = c.GetUnusedStackInstanceId(rootsClient); });
        if (answers[kTakeForRootsClient] == 0) code([&](auto& c) { c.ReleaseStackInstanceId(forRoot); });
        answers[kReleaseRootsClients] = code([&](auto& c) { c.ReleaseStackInstanceId(rootsId); });
        answers[kListStacks] = code([](auto& c) {
            std::vector<std::string> names;
            c.GetAllStacksNames(names);
        });
        answers[kDisableDefaultStack] = code([](auto& c) { c.EnableDefaultStack("ENET9", false); });
        answers[kTestCreateNoStacks] = code([](auto& c) { c.TestCreateStacks("ENET9", 0); });
    } catch (const std::exception&) {
        ::_exit(101);
    }
    ::_exit(::write(report, answers.data(), sizeof answers) == static_cast<ssize_t>(sizeof answers) ? 0 : 102);
}

struct tCaller {
    const char* name;
    uid_t uid;
    bool underEndedClient;  // under the id of root's client, which ended
    tAnswers answers;
};

class DaemonRequestTable : public tServingDaemonTest, public ::testing::WithParamInterface<tCaller> {};

TEST_P(DaemonRequestTable, EachRequestIsServedOrRefusedAsTheRulesSay) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to ask as other users";
    const tCaller& caller = GetParam();
    // Root's client: a process of root that holds an identifier.
    keltest::IdleProcesses clients;
    const pid_t rootsClient = clients.Start();
    ASSERT_GT(rootsClient, 0);
    int16_t rootsId = 0;
    ASSERT_EQ(Request([&](auto& c) { rootsId = c.GetUnusedStackInstanceId(rootsClient); }), 0);
    ASSERT_GT(rootsId, 0);

    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    pid_t child = -1;
    if (caller.underEndedClient) {
        clients.End(clients.pids[0]);
        child = keltest::ForkUnder(rootsClient);
        if (child < 0) {
            if (const char* why = keltest::IdleProcesses::HandOnRefusal(child)) GTEST_SKIP() << why;
        }
    } else {
        child = ::fork();
    }
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe[0]);
        MakeRequests(caller.uid, rootsClient, rootsId, pipe[1]);
    }
    ::close(pipe[1]);
    tAnswers answers{};
    const ssize_t got = ::read(pipe[0], answers.data(), sizeof answers);
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof answers));
    for (int request = 0; request < kRequests; ++request) {
        EXPECT_EQ(answers[request], caller.answers[request]) << kRequestNames[request] << ", " << caller.name;
    }
    // Root's client keeps its identifier unless root gave it back.
    const bool givenBack = caller.answers[kReleaseRootsClients] == 0;
    int16_t next = 0;
    ASSERT_EQ(Request([&](auto& c) { next = c.GetUnusedStackInstanceId(::getpid()); }), 0);
    if (givenBack) {
        EXPECT_EQ(next, rootsId);
    } else {
        EXPECT_NE(next, rootsId);
    }
}

// Answers in the order of eRequest.
INSTANTIATE_TEST_SUITE_P(
    Callers, DaemonRequestTable,
    ::testing::Values(
        tCaller{"another user", kOtherUser, false, {0, 0, kRefused, kRefused, 0, kRefused, kRefused}},
        tCaller{"a second program of root", 0, false, {0, 0, 0, 0, 0, 0, 0}},
        // Root's client's id is its own now: taken for itself; root's
        // client's identifier is not its to give back.
        tCaller{"another user under the id of root's ended client", kOtherUser, true,
                {0, 0, 0, kRefused, 0, kRefused, kRefused}}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

}  // namespace
}  // namespace daemontest
