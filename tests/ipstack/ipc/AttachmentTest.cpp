// Client attachment over the wire: records per process, root and data
// connections, sockets closed when a process goes, the stop that follows
// the last process of an initialised stack, and the connections' blocks.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "ServerTestSupport.h"
#include "foundation/host/ProcessStart.h"
#include "ipstack/ipc/tSharedMemoryBlock.h"
#include "ipstack/idl/HandlerDoubles.h"
#include "support/NetNamespace.h"

namespace ipcservertest {
namespace {


using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The code of the IpcException a call ends in, 0 when it succeeds.
template <class Call>
int32_t FailureCode(Call call) {
    try {
        call();
    } catch (const thrift::IpcException& e) {
        return e.code;
    }
    return 0;
}

class AttachmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        KEL_REQUIRE_NETNS();
        served = std::make_unique<tServedServer>(::testing::UnitTest::GetInstance()->current_test_info()->name(),
                                                 ipHandlers);
    }

    thrift::AttachClientOutput Attach(tClientConnection& connection, int64_t pid, bool root) {
        thrift::AttachClientOutput output;
        connection.control->AttachClient(output, pid, root);
        return output;
    }

    tIpcServer::tIpStackHandlerFactory ipHandlers;
    std::unique_ptr<tServedServer> served;
};

TEST_F(AttachmentTest, ConnectionsOfOneProcessCountOnceAndEachAttachOnce) {
    tClientConnection root(served->Name()), data(served->Name()), other(served->Name());
    Attach(root, 1001, true);
    Attach(data, 1001, false);
    EXPECT_EQ(root.control->GetNumClientProcesses(), 1);
    Attach(other, 1002, false);
    EXPECT_EQ(root.control->GetNumClientProcesses(), 2);

    // A second attach of one connection counts twice; a detach takes back one.
    Attach(other, 1002, false);
    other.control->DetachClient();
    EXPECT_EQ(root.control->GetNumClientProcesses(), 2);
    // A root detach takes the record whatever its count.
    tClientConnection again(served->Name());
    Attach(again, 1002, true);
    again.control->DetachClient();
    EXPECT_EQ(root.control->GetNumClientProcesses(), 1);
}

// A record is known by process id and start time: a process that got the
// id of an ended client is another client. A connection of another user
// joins no record it did not make, unless it is privileged.
TEST_F(AttachmentTest, ARecordIsKnownByProcessIdAndStartTime) {
    constexpr uid_t kUser = 65534;
    if (::geteuid() == kUser) GTEST_SKIP() << "runs as the test's other user";
    tIpcServer& server = served->Server();
    const tPeerCredentials root{true, 4100, 0, 0, 7};
    const tPeerCredentials user{true, 4100, kUser, kUser, 7};
    const int64_t first = server.AttachClient(4100, 7, root);
    EXPECT_EQ(first, 4100);
    struct Row {
        const char* what;
        uint64_t start;
        tPeerCredentials peer;
        bool joins;
    };
    for (const Row& row : {Row{"another user's process under the id", 8, user, false},
                           Row{"root's process under the id", 9, root, false},
                           Row{"root's same process", 7, root, true}}) {
        SCOPED_TRACE(row.what);
        const int64_t record = server.AttachClient(4100, row.start, row.peer);
        EXPECT_EQ(record == first, row.joins) << record;
        EXPECT_EQ(server.RecordOf(4100, row.start, row.peer), record);
    }
    int32_t refused = 0;
    try {
        server.AttachClient(4100, 7, user);
    } catch (const kelerr::Exception& e) {
        refused = e.GetStatus().GetCode();
    }
    EXPECT_EQ(refused, kelvrnipstackErrInternal) << "another user's connection joins root's record";
    EXPECT_EQ(server.RecordOf(4100, 7, user), 0);
    EXPECT_EQ(server.GetNumClientProcesses(), 3);
}

// A process keeps its id and start time through exec: a program of another
// user that attached, then ran a set-user-id program of root, leaves its
// record to a child. Root's program attaching for itself gets a record of
// its own; a privileged peer acting for the process reaches the user's.
TEST_F(AttachmentTest, RootAttachingForItselfJoinsNoRecordOfAnotherUser) {
    constexpr uid_t kUser = 65534;
    if (::geteuid() == kUser) GTEST_SKIP() << "runs as the test's other user";
    tIpcServer& server = served->Server();
    const tPeerCredentials user{true, 4200, kUser, kUser, 7};
    const int64_t users = server.AttachClient(4200, 7, user);
    struct Row {
        const char* what;
        tPeerCredentials peer;
        bool joins;
    };
    for (const Row& row : {Row{"root's program in the same process", {true, 4200, 0, 0, 7}, false},
                           Row{"another program of root acting for the process", {true, 4300, 0, 0, 9}, true}}) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(server.RecordOf(4200, 7, row.peer) == users, row.joins);
        const int64_t record = server.AttachClient(4200, 7, row.peer);
        EXPECT_EQ(record == users, row.joins) << record;
        EXPECT_EQ(server.RecordOf(4200, 7, row.peer), record);
        server.DetachClient(record, true);
    }
}

