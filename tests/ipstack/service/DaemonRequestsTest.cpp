// Instance identifiers and the stack listing through kelvrnipstackd, with
// the generated C++ client, raw messages and python3-thrift.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <iostream>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>

#include "DaemonFixture.h"
#include "ipstack/idl/IpcTransport.h"
#include "ipstack/ipc/tIpcClientIpStackMgr.h"
#include "ipstack/shared/IpStackConstants.h"
#include "kelvrnipstackStatus.h"
#include "support/ConnectionFlood.h"
#include "support/NetNamespace.h"
#include "support/PeerProgram.h"
#include "support/Wait.h"
#include "support/SquattedNames.h"

namespace daemontest {
namespace {

namespace lib = nKELVRNIPSTACK_LIB_23_8;
using apache::thrift::protocol::TType;

class DaemonRequests : public tServingDaemonTest {
protected:
    template <class Call>
    decltype(auto) Run(Call&& call) {
        std::lock_guard<std::mutex> lock(client->GetMutex());
        return client->Run(std::forward<Call>(call));
    }
    int16_t Take(int64_t holder) {
        return Run([&](thrift::IpStackMgrClient& c) { return c.GetUnusedStackInstanceId(holder); });
    }
    void Release(int16_t id) {
        Run([&](thrift::IpStackMgrClient& c) { c.ReleaseStackInstanceId(id); });
    }
    int32_t TakeFails(int64_t holder) {
        return Request([&](thrift::IpStackMgrClient& c) { c.GetUnusedStackInstanceId(holder); });
    }
    std::vector<std::string> Listed() {
        std::vector<std::string> listed;
        Run([&](thrift::IpStackMgrClient& c) { c.GetAllStacksNames(listed); });
        return listed;
    }
};

// python3-thrift asks for one identifier; its answer, or -99999 on failure.
int PythonTakesAnIdentifier(int64_t holder) {
    const std::string script = std::string(KEL_SOURCE_DIR) + "/tests/ipstack/service/take_instance_id.py";
    std::string output;
    const int status = keltest::RunProgram({"/usr/bin/python3", script, std::to_string(holder)}, &output);
    if (status != 0) {
        ADD_FAILURE() << "python3: " << output;
        return -99999;
    }
    return std::stoi(output);
}

TEST_F(DaemonRequests, IdentifiersFromOneUpAndTheLastReleasedFirst) {
    const int64_t self = ::getpid();
    EXPECT_EQ(PythonTakesAnIdentifier(self), 1);
    EXPECT_EQ(Take(self), 2);
    EXPECT_EQ(Take(self), 3);
    Release(2);
    Release(2);
    EXPECT_EQ(Take(self), 2);
    EXPECT_EQ(Take(self), 4);

    // 5 .. 65535, identifier 7 held by a process that has ended.
    const pid_t gone = ReapedChild();
    for (int32_t id = 5; id <= 65535; ++id) {
        const int16_t taken = Take(id == 7 ? gone : self);
        ASSERT_EQ(static_cast<uint16_t>(taken), id);
        if (id == 32768) {
            EXPECT_EQ(taken, -32768);
            Release(-32768);
            ASSERT_EQ(Take(self), -32768);
        }
    }
    EXPECT_EQ(Take(self), 7);
    EXPECT_EQ(TakeFails(self), kelvrnipstackErrInternal);
    Release(-1);
    EXPECT_EQ(Take(self), -1);
}

TEST_F(DaemonRequests, ReleasesTakesTestStacksAndDefaultStacksOfAnotherUserAreRefused) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to run a peer as another user";
    ASSERT_EQ(Take(12345), 1);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
        int result = 0;
        try {
            lib::tIpcClientIpStackMgr other;
            std::lock_guard<std::mutex> lock(other.GetMutex());
            const auto refused = [&](auto&& call) {
                try {
                    other.Run(call);
                } catch (const thrift::IpcException& e) {
                    return e.code == kelvrnipstackErrInternal;
                }
                return false;
            };
            if (!refused([](thrift::IpStackMgrClient& c) { c.ReleaseStackInstanceId(1); })) result |= 1;
            if (!refused([](thrift::IpStackMgrClient& c) { c.TestCreateStacks("ENET2", 1); })) result |= 2;
            // Default stacks serve every user: only root starts or closes them; listing stays open.
            if (!refused([](thrift::IpStackMgrClient& c) { c.EnableDefaultStack("ENET1", true); })) result |= 32;
            if (!refused([](thrift::IpStackMgrClient& c) { c.EnableDefaultStack("ENET1", false); })) result |= 64;
            std::vector<std::string> listed;
            other.Run([&](thrift::IpStackMgrClient& c) { c.GetAllStacksNames(listed); });
            // Not for a process that never ends; for itself, and it may give it back.
            if (!refused([](thrift::IpStackMgrClient& c) { c.GetUnusedStackInstanceId(1); })) result |= 8;
            const int16_t own = other.Run(
                [](thrift::IpStackMgrClient& c) { return c.GetUnusedStackInstanceId(static_cast<int64_t>(::getpid())); });
            if (own != 2) result |= 16;
            other.Run([own](thrift::IpStackMgrClient& c) { c.ReleaseStackInstanceId(own); });
        } catch (const std::exception&) {
            result |= 4;
        }
        ::_exit(result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // 1 is still held.
    EXPECT_EQ(Take(12345), 2);
}

// A process of another user that takes identifiers for itself until the
// daemon refuses, reports how many, and holds them until it is released
// (or its own minute has run out).
class tIdentifierTaker {
public:
    static constexpr int kMostTries = 2000;

