// What other clients may reach in a kelvrnipstackp run as root: another
// user's connections (attached or not) and a second program of root, each
// a separate client record, against the owner's UDP socket; a block its
// peer shrinks; kit sockets and blocked receives of another user. The
// owner keeps its socket, its queued datagrams and its service; the
// process's memory and descriptors are printed for the record.
#include <arpa/inet.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <iostream>
#include <memory>

#include "OwnershipFixture.h"
#include "ipstack/ipc/tPeerLedger.h"
#include "support/IdleProcesses.h"

namespace processtest::ownershiptest {
namespace {

// Each row a client record other than the owner's: every call that names
// the owner's socket is refused with -13809, and the owner's socket, its
// queued datagrams and the process stay as they were.
struct tTrespass {
    const char* name;
    uid_t uid;
    const char* attach;
};

class SocketTrespassTest : public OwnershipTest, public ::testing::WithParamInterface<tTrespass> {};

TEST_P(SocketTrespassTest, EveryCallOnTheOwnersSocketIsRefused) {
    const tTrespass& row = GetParam();
    Queue();
    const tProcessUse before = Use();
    tProcessUse during;
    {
        tPeerProgram trespasser({kTrespasser, ipcName, "names", std::to_string(ownSocket), row.attach}, row.uid,
                                row.uid);
        ASSERT_EQ(trespasser.WaitForCount("done", 0), 1);
        for (const char* call : {"getsockname", "getpeername", "getsockopt", "setsockopt", "recvfrom",
                                 "recvfrom_sharedmem", "recv_udp_high_level", "recv_tcp_high_level", "sendto",
                                 "sendto_sharedmem", "sendto_high_level", "select", "connect", "bind", "listen",
                                 "accept", "shutdown", "close"}) {
            EXPECT_EQ(trespasser.WaitForCount(call, INT_MIN), kBadDescriptor) << call;
        }
        // Who is attached is told to attached clients and root only.
        const bool told = std::string(row.attach) == "attach" || row.uid == 0;
        EXPECT_EQ(trespasser.WaitForCount("clients", INT_MIN), told ? 0 : kelvrnipstackErrInternal);
        during = Use();
        EXPECT_TRUE(trespasser.Release());
    }
    EXPECT_EQ(OwnerSocketIntact(), "");
    EXPECT_EQ(OwnerServed(), "");
    Record(row.name, before, during, Use());
    EXPECT_FALSE(Run("own").Ended());
}

INSTANTIATE_TEST_SUITE_P(
    Records, SocketTrespassTest,
    ::testing::Values(tTrespass{"another user, attached", kOtherUser, "attach"},
                      tTrespass{"another user, never attached", kOtherUser, "stranger"},
                      tTrespass{"a second program of root, attached", 0, "attach"},
                      tTrespass{"a second program of root, never attached", 0, "stranger"}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

// A client of root ends and leaves its connection, with its socket, to a
// child; a process of another user that got its id attaches and gets a
// record of its own: every call on the socket is refused, and the socket
// keeps its port and the datagrams queued at it.
TEST_F(OwnershipTest, AProcessUnderTheIdOfAnEndedClientOfRootGetsARecordOfItsOwn) {
    constexpr uint16_t kClientPort = 4713;
    tPeerProgram client({kTrespasser, ipcName, "handoff", std::to_string(kClientPort)}, 0, 0);
    const int clientSocket = client.WaitForCount("socket", 0);
    ASSERT_GE(clientSocket, 0);
    const pid_t ended = client.Pid();
    ASSERT_TRUE(client.WaitForEnd());
    const qvsockaddr to = Loopback(kClientPort);
    kelerr::Status status;
    ASSERT_EQ(Ip().sendto(sender, "for root", 8, 0, &to, sizeof(sockaddr_in), status), 8);
    {
        tPeerProgram trespasser({kTrespasser, ipcName, "names", std::to_string(clientSocket), "attach"}, kOtherUser,
                                kOtherUser, ended);
        if (trespasser.Pid() < 0) {
            errno = trespasser.StartError();
            if (const char* why = keltest::IdleProcesses::HandOnRefusal(-1)) GTEST_SKIP() << why;
        }
        ASSERT_EQ(trespasser.Pid(), ended);
        ASSERT_EQ(trespasser.WaitForCount("done", 0), 1);
        for (const char* call : {"getsockname", "recvfrom", "sendto", "select", "bind", "close"}) {
            EXPECT_EQ(trespasser.WaitForCount(call, INT_MIN), kBadDescriptor) << call;
        }
        EXPECT_EQ(trespasser.WaitForCount("clients", INT_MIN), 0);
        EXPECT_TRUE(trespasser.Release());
    }
    // The port is still taken by the client's socket.
    const int again = MakeUdpSocket(kClientPort);
    EXPECT_LT(again, 0);
    EXPECT_EQ(OwnerServed(), "");
    EXPECT_FALSE(Run("own").Ended());
    EXPECT_TRUE(client.Release());
}

// The other order: another user's process leaves an attached connection
// and one not attached to a child, and root's next program gets its id.
// The attached connection reaches none of that program's sockets, and the
// other may no longer attach for the id.
TEST_F(OwnershipTest, ConnectionsLeftUnderAnIdThatRootsNextProgramGetsReachNothingOfIt) {
    constexpr uint16_t kProgramPort = 4714;
    tPeerProgram parker({kTrespasser, ipcName, "park"}, kOtherUser, kOtherUser);
    ASSERT_EQ(parker.WaitForCount("parked", 1), 1);
    const pid_t ended = parker.Pid();
    ASSERT_TRUE(parker.WaitForEnd());
    tPeerProgram program({kTrespasser, ipcName, "hold", std::to_string(kProgramPort)}, 0, 0, ended);
    if (program.Pid() < 0) {
        errno = program.StartError();
        if (const char* why = keltest::IdleProcesses::HandOnRefusal(-1)) GTEST_SKIP() << why;
    }
    ASSERT_EQ(program.Pid(), ended);
    ASSERT_GE(program.WaitForCount("socket", 0), 0);
    parker.Release();
    // "attach" comes before "reached".
    EXPECT_EQ(parker.WaitForCount("reached", 0), 0);
    EXPECT_EQ(parker.WaitForCount("attach", INT_MIN), kelvrnipstackErrInternal);
    EXPECT_LT(MakeUdpSocket(kProgramPort), 0) << "the program's socket keeps its port";
    EXPECT_TRUE(program.Release());
    EXPECT_EQ(OwnerServed(), "");
}

// What Linux answers a process of another user for `request` on its own
// sockets: the errno, 0 when it was done.
int LinuxAnswersAnotherUser(int (*request)()) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(255);
        ::_exit(request());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

int ErrnoOf(int result) { return result < 0 ? errno : 0; }

int BindLoopback(int type, uint16_t port) {
    const int s = ::socket(AF_INET, type, 0);
    if (s < 0) return errno;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ErrnoOf(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

// Each request of the stack that Linux reserves to a privileged process
// (the trespasser's "privileged" mode), with the same request on Linux.
struct tPrivileged {
    const char* name;
    int (*onLinux)();
    bool servedToRoot;  // the stack serves it here (else the kit refuses it for a reason of its own)
};

const tPrivileged kPrivileged[] = {
    {"raw4", [] { return ErrnoOf(::socket(AF_INET, SOCK_RAW, IPPROTO_UDP)); }, true},
    {"raw6", [] { return ErrnoOf(::socket(AF_INET6, SOCK_RAW, IPPROTO_UDP)); }, false},
    {"packet", [] { return ErrnoOf(::socket(AF_PACKET, SOCK_RAW, 0)); }, false},
    {"bind80", [] { return BindLoopback(SOCK_DGRAM, 80); }, true},
    {"bind1023", [] { return BindLoopback(SOCK_STREAM, 1023); }, true},
    // A change of the device: Linux lets a process bind a socket to a
    // device once, the stack refuses every binding to another user.
    {"bindtodevice",
     [] {
         const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
         if (s < 0 || ::setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, "lo", 3) != 0) return errno;
         return ErrnoOf(::setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, "lo", 3));
     },
     false},
};

// Another user gets from the stack what Linux gives it; root's programs
// are not held to it.
TEST_F(OwnershipTest, PrivilegedRequestsAnswerAnotherUserAsLinuxDoes) {
    Queue();
    for (const uid_t uid : {uid_t{0}, kOtherUser}) {
        SCOPED_TRACE(uid);
        tPeerProgram caller({kTrespasser, ipcName, "privileged"}, uid, uid);
        ASSERT_EQ(caller.WaitForCount("done", 0), 1);
        for (const tPrivileged& request : kPrivileged) {
            SCOPED_TRACE(request.name);
            const int linuxErrno = LinuxAnswersAnotherUser(request.onLinux);
            ASSERT_GT(linuxErrno, 0) << "Linux refuses it to an unprivileged process";
            const int32_t refusal = kelvrnipstackErrSocketFirst - linuxErrno;
            const int code = caller.WaitForCount(request.name, INT_MIN);
            if (uid != 0) {
                EXPECT_EQ(code, refusal);
            } else if (request.servedToRoot) {
                EXPECT_EQ(code, 0);
            } else {
                EXPECT_NE(code, refusal);
            }
        }
        EXPECT_TRUE(caller.Release());
    }
    EXPECT_EQ(OwnerSocketIntact(), "") << "no raw socket took the owner's datagrams";
    EXPECT_EQ(OwnerServed(), "");
}

// An attached user that shrinks its own block to nothing: its sends from
// and receive into the block fail, the process goes on serving.
TEST_F(OwnershipTest, AShrunkBlockFailsItsOwnCallsAndTheProcessServesOn) {
    Queue();
    const tProcessUse before = Use();
    tProcessUse during;
    {
        tPeerProgram trespasser({kTrespasser, ipcName, "shrink", std::to_string(kSenderPort)}, kOtherUser,
                                kOtherUser);
        ASSERT_EQ(trespasser.WaitForCount("done", 0), 1);
        EXPECT_EQ(trespasser.WaitForCount("shrunk", 0), 1);
        for (const char* call : {"sendto_sharedmem", "sendto_high_level", "recvfrom_sharedmem"}) {
            EXPECT_EQ(trespasser.WaitForCount(call, INT_MIN), kelvrnipstackErrInternal) << call;
        }
        during = Use();
        EXPECT_TRUE(trespasser.Release());
    }
    EXPECT_FALSE(Run("own").Ended());
    EXPECT_EQ(OwnerSocketIntact(), "");
    EXPECT_EQ(OwnerServed(), "");
    Record("another user, block shrunk to 0", before, during, Use());
}

// Another user's kit sockets stop at its bound; the owner makes sockets
// meanwhile, and the user's sockets are given back with its connection.
TEST_F(OwnershipTest, AnotherUsersKitSocketsStopAtItsBound) {
    const tProcessUse before = Use();
    tProcessUse during;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        tPeerProgram trespasser({kTrespasser, ipcName, "sockets"}, kOtherUser, kOtherUser);
        ASSERT_EQ(trespasser.WaitForCount("done", 0), 1);
        EXPECT_EQ(trespasser.WaitForCount("made", 0), static_cast<int>(nKELVRNIPSTACK_23_8::kMaxSocketsPerPeerUser));
        EXPECT_EQ(trespasser.WaitForCount("refused", INT_MIN), -13823);
        EXPECT_EQ(OwnerServed(), "");
        during = Use();
        EXPECT_TRUE(trespasser.Release());
    }
    EXPECT_EQ(OwnerServed(), "");
    Record("another user, kit sockets until refused", before, during, Use());
}

// Receives of another user that wait in the kit: their buffers hold only
// what arrived, and count against the user's bound while they wait.
TEST_F(OwnershipTest, BlockedReceivesOfAnotherUserStayWithinItsBound) {
    constexpr int kReceives = 32;
    const tProcessUse before = Use();
    tProcessUse during;
    {
        tPeerProgram trespasser({kTrespasser, ipcName, "receives", std::to_string(kReceives),
                                 std::to_string(lib::kMaxReceiveLength)},
                                kOtherUser, kOtherUser);
        EXPECT_EQ(trespasser.WaitForCount("ready", 0), kReceives);
        EXPECT_EQ(OwnerServed(), "");
        during = Use();
        EXPECT_TRUE(trespasser.Release());
    }
    EXPECT_EQ(OwnerServed(), "");
    Record("another user, 32 blocked recvfrom(5 MiB)", before, during, Use());
#if !defined(__SANITIZE_THREAD__)
    EXPECT_LE(during.residentKb - before.residentKb, 48 * kMiB);
#endif
}

}  // namespace
}  // namespace processtest::ownershiptest