// A process whose start cannot be read (a /proc of another pid namespace)
// is known by a handle of the process itself: its connections share its
// record while it runs; once it has ended, a process under its id whose
// start cannot be read either gets a record of its own.
TEST_F(AttachmentTest, AProcessWhoseStartCannotBeReadTakesNoRecordOfAnEndedOne) {
    tIpcServer& server = served->Server();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;) ::pause();
    }
    const tPeerCredentials peer{true, child, 0, 0, kelhost::kStartUnread};
    const int64_t first = server.AttachClient(child, kelhost::kStartUnread, peer);
    struct Row {
        const char* what;
        bool ended;
    };
    for (const Row& row : {Row{"another connection of the process", false}, Row{"a process under its id", true}}) {
        SCOPED_TRACE(row.what);
        if (row.ended) {
            ::kill(child, SIGKILL);
            ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        }
        EXPECT_EQ(server.RecordOf(child, kelhost::kStartUnread, peer) == first, !row.ended);
        const int64_t record = server.AttachClient(child, kelhost::kStartUnread, peer);
        EXPECT_EQ(record == first, !row.ended) << record;
        server.DetachClient(record, true);
    }
}

// Every attachment a connection still holds goes with its end, whichever
// way it ends: none keeps its process counted or its sockets open.
TEST_F(AttachmentTest, AConnectionsEndTakesBackEachOfItsAttachments) {
    served->Initialize();
    tClientConnection observer(served->Name());
    Attach(observer, 31, false);
    for (const bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp ? "hang-up" : "end");
        const size_t closedBefore = served->ClosedSockets().size();
        auto twice = std::make_unique<tClientConnection>(served->Name());
        Attach(*twice, 32, false);
        Attach(*twice, 32, false);
        served->Server().RegisterSocket(32, 6);
        if (!hangUp) twice->control->DetachClient();
        twice.reset();
        EXPECT_TRUE(WaitFor([&] { return observer.control->GetNumClientProcesses() == 1; }));
        EXPECT_TRUE(WaitFor([&] { return served->ClosedSockets().size() == closedBefore + 1; }));
    }
    EXPECT_EQ(served->StopCalls(), 0);
}

TEST_F(AttachmentTest, DataDetachKeepsSocketsRootDetachClosesThemInOrder) {
    tClientConnection root(served->Name()), data(served->Name());
    Attach(root, 7, true);
    Attach(data, 7, false);
    for (int s : {5, 3, 9, 3}) served->Server().RegisterSocket(7, s);

    data.control->DetachClient();
    data.control->DetachClient();  // no longer attached: nothing happens
    EXPECT_THAT(served->ClosedSockets(), IsEmpty());
    EXPECT_EQ(root.control->GetNumClientProcesses(), 1);

    // No stack yet: the record goes, its sockets cannot be closed.
    served->Initialize();
    root.control->DetachClient();
    EXPECT_THAT(served->ClosedSockets(), ElementsAre(3, 5, 9));
    EXPECT_EQ(root.control->GetNumClientProcesses(), 0);
}

TEST_F(AttachmentTest, DroppedConnectionDetaches) {
    tClientConnection observer(served->Name());
    {
        tClientConnection dropped(served->Name());
        Attach(dropped, 42, true);
        EXPECT_EQ(observer.control->GetNumClientProcesses(), 1);
    }
    EXPECT_TRUE(WaitFor([&] { return observer.control->GetNumClientProcesses() == 0; }));
}

TEST_F(AttachmentTest, LastDetachStopsOnlyAfterInitialisation) {
    {
        tClientConnection first(served->Name());
        Attach(first, 11, true);
        first.control->DetachClient();
        // Not initialised: still serving and attaching.
        Attach(first, 11, true);
        first.control->DetachClient();
    }
    EXPECT_EQ(served->StopCalls(), 0);

    served->Initialize();
    tClientConnection last(served->Name()), late(served->Name());
    Attach(last, 12, true);
    last.control->DetachClient();
    ASSERT_TRUE(WaitFor([&] { return served->StopCalls() == 1; }));
    EXPECT_NE(served->StopThread(), std::this_thread::get_id());
    EXPECT_EQ(FailureCode([&] { Attach(late, 13, true); }), kelvrnipstackErrShuttingDown);
    EXPECT_EQ(served->StopCalls(), 1);
}