    explicit tIdentifierTaker(uid_t uid) {
        int report[2];
        int release[2];
        if (::pipe(report) != 0 || ::pipe(release) != 0) return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(report[0]);
            ::close(release[1]);
            Take(uid, report[1], release[0]);
        }
        ::close(report[1]);
        ::close(release[0]);
        m_release = release[1];
        if (::read(report[0], &m_taken, sizeof m_taken) != static_cast<ssize_t>(sizeof m_taken)) m_taken = -1;
        ::close(report[0]);
    }
    ~tIdentifierTaker() { Release(); }

    // How many it took; -1 when it failed otherwise.
    int Taken() const { return m_taken; }
    // Ends it; true when it ended by itself with exit code 0. (A byte, not
    // the pipe's end: later children hold copies of its write end.)
    bool Release() {
        if (m_child <= 0) return false;
        const char go = 'g';
        const bool told = ::write(m_release, &go, 1) == 1;
        ::close(m_release);
        int status = 0;
        const bool clean = ::waitpid(m_child, &status, 0) == m_child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        m_child = -1;
        return told && clean;
    }

private:
    [[noreturn]] static void Take(uid_t uid, int report, int release) {
        ::alarm(60);
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(100);
        int taken = 0;
        try {
            lib::tIpcClientIpStackMgr daemon;
            std::lock_guard<std::mutex> lock(daemon.GetMutex());
            for (; taken < kMostTries; ++taken) {
                try {
                    daemon.Run([](thrift::IpStackMgrClient& c) { c.GetUnusedStackInstanceId(::getpid()); });
                } catch (const thrift::IpcException& e) {
                    if (e.code != kelvrnipstackErrInternal) taken = -1;
                    break;
                }
            }
        } catch (const std::exception&) {
            taken = -1;
        }
        if (::write(report, &taken, sizeof taken) != static_cast<ssize_t>(sizeof taken)) ::_exit(101);
        char byte = 0;
        ::_exit(::read(release, &byte, 1) == 1 ? 0 : 102);
    }

