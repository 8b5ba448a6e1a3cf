// Every request of a kelvrnipstackp run as root that is not on a socket
// (those are SocketTrespassTest's), from each kind of client other than the
// owner: what it may do to the whole stack, to the owner's record and to
// SOME/IP applications. Another user is refused what changes the stack or
// acts for another process; reading stays open; the owner's socket, its
// datagrams and its service stay as they were.
#include <climits>
#include <map>

#include "OwnershipFixture.h"
#include "support/IdleProcesses.h"

namespace processtest::ownershiptest {
namespace {

constexpr int32_t kRefused = kelvrnipstackErrInternal;                    // -13000
constexpr int32_t kNoRecord = kelvrnipstackErrShuttingDown;               // -13005
constexpr int32_t kNoInterface = kelvrnipstackErrNoSuchInterface;         // -13003
constexpr int32_t kStackExists = kelvrnipstackErrNameInUse;                // -13020
// The process has no SOME/IP engine: every request but the configuration
// fails for everyone.
constexpr int32_t kNoEngine = kelvrnipstackErrInternal;

// A client of the table: who it is and how it reaches the process.
enum class tCaller { kOtherAttached, kOtherNeverAttached, kRootAttached, kRootNeverAttached, kOtherUnderEndedRootId };

struct tCallerRow {
    const char* name;
    tCaller caller;
};

// What each request answers each caller: the code the request ends with.
struct tRequestRow {
    const char* request;
    std::map<tCaller, int32_t> answers;
};

constexpr tCaller kOther = tCaller::kOtherAttached;
constexpr tCaller kStranger = tCaller::kOtherNeverAttached;
constexpr tCaller kRoot = tCaller::kRootAttached;
constexpr tCaller kRootStranger = tCaller::kRootNeverAttached;
constexpr tCaller kUnderRootId = tCaller::kOtherUnderEndedRootId;

// Answers (codes, or the count a request returns) in this order: kOther, kStranger, kRoot,
// kRootStranger, kUnderRootId.
tRequestRow Row(const char* request, int32_t other, int32_t stranger, int32_t root, int32_t rootStranger,
                int32_t underRootId) {
    return {request,
            {{kOther, other}, {kStranger, stranger}, {kRoot, root}, {kRootStranger, rootStranger},
             {kUnderRootId, underRootId}}};
}

std::vector<tRequestRow> Requests() {
    return {
        Row("InitializeIpStack", kRefused, kRefused, kStackExists, kStackExists, kRefused),
        Row("IsIpStackInitialized", 0, 0, 0, 0, 0),
        Row("TestIpcWrite", kRefused, kRefused, 0, 0, kRefused),
        Row("TestIpcRead", kRefused, kRefused, 0, 0, kRefused),
        Row("TestIpcWriteWithSharedMem", kRefused, kRefused, 0, 0, kRefused),
        // No failure path: another user's copies nothing of what root wrote.
        Row("TestIpcReadWithSharedMem", 0, 0, 1, 1, 0),
        Row("IpStackGetProperty", 0, 0, 0, 0, 0),
        Row("IpStackGetInfo", 0, 0, 0, 0, 0),
        Row("NetIfGetProperty", kNoInterface, kNoInterface, kNoInterface, kNoInterface, kNoInterface),
        Row("NetIfSetProperty", kRefused, kRefused, kNoInterface, kNoInterface, kRefused),
        Row("NetIfAddIPsecPolicy", kRefused, kRefused, kNoInterface, kNoRecord, kRefused),
        // The stack has no interface: refused before the policy is looked at.
        Row("NetIfStartIPsecPolicy", kNoInterface, kNoInterface, kNoInterface, kNoInterface, kNoInterface),
        Row("socket", 0, kNoRecord, 0, kNoRecord, 0),
        Row("inet_addr", 0, 0, 0, 0, 0),
        Row("getaddrinfo", 0, 0, 0, 0, 0),
        Row("GetNumClientProcesses", 0, kRefused, 0, 0, 0),
        Row("AttachClientForOwner", kRefused, kRefused, 0, 0, kRefused),
        Row("CloseAllClientResourcesOfOwner", kRefused, kRefused, 0, 0, kRefused),
        Row("ConfigureSomeIP", 0, 0, 0, 0, 0),
        Row("StartSomeIP", kNoEngine, kNoEngine, kNoEngine, kNoEngine, kNoEngine),
        Row("StopSomeIP", kNoEngine, kNoEngine, kNoEngine, kNoEngine, kNoEngine),
        Row("ShutdownSomeIP", kNoEngine, kNoEngine, kNoEngine, kNoEngine, kNoEngine),
        Row("GetOfferedServices", kNoEngine, kNoEngine, kNoEngine, kNoEngine, kNoEngine),
        Row("DetachClient", 0, 0, 0, 0, 0),
    };
}

class RequestTableTest : public OwnershipTest, public ::testing::WithParamInterface<tCallerRow> {};

TEST_P(RequestTableTest, EachRequestIsServedOrRefusedAsTheRulesSay) {
    const tCallerRow& row = GetParam();
    const bool root = row.caller == kRoot || row.caller == kRootStranger;
    const bool attach = row.caller != kStranger && row.caller != kRootStranger;
    Queue();
    std::unique_ptr<tPeerProgram> endedClient;
    pid_t under = 0;
    if (row.caller == kUnderRootId) {
        // A client of root that ended and left its connection to a child.
        endedClient = std::make_unique<tPeerProgram>(std::vector<std::string>{kTrespasser, ipcName, "handoff", "4715"},
                                                     0, 0);
        ASSERT_GE(endedClient->WaitForCount("socket", 0), 0);
        under = endedClient->Pid();
        ASSERT_TRUE(endedClient->WaitForEnd());
    }
    const uid_t uid = root ? 0 : kOtherUser;
    const std::string ownerPid = std::to_string(::getpid());
    tPeerProgram caller({kTrespasser, ipcName, "requests", ownerPid, "1", attach ? "attach" : "stranger"}, uid, uid,
                        under);
    if (caller.Pid() < 0) {
        errno = caller.StartError();
        if (const char* why = keltest::IdleProcesses::HandOnRefusal(-1)) GTEST_SKIP() << why;
    }
    ASSERT_EQ(caller.WaitForCount("done", 0), 1);
    for (const tRequestRow& request : Requests()) {
        EXPECT_EQ(caller.WaitForCount(request.request, INT_MIN), request.answers.at(row.caller))
            << request.request << ", " << row.name;
    }
    EXPECT_TRUE(caller.Release());
    // Root may act for the owner's process and close what it holds.
    if (!root) {
        EXPECT_EQ(OwnerSocketIntact(), "");
    }
    EXPECT_EQ(OwnerServed(), "");
    EXPECT_FALSE(Run("own").Ended());
    if (endedClient) {
        EXPECT_TRUE(endedClient->Release());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Callers, RequestTableTest,
    ::testing::Values(tCallerRow{"another user, attached", kOther},
                      tCallerRow{"another user, never attached", kStranger},
                      tCallerRow{"a second program of root, attached", kRoot},
                      tCallerRow{"a second program of root, never attached", kRootStranger},
                      tCallerRow{"another user under the id of an ended client of root", kUnderRootId}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

}  // namespace
}  // namespace processtest::ownershiptest