TEST_F(AttachmentTest, CloseAllClientResourcesKeepsTheAttachment) {
    served->Initialize();
    tClientConnection root(served->Name());
    Attach(root, 21, true);
    served->Server().RegisterSocket(21, 4);
    served->Server().RegisterSocket(21, 2);
    root.control->CloseAllClientResources(21);
    root.control->CloseAllClientResources(99);  // not attached: nothing
    EXPECT_THAT(served->ClosedSockets(), ElementsAre(2, 4));
    EXPECT_EQ(root.control->GetNumClientProcesses(), 1);

    served->Server().RegisterSocket(21, 8);
    served->Server().UnregisterSocket(21, 77);
    served->Server().UnregisterSocket(55, 8);
    root.control->DetachClient();
    EXPECT_THAT(served->ClosedSockets(), ElementsAre(2, 4, 8));
}

TEST_F(AttachmentTest, ClosingSocketsWithoutAStackFails) {
    tClientConnection root(served->Name());
    Attach(root, 31, true);
    root.control->CloseAllClientResources(31);  // no sockets: fine without a stack
    served->Server().RegisterSocket(31, 1);
    EXPECT_EQ(FailureCode([&] { root.control->CloseAllClientResources(31); }), kelvrnipstackErrUnknownStack);
}

TEST_F(AttachmentTest, RegistrationsNeedARecordAndARunningServer) {
    tServedServer& s = *served;
    EXPECT_THROW(s.Server().RegisterSocket(404, 1), kelerr::Exception);
    EXPECT_THROW(s.Server().RegisterSomeIpInstance(404, 1), kelerr::Exception);
    tClientConnection root(s.Name());
    Attach(root, 51, true);
    s.Server().RegisterSomeIpInstance(51, 9);
    s.Server().UnregisterSomeIpInstance(51, 9);
    s.Server().Stop();
    try {
        s.Server().RegisterSocket(51, 2);
        ADD_FAILURE() << "registered while stopping";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), kelvrnipstackErrShuttingDown);
    }
    s.Server().UnregisterSocket(51, 2);  // still no effect, no failure
}

TEST_F(AttachmentTest, SecondInitialisationIsRefused) {
    served->Initialize();
    try {
        served->Initialize();
        ADD_FAILURE() << "second initialisation accepted";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), kelvrnipstackErrNameInUse);
    }
    EXPECT_EQ(served->Initializations(), 1);
    EXPECT_TRUE(served->Server().IsInitialized());
}

// The block of each connection, as the POSIX shared-memory listing shows it.
struct tShmEntry {
    bool exists = false;
    off_t size = 0;
    mode_t mode = 0;
};

tShmEntry Shm(const std::string& name) {
    struct stat info{};
    tShmEntry entry;
    if (::stat(("/dev/shm/" + name).c_str(), &info) == 0) {
        entry.exists = true;
        entry.size = info.st_size;
        entry.mode = info.st_mode & 07777;
    }
    return entry;
}

// Gives every connection an "ip" mock that answers IsIpStackInitialized
// with a record of the connection's block and current client process id.
class BlockTest : public AttachmentTest {
protected:
    struct tAnswer {
        std::string block;
        int64_t clientId;
    };

    void SetUp() override {
        ipHandlers = [this](tIpcServer&, const tIpcConnection& connection) {
            auto mock = std::make_shared<ipctest::NiceMockIpStack>();
            const std::string block = connection.block->GetName();
            const int64_t* clientId = connection.clientId;
            ON_CALL(*mock, IsIpStackInitialized()).WillByDefault([this, block, clientId] {
                std::lock_guard<std::mutex> lock(mutex);
                answers.push_back({block, *clientId});
                return true;
            });
            return mock;
        };
        AttachmentTest::SetUp();
    }

    tAnswer LastAnswer() {
        std::lock_guard<std::mutex> lock(mutex);
        return answers.empty() ? tAnswer{} : answers.back();
    }

    std::mutex mutex;
    std::vector<tAnswer> answers;
};

TEST_F(BlockTest, EachConnectionHasItsOwnBlockUntilItEnds) {
    auto first = std::make_unique<tClientConnection>(served->Name());
    tClientConnection second(served->Name());
    // "ip" and "someip" answer before any attach.
    EXPECT_TRUE(first->ip->IsIpStackInitialized());
    const tAnswer unattached = LastAnswer();
    EXPECT_EQ(unattached.clientId, 0);
    first->someIp->ConfigureSomeIP("{}");

    const thrift::AttachClientOutput attached = Attach(second, 61, false);
    EXPECT_EQ(attached.sharedMemSize, 5242880);
    EXPECT_EQ(attached.serverPid, ::getpid());
    EXPECT_TRUE(second.ip->IsIpStackInitialized());
    const tAnswer afterAttach = LastAnswer();
    EXPECT_EQ(afterAttach.clientId, 61);
    EXPECT_EQ(afterAttach.block, attached.sharedMemName);

    const std::vector<std::string> blocks{unattached.block, afterAttach.block};
    EXPECT_NE(blocks[0], blocks[1]);
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (const std::string& name : blocks) {
        EXPECT_TRUE(std::regex_match(name, uuid)) << name;
        const tShmEntry entry = Shm(name);
        EXPECT_TRUE(entry.exists) << name;
        EXPECT_EQ(entry.size, 5242880);
        EXPECT_EQ(entry.mode, 0600u);
    }

    // Ends unattached, then attached: both names go.
    first.reset();
    second.Close();
    EXPECT_TRUE(WaitFor([&] { return !Shm(blocks[0]).exists && !Shm(blocks[1]).exists; }));
}