    pid_t m_child = -1;
    int m_release = -1;
    int m_taken = -1;
};

// Processes of another user take their quota and no more; root and a third
// user are served during, and the user's next process after, the others
// ended.
TEST_F(DaemonRequests, AnotherUsersProcessesTakeTheirQuotaAndNoMore) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to run peers as other users";
    constexpr int kPerProcess = 256;
    constexpr int kPerUser = 1024;
    std::vector<std::unique_ptr<tIdentifierTaker>> takers;
    for (int expected : {kPerProcess, kPerProcess, kPerProcess, kPerUser - 3 * kPerProcess, 0}) {
        takers.push_back(std::make_unique<tIdentifierTaker>(65534));
        EXPECT_EQ(takers.back()->Taken(), expected);
    }
    EXPECT_EQ(Take(::getpid()), kPerUser + 1);
    {
        tIdentifierTaker third(65533);
        EXPECT_EQ(third.Taken(), kPerProcess);
        EXPECT_TRUE(third.Release());
    }
    for (auto& taker : takers) EXPECT_TRUE(taker->Release());
    // Identifiers of the user's ended processes go to its next one.
    tIdentifierTaker next(65534);
    EXPECT_EQ(next.Taken(), kPerProcess);
    EXPECT_TRUE(next.Release());
    EXPECT_EQ(TakeFails(::getpid()), 0);
}

// Each connection has a handler of its own: ending one leaves the others
// answering, and a new one is served.
TEST_F(DaemonRequests, EndingOneConnectionLeavesAnotherWorking) {
    auto other = std::make_unique<lib::tIpcClientIpStackMgr>();
    {
        std::lock_guard<std::mutex> lock(other->GetMutex());
        EXPECT_EQ(other->Run([](thrift::IpStackMgrClient& c) { return c.GetUnusedStackInstanceId(::getpid()); }), 1);
    }
    other.reset();
    EXPECT_EQ(Take(::getpid()), 2);
    auto third = std::make_unique<lib::tIpcClientIpStackMgr>();
    std::lock_guard<std::mutex> lock(third->GetMutex());
    EXPECT_EQ(third->Run([](thrift::IpStackMgrClient& c) { return c.GetUnusedStackInstanceId(::getpid()); }), 3);
    EXPECT_EQ(Take(::getpid()), 4);
}

// Floods with the daemon's open-file limit cut to 128: another user holds
// at most a quarter of it in connections, and a flood that takes every
// descriptor (root is held to no share) leaves the daemon serving afterwards.
TEST_F(DaemonRequests, FloodsLeaveTheDaemonServing) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to flood as another user";
    constexpr rlim_t kFileLimit = 128;
    const rlimit limit{kFileLimit, kFileLimit};
    ASSERT_EQ(::prlimit(daemon.Pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    const std::string path = lib::AbstractSocketPath(lib::kIpStackMgrEndpoint);
    const int share = static_cast<int>(kFileLimit / 4);
    {
        keltest::tConnectionFlood flood(path, 3 * share, 65534, 65534);
        ASSERT_EQ(flood.Connected(), 3 * share);
        EXPECT_EQ(flood.ClosedByServer(2 * share), 2 * share);
        EXPECT_EQ(Take(::getpid()), 1);
        EXPECT_TRUE(flood.Release());
    }
    {
        keltest::tConnectionFlood flood(path, 2 * static_cast<int>(kFileLimit), 0, 0);
        ASSERT_EQ(flood.Connected(), 2 * static_cast<int>(kFileLimit));
        EXPECT_EQ(Take(::getpid()), 2) << "an established connection is served";
        EXPECT_TRUE(flood.Release());
    }
    // A new connection is accepted and served again.
    lib::tIpcClientIpStackMgr fresh;
    std::lock_guard<std::mutex> lock(fresh.GetMutex());
    EXPECT_EQ(fresh.Run([](thrift::IpStackMgrClient& c) { return c.GetUnusedStackInstanceId(::getpid()); }), 3);
    EXPECT_EQ(daemon.Errors(), "");
}

// Connections of other users against the daemon with its open-file limit
// cut to 128: how many users, connections each, what each sends first, and
// how many the daemon closes (at once, or when a begun frame's time is up).
// A new connection of the owner is served during and after each; the
// daemon's memory and descriptors are printed for the record.
struct tDaemonConnectionAttack {
    const char* name;
    int users;
    int perUser;
    std::string firstBytes;
    int closed;
};

class DaemonConnectionAttacks : public DaemonRequests, public ::testing::WithParamInterface<tDaemonConnectionAttack> {
protected:
    // A new connection takes an identifier; "" or what failed. A call that
    // hangs is left to end with the fixture, after the attack was released.
    std::string OwnerResult() {
        ownerCalls.push_back(std::async(std::launch::async, []() -> std::string {
            try {
                lib::tIpcClientIpStackMgr fresh;
                std::lock_guard<std::mutex> lock(fresh.GetMutex());
                const int16_t id =
                    fresh.Run([](thrift::IpStackMgrClient& c) { return c.GetUnusedStackInstanceId(::getpid()); });
                return id > 0 ? "" : "identifier " + std::to_string(id);
            } catch (const std::exception& e) {
                return std::string("failed: ") + e.what();
            }
        }));
        if (ownerCalls.back().wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            return "no answer within 20 s";
        }
        return ownerCalls.back().get();
    }
    std::vector<std::future<std::string>> ownerCalls;
};

TEST_P(DaemonConnectionAttacks, TheOwnerIsServedAndTheDaemonHoldsNoMoreThanItsBounds) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to flood as other users";
    const tDaemonConnectionAttack& attack = GetParam();
    constexpr rlim_t kFileLimit = 128;
    const rlimit limit{kFileLimit, kFileLimit};
    ASSERT_EQ(::prlimit(daemon.Pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    const std::string path = lib::AbstractSocketPath(lib::kIpStackMgrEndpoint);
    const keltest::tProcessUse before = keltest::ReadProcessUse(daemon.Pid());
    keltest::tProcessUse during;
    std::string ownerDuring;
    {
        std::vector<std::unique_ptr<keltest::tConnectionFlood>> floods;
        for (int user = 0; user < attack.users; ++user) {
            floods.push_back(std::make_unique<keltest::tConnectionFlood>(path, attack.perUser, 65534 - user,
                                                                         65534 - user, attack.firstBytes));
        }
        for (auto& flood : floods) ASSERT_EQ(flood->Connected(), attack.perUser);
        // What the daemon holds once it has accepted what it keeps (for the
        // record; a time limit may end them meanwhile).
        const int mostHeld = std::min({attack.users * attack.perUser, attack.users * 32, 64});
        keltest::tProcessUse held;
        keltest::waitFor(
            [&] { return (held = keltest::ReadProcessUse(daemon.Pid())).descriptors >= before.descriptors + mostHeld; },
            std::chrono::seconds(4));
        std::cout << "[attack] daemon, " << attack.name << ": held " << held.residentKb / 1024 << " MiB, "
                  << held.descriptors << " fds" << std::endl;
        int closed = 0;
        keltest::waitFor([&] {
            closed = 0;
            for (auto& flood : floods) closed += flood->ClosedByServer(0);
            return closed >= attack.closed;
        });
        EXPECT_EQ(closed, attack.closed);
        ownerDuring = OwnerResult();
        during = keltest::ReadProcessUse(daemon.Pid());
        EXPECT_EQ(ownerDuring, "");
        for (auto& flood : floods) EXPECT_TRUE(flood->Release());
    }
    const std::string ownerAfter = OwnerResult();
    EXPECT_EQ(ownerAfter, "");
    const keltest::tProcessUse after = keltest::ReadProcessUse(daemon.Pid());
    const auto describe = [](const keltest::tProcessUse& use) {
        return std::to_string(use.residentKb / 1024) + " MiB, " + std::to_string(use.descriptors) + " fds";
    };
    std::cout << "[attack] daemon, " << attack.name << ": owner during "
              << (ownerDuring.empty() ? "served" : ownerDuring) << ", after "
              << (ownerAfter.empty() ? "served" : ownerAfter) << "; before " << describe(before) << ", during "
              << describe(during) << ", after " << describe(after) << std::endl;
    // Other users together hold at most half of the limit.
    EXPECT_LE(during.descriptors, before.descriptors + static_cast<int>(kFileLimit / 2) + 4);
    EXPECT_EQ(daemon.Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, DaemonConnectionAttacks,
    ::testing::Values(
        // Four users each within its share: together beyond half the limit.
        tDaemonConnectionAttack{"four users, a share each", 4, 32, "", 4 * 32 - 64},
        // 14 bytes of a 100-byte frame, then nothing: closed once the frame's time is up.
        tDaemonConnectionAttack{"one user, 14 of 100 bytes and stall", 1, 32,
                                std::string("\0\0\0\x60", 4) + std::string(10, 'x'), 32}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

// Writes one raw request and reads the reply's header and result.
struct tRawExchange {
    lib::tIpcClientTransport transport = lib::MakeIpcClientTransport(lib::kIpStackMgrEndpoint);
    apache::thrift::protocol::TBinaryProtocol protocol{transport.transport};

    tRawExchange() { transport.transport->open(); }

    template <class WriteArguments>
    void Send(const std::string& name, int32_t seqid, WriteArguments&& writeArguments) {
        protocol.writeMessageBegin(name, apache::thrift::protocol::T_CALL, seqid);
        protocol.writeStructBegin("args");
        writeArguments();
        protocol.writeFieldStop();
        protocol.writeStructEnd();
        protocol.writeMessageEnd();
        transport.transport->flush();
    }
    apache::thrift::protocol::TMessageType Receive(std::string& name, int32_t& seqid) {
        apache::thrift::protocol::TMessageType type;
        protocol.readMessageBegin(name, type, seqid);
        return type;
    }
};

// A listing larger than the socket buffers that the peer never reads ends
// its connection once the reply's time is up; the daemon serves on.
TEST_F(DaemonRequests, AReplyThePeerDoesNotReadEndsItsConnection) {
    constexpr int kNames = 4000;
    keltest::tSoftFileLimit raised(kNames + 1024);
    std::vector<int> names;
    const std::string stem = std::string(lib::kIpcNamePrefix) + "unread-" + std::to_string(::getpid()) + "-" +
                             std::string(60, 'n') + "-";
    for (int i = 0; i < kNames; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0) << i;
        names.push_back(fd);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = lib::AbstractSocketPath(stem + std::to_string(i));
        std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path));
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << i;
        ASSERT_EQ(::listen(fd, 1), 0);
    }
    tRawExchange raw;
    raw.Send("GetAllStacksNames", 1, [] {});
    pollfd polled{raw.transport.socket->getSocketFD(), POLLRDHUP, 0};
    ASSERT_EQ(::poll(&polled, 1, keltest::kWaitTimeoutMs), 1) << "the connection outlived its unread reply";
    EXPECT_NE(polled.revents & (POLLHUP | POLLRDHUP), 0);
    for (const int fd : names) ::close(fd);
    EXPECT_EQ(Take(::getpid()), 1);
    EXPECT_EQ(daemon.Errors(), "");
}

TEST_F(DaemonRequests, PrefixedNamesAreUnknownAndMistypedFieldsArriveAsDefaults) {
    ASSERT_EQ(Take(::getpid()), 1);
    tRawExchange raw;
    raw.Send("ip:GetAllStacksNames", 5, [] {});
    std::string name;
    int32_t seqid = 0;
    ASSERT_EQ(raw.Receive(name, seqid), apache::thrift::protocol::T_EXCEPTION);
    EXPECT_EQ(name, "ip:GetAllStacksNames");
    EXPECT_EQ(seqid, 5);
    apache::thrift::TApplicationException failure;
    failure.read(&raw.protocol);
    raw.protocol.readMessageEnd();
    EXPECT_EQ(failure.getType(), apache::thrift::TApplicationException::UNKNOWN_METHOD);
    EXPECT_STREQ(failure.what(), "Invalid method name: 'ip:GetAllStacksNames'");

    // The connection goes on; an i32 "instanceId" reaches the handler as 0,
    // so identifier 1 stays taken.
    raw.Send("ReleaseStackInstanceId", 6, [&] {
        raw.protocol.writeFieldBegin("instanceId", apache::thrift::protocol::T_I32, 1);
        raw.protocol.writeI32(1);
        raw.protocol.writeFieldEnd();
    });
    ASSERT_EQ(raw.Receive(name, seqid), apache::thrift::protocol::T_REPLY);
    EXPECT_EQ(name, "ReleaseStackInstanceId");
    EXPECT_EQ(seqid, 6);
    std::string ignored;
    TType type;
    int16_t id = -1;
    raw.protocol.readStructBegin(ignored);
    raw.protocol.readFieldBegin(ignored, type, id);
    EXPECT_EQ(type, apache::thrift::protocol::T_STOP);
    EXPECT_EQ(Take(::getpid()), 2);
}

// An abstract Unix socket bound by the test with exactly `name`.
int BindAbstract(const std::string& name, bool listen) {
    if (name.size() + 1 > sizeof(sockaddr_un::sun_path)) {
        ADD_FAILURE() << "too long: " << name;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0) << name;
    if (listen) {
        EXPECT_EQ(::listen(fd, 8), 0);
    }
    return fd;
}

int ConnectAbstract(const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), length), 0) << name;
    return fd;
}