// How the connections of one open of a process end.
enum class tEnd { detach, death, clear };
struct tEnding {
    tEnd end;
    int others;  // plain connections of the open besides its root
};

std::string EndingName(const tEnding& ending) {
    static const char* const ends[] = {"Detach", "Death", "Clear"};
    return ends[static_cast<int>(ending.end)] + std::to_string(ending.others) + "Others";
}

// A process's root connection ends while other connections of its record
// may remain (a call in progress on them), and the process opens the stack
// again before they end: the root's end closes the first open's sockets and
// no longer counts the process; the others, when they end, take back only
// their own attachments, never the second open's record or sockets.
class RootEndTest : public AttachmentTest, public ::testing::WithParamInterface<tEnding> {
protected:
    // Ends `connection` of process `pid` the row's way, once the end is
    // seen: a detach or clear by its reply, a death by its block's removal.
    // A clear is the root's; the connections still in a call at a clear
    // end with their own ends.
    void End(std::unique_ptr<tClientConnection>& connection, const std::string& block, int64_t pid, bool root) {
        const tEnd end = GetParam().end == tEnd::clear && !root ? tEnd::death : GetParam().end;
        switch (end) {
            case tEnd::clear:
                connection->control->CloseAllClientResources(pid);
                [[fallthrough]];
            case tEnd::detach:
                connection->control->DetachClient();
                break;
            case tEnd::death:
                break;
        }
        connection.reset();
        EXPECT_TRUE(WaitFor([&] { return !Shm(block).exists; })) << block;
    }
};

TEST_P(RootEndTest, OtherConnectionsTakeBackOnlyTheirOwnAttachment) {
    constexpr int64_t kProcess = 71;
    served->Initialize();
    // Another process keeps the server from stopping.
    tClientConnection observer(served->Name());
    Attach(observer, 72, true);

    auto root = std::make_unique<tClientConnection>(served->Name());
    const std::string rootBlock = Attach(*root, kProcess, true).sharedMemName;
    std::vector<std::unique_ptr<tClientConnection>> others;
    std::vector<std::string> otherBlocks;
    for (int i = 0; i < GetParam().others; ++i) {
        others.push_back(std::make_unique<tClientConnection>(served->Name()));
        otherBlocks.push_back(Attach(*others.back(), kProcess, false).sharedMemName);
    }
    for (int s : {5, 3}) served->Server().RegisterSocket(kProcess, s);

    End(root, rootBlock, kProcess, true);
    EXPECT_THAT(served->ClosedSockets(), ElementsAre(3, 5));
    EXPECT_EQ(observer.control->GetNumClientProcesses(), 1);
    // What remains of the first open keeps nothing open.
    EXPECT_THROW(served->Server().RegisterSocket(kProcess, 11), kelerr::Exception);

    // The process opens the stack again.
    tClientConnection again(served->Name());
    Attach(again, kProcess, true);
    served->Server().RegisterSocket(kProcess, 7);
    for (size_t i = 0; i < others.size(); ++i) End(others[i], otherBlocks[i], kProcess, false);

    EXPECT_THAT(served->ClosedSockets(), ElementsAre(3, 5));
    EXPECT_EQ(observer.control->GetNumClientProcesses(), 2);
    served->Server().RegisterSocket(kProcess, 9);
    EXPECT_EQ(served->StopCalls(), 0);
    // The second open's root takes its record with it.
    again.control->DetachClient();
    EXPECT_THAT(served->ClosedSockets(), ElementsAre(3, 5, 7, 9));
    EXPECT_EQ(observer.control->GetNumClientProcesses(), 1);
    EXPECT_EQ(served->StopCalls(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RootEndTest,
    ::testing::Values(tEnding{tEnd::detach, 0}, tEnding{tEnd::detach, 1}, tEnding{tEnd::detach, 2},
                      tEnding{tEnd::death, 0}, tEnding{tEnd::death, 1}, tEnding{tEnd::death, 2},
                      tEnding{tEnd::clear, 0}, tEnding{tEnd::clear, 1}, tEnding{tEnd::clear, 2}),
    [](const auto& info) { return EndingName(info.param); });

}  // namespace
}  // namespace ipcservertest