TEST_F(DaemonRequests, ListingNamesEachStackSocketOnceInByteOrder) {
    const auto names = [&] {
        std::vector<std::string> listed;
        Run([&](thrift::IpStackMgrClient& c) { c.GetAllStacksNames(listed); });
        return listed;
    };
    EXPECT_EQ(names(), std::vector<std::string>{});

    std::vector<int> fds;
    fds.push_back(BindAbstract("kelvrnipstack:zeta", true));
    for (int i = 0; i < 3; ++i) {
        fds.push_back(ConnectAbstract("kelvrnipstack:zeta"));
        fds.push_back(::accept(fds[0], nullptr, nullptr));
    }
    fds.push_back(BindAbstract("kelvrnipstack:alpha", true));
    // The longest name an abstract socket holds after the prefix.
    const std::string longName(93, 'm');
    fds.push_back(BindAbstract("kelvrnipstack:" + longName, true));
    fds.push_back(BindAbstract("another:kelvrnipstack:x", true));
    keltest::TempDir dir;
    const int pathSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir.file("kelvrnipstack:path");
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(pathSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    fds.push_back(pathSocket);

    EXPECT_EQ(names(), (std::vector<std::string>{"alpha", std::string(90, 'm'), "zeta"}));
    for (int fd : fds) ::close(fd);
}

// Another user's sockets under stack names are no stacks: 2,000 of them
// neither show in the listing nor grow it.
TEST_F(DaemonRequests, ListingLeavesOutNamesThatAnotherUserServes) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to listen as another user";
    const std::string own = "own" + std::to_string(::getpid());
    const int listener = BindAbstract("kelvrnipstack:" + own, true);
    std::vector<std::string> paths;
    for (int i = 0; i < 2000; ++i) {
        paths.push_back(keltest::PaddedAbstractPath("kelvrnipstack:squat" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(i)));
    }
    keltest::tSquattedNames squatter(paths, 65534, 65534);
    ASSERT_EQ(squatter.Listening(), 2000);
    EXPECT_EQ(Listed(), std::vector<std::string>{own});
    EXPECT_EQ(squatter.Release(), 0);
    EXPECT_EQ(Listed(), std::vector<std::string>{own});
    ::close(listener);
}


// Who asks decides the listing: root's stacks and the asking user's own,
// never those of a third user. The daemon runs as root here.
TEST_F(DaemonRequests, ListingHoldsRootsStacksAndTheAskingUsersOwn) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to listen and ask as other users";
    const std::string tag = std::to_string(::getpid());
    const int listener = BindAbstract("kelvrnipstack:root" + tag, true);
    keltest::tSquattedNames asker({keltest::PaddedAbstractPath("kelvrnipstack:asker" + tag)}, 65534, 65534);
    keltest::tSquattedNames third({keltest::PaddedAbstractPath("kelvrnipstack:third" + tag)}, 65533, 65533);
    ASSERT_EQ(asker.Listening(), 1);
    ASSERT_EQ(third.Listening(), 1);
    struct Row {
        uid_t uid;
        std::vector<std::string> listed;
    };
    for (const Row& row : {Row{65534, {"asker" + tag, "root" + tag}}, Row{65533, {"root" + tag, "third" + tag}},
                           Row{0, {"root" + tag}}}) {
        SCOPED_TRACE(row.uid);
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            if (::setgid(row.uid) != 0 || ::setuid(row.uid) != 0) ::_exit(100);
            try {
                lib::tIpcClientIpStackMgr other;
                std::lock_guard<std::mutex> lock(other.GetMutex());
                std::vector<std::string> names;
                other.Run([&](thrift::IpStackMgrClient& c) { c.GetAllStacksNames(names); });
                std::string text;
                for (const std::string& name : names) text += name + "\n";
                if (::write(report[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(2);
            } catch (const std::exception&) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(report[1]);
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::vector<std::string> listed;
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            listed.push_back(text.substr(start, end - start));
        }
        EXPECT_EQ(listed, row.listed);
    }
    // The later child holds the earlier one's release pipe: it goes first.
    EXPECT_EQ(third.Release(), 0);
    EXPECT_EQ(asker.Release(), 0);
    ::close(listener);
}


// Another user listening on the daemon's name before the daemon does: the
// owner's connection is refused at once, before anything is sent to that
// user; once the name is free, the daemon serves it.
TEST(DaemonNameSquatted, TheOwnerIsRefusedAtOnceAndServedOnceTheNameIsFree) {
    KEL_REQUIRE_NETNS();
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to listen as another user";
    auto squatter = std::make_unique<keltest::tSquattedNames>(
        std::vector<std::string>{keltest::PaddedAbstractPath(lib::kIpStackMgrEndpoint)}, 65534, 65534);
    ASSERT_EQ(squatter->Listening(), 1);
    auto attempt = std::async(std::launch::async, []() -> std::string {
        try {
            lib::tIpcClientIpStackMgr client;
            std::lock_guard<std::mutex> lock(client.GetMutex());
            std::vector<std::string> names;
            client.Run([&](thrift::IpStackMgrClient& c) { c.GetAllStacksNames(names); });
            return "served";
        } catch (const apache::thrift::transport::TTransportException& e) {
            return e.what();
        }
    });
    const bool prompt = attempt.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(prompt) << "the owner still waits on another user's socket";
    // The squatter saw the connection and not a byte of it.
    EXPECT_EQ(squatter->Release(), 0);
    EXPECT_NE(attempt.get().find("runs as user 65534"), std::string::npos);
    squatter.reset();

    tDaemonProcess daemon;
    ASSERT_TRUE(daemon.StartServing());
    lib::tIpcClientIpStackMgr client;
    std::lock_guard<std::mutex> lock(client.GetMutex());
    EXPECT_EQ(client.Run([](thrift::IpStackMgrClient& c) { return c.GetUnusedStackInstanceId(::getpid()); }), 1);
}

}  // namespace
}  // namespace daemontest
