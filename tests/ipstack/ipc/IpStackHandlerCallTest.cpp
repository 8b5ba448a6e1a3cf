// The "ip" handler's call frame on a gmock stack: failures, the lookup of
// the stack, socket records, the peer rule, properties and IPsec.
#include <atomic>
#include <cstring>
#include <future>
#include <new>
#include <stdexcept>

#include "IpStackHandlerFixture.h"
#include "ipstack/ipc/PrivilegedRequests.h"
#include "ipstack/ipc/tIpcHandlerIpStackInternal.h"
#include "support/Wait.h"

namespace ipcservertest {
namespace {

using ::testing::DoAll;
using ::testing::NotNull;
using ::testing::Return;
using ::testing::Throw;

constexpr char kNoStackConstant[] = "((int32_t)0xFFFFCD2F)";
// Socket error 9: a socket number the connection's client record does not hold.
constexpr int32_t kBadDescriptor = -13809;

TEST_F(IpStackHandlerTest, ExceptionsBecomeIpcExceptions) {
    Initialize();
    kelerr::Status stackStatus;
    stackStatus.SetCodeWithLocation(kelvrnipstackErrUnknownProperty,
                                    kelerr::SourceLocation{"stack.cpp", 3, "kelvrnipstackp", "unknown_property"});
    struct Row {
        const char* what;
        std::function<void()> thrower;
        int32_t code;
        const char* constant;  // "error_constant"; null: the stack's JSON unchanged
        const char* what_text; // "std_exception_what"
    };
    const Row rows[] = {
        {"kelerr", [&] { throw kelerr::Exception(stackStatus); }, kelvrnipstackErrUnknownProperty, nullptr, nullptr},
        {"bad_alloc", [] { throw std::bad_alloc(); }, kelvrnipstackErrNoMemory, "((int32_t)0xFFFFCA0C)",
         "std::bad_alloc"},
        {"other", [] { throw std::runtime_error("broken"); }, kelvrnipstackErrInternal, "((int32_t)0xFFFFCD38)",
         "broken"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_CALL(*stack, GetProperty(0x6001)).WillOnce([&](uint32_t) -> std::string {
            row.thrower();
            return {};
        });
        std::string value;
        const thrift::IpcException failure = FailureOf([&] { handler.IpStackGetProperty(value, 0x6001); });
        EXPECT_EQ(failure.code, row.code);
        if (row.constant == nullptr) {
            EXPECT_EQ(failure.description, stackStatus.GetJson());
            continue;
        }
        const nlohmann::json json = JsonOf(failure);
        EXPECT_EQ(json.value("error_constant", ""), row.constant);
        EXPECT_EQ(json.value("component", ""), "kelvrnipstackp");
        EXPECT_EQ(json.value("std_exception_what", ""), row.what_text);
        EXPECT_NE(json.value("file", "").find("tIpcHandlerIpStack"), std::string::npos) << failure.description;
    }
}

using tMethodList = std::vector<std::pair<const char*, std::function<void(tIpcHandlerIpStack&)>>>;

// Every method that names a socket, each naming socket 3.
tMethodList SocketMethods() {
    thrift::qvfd_set none;
    thrift::qvfd_set three;
    three.fd_count = 1;
    three.fd_array = {3};
    return {
        {"close", [](auto& h) { thrift::SocketErr r; h.close(r, 3); }},
        {"bind", [](auto& h) { thrift::SocketErr r; h.bind(r, 3, std::string(16, '\0')); }},
        {"accept", [](auto& h) { thrift::AcceptOutput r; h.accept(r, 3, 16); }},
        {"connect", [](auto& h) { thrift::SocketErr r; h.connect(r, 3, std::string(16, '\0')); }},
        {"listen", [](auto& h) { thrift::SocketErr r; h.listen(r, 3, 1); }},
        {"sendto", [](auto& h) { thrift::SocketErr r; h.sendto(r, 3, "x", 0, ""); }},
        {"sendto_sharedmem", [](auto& h) { thrift::SocketErr r; h.sendto_sharedmem(r, 3, 1, 0, ""); }},
        {"recvfrom", [](auto& h) { thrift::RecvFromOutput r; h.recvfrom(r, 3, 1, 0, 0); }},
        {"recvfrom_sharedmem", [](auto& h) { thrift::RecvFromSharedMemOutput r; h.recvfrom_sharedmem(r, 3, 1, 0, 0); }},
        {"setsockopt", [](auto& h) { thrift::SocketErr r; h.setsockopt(r, 3, 13, 260, "1234"); }},
        {"getsockopt", [](auto& h) { thrift::GetSockOptOutput r; h.getsockopt(r, 3, 13, 262, 4); }},
        {"getsockname", [](auto& h) { thrift::GetSockNameOutput r; h.getsockname(r, 3, 16); }},
        {"getpeername", [](auto& h) { thrift::GetPeerNameOutput r; h.getpeername(r, 3, 16); }},
        {"shutdown", [](auto& h) { thrift::SocketErr r; h.shutdown(r, 3, 2); }},
        {"select read", [=](auto& h) { thrift::SelectOutput r; h.select(r, three, none, none, false, {}); }},
        {"select write", [=](auto& h) { thrift::SelectOutput r; h.select(r, none, three, none, false, {}); }},
        {"select except", [=](auto& h) { thrift::SelectOutput r; h.select(r, none, none, three, false, {}); }},
        {"recv_tcp_high_level", [](auto& h) { thrift::RecvTcpHighLevelOutput r; h.recv_tcp_high_level(r, 3, 1, 1, 0); }},
        {"sendto_high_level", [](auto& h) { thrift::SendToHighLevelOutput r; h.sendto_high_level(r, 3, 1, "", 0); }},
        {"recv_udp_high_level",
         [](auto& h) { thrift::RecvUdpHighLevelOutput r; h.recv_udp_high_level(r, 3, 1, 0, 0); }},
    };
}

// Every method that needs the stack, called with harmless arguments.
tMethodList StackMethods() {
    thrift::qvfd_set none;
    tMethodList methods = SocketMethods();
    const tMethodList others = {
        {"IpStackGetProperty", [](auto& h) { std::string r; h.IpStackGetProperty(r, 0x6000); }},
        {"IpStackGetInfo", [](auto& h) { thrift::StackInfo r; h.IpStackGetInfo(r); }},
        {"NetIfGetProperty", [](auto& h) { std::string r; h.NetIfGetProperty(r, 0, 0x500); }},
        {"NetIfSetProperty", [](auto& h) { h.NetIfSetProperty(0, 0x507, std::string(1, '\1')); }},
        {"NetIfAddIPsecPolicy", [](auto& h) { h.NetIfAddIPsecPolicy(0, "10.0.0.1", 1); }},
        {"NetIfStartIPsecPolicy", [](auto& h) { h.NetIfStartIPsecPolicy(0, 5); }},
        {"socket", [](auto& h) { thrift::SocketErr r; h.socket(r, 2, 1, 0); }},
        {"select of nothing", [none](auto& h) { thrift::SelectOutput r; h.select(r, none, none, none, false, {}); }},
        {"inet_addr", [](auto& h) { h.inet_addr("1.2.3.4"); }},
        {"inet_ntoa", [](auto& h) { std::string r; h.inet_ntoa(r, 1); }},
        {"inet_aton", [](auto& h) { thrift::AToNOutput r; h.inet_aton(r, "1.2.3.4", 4); }},
        {"inet_ntop", [](auto& h) { thrift::NToPOutput r; h.inet_ntop(r, 2, "abcd", 16); }},
        {"inet_pton", [](auto& h) { thrift::PToNOutput r; h.inet_pton(r, 2, "1.2.3.4", 4, false); }},
        {"getaddrinfo", [](auto& h) { thrift::GetAddrInfoOutput r; h.getaddrinfo(r, "a", true, "", false, {}); }},
        {"getnameinfo", [](auto& h) { thrift::GetNameInfoOutput r; h.getnameinfo(r, "", 8, 8, 0); }},
    };
    methods.insert(methods.end(), others.begin(), others.end());
    return methods;
}

// A socket of one client record is no socket of a connection that never
// attached, nor of another client record (another process of the same
// user): every method that names it is refused before the stack is asked
// (the stack is a strict mock), and the owner's record keeps it.
TEST_F(IpStackHandlerTest, EveryMethodThatNamesASocketServesOnlyItsOwnClientRecord) {
    Initialize({});
    const int64_t owner = 9001;
    server.AttachClient(owner);
    server.RegisterSocket(owner, 3);
    struct Row {
        const char* who;
        int64_t clientRecord;
    };
    for (const Row& row : {Row{"never attached", 0}, Row{"another client record", clientId}}) {
        for (const auto& [name, call] : SocketMethods()) {
            SCOPED_TRACE(std::string(row.who) + ": " + name);
            int64_t record = row.clientRecord;
            tIpcHandlerIpStack other(server, &record, &block, OwnPeer());
            const thrift::IpcException failure = FailureOf([&, &call = call] { call(other); });
            EXPECT_EQ(failure.code, kBadDescriptor);
            EXPECT_EQ(JsonOf(failure).value("error_constant", ""), "((int32_t)0xFFFFCA0F)");
        }
    }
    // Still the owner's: its close reaches the stack.
    EXPECT_CALL(*stack, close(3, _)).WillOnce(Return(0));
    int64_t ownerRecord = owner;
    tIpcHandlerIpStack ownerHandler(server, &ownerRecord, &block, OwnPeer());
    thrift::SocketErr closed;
    ownerHandler.close(closed, 3);
    EXPECT_EQ(closed.retval, 0);
}

TEST_F(IpStackHandlerTest, WithoutAStackEveryStackMethodFailsWhileTheSelfTestsWork) {
    server.AttachClient(clientId);
    for (const auto& method : StackMethods()) {
        SCOPED_TRACE(method.first);
        const thrift::IpcException failure = FailureOf([&] { method.second(handler); });
        EXPECT_EQ(failure.code, kelvrnipstackErrUnknownStack);
        EXPECT_EQ(JsonOf(failure).value("error_constant", ""), kNoStackConstant);
    }
    EXPECT_FALSE(handler.IsIpStackInitialized());
    handler.TestIpcWrite(std::string("ab\0c", 4));
    std::string read;
    handler.TestIpcRead(read, 10);
    EXPECT_EQ(read, std::string("ab\0c", 4));
    std::memcpy(Block(), "xyz", 3);
    handler.TestIpcWriteWithSharedMem(3);
    EXPECT_EQ(handler.TestIpcReadWithSharedMem(100), 3);
}

TEST_F(IpStackHandlerTest, InitializeIpStackParsesTheConfigurationAndBringsTheStackUp) {
    EXPECT_CALL(*stack, Initialize(_));
    handler.InitializeIpStack(R"({"vornInterfaces": []})");
    EXPECT_TRUE(handler.IsIpStackInitialized());

    // A second stack is refused by the server; a text that is no
    // configuration by the reader, before the server is asked.
    EXPECT_EQ(FailureOf([&] { handler.InitializeIpStack(R"({"vornInterfaces": []})"); }).code,
              kelvrnipstackErrNameInUse);
    EXPECT_LT(FailureOf([&] { handler.InitializeIpStack("{"); }).code, 0);
}

TEST_F(IpStackHandlerTest, FailingSocketCallsAreNormalReplies) {
    Initialize();
    EXPECT_CALL(*stack, connect(4, _, 16, _)).WillOnce([](int, const qvsockaddr*, int, kelerr::Status& status) {
        FailWith(status, -13860);
        return -1;
    });
    EXPECT_CALL(*stack, listen(4, 5, _)).WillOnce(Return(0));
    thrift::SocketErr failed;
    handler.connect(failed, 4, std::string(16, '\x7'));
    EXPECT_EQ(failed.retval, -1);
    EXPECT_EQ(failed.status.code, -13860);
    EXPECT_EQ(nlohmann::json::parse(failed.status.json).value("file", ""), "stack.cpp");

    thrift::SocketErr succeeded;
    handler.listen(succeeded, 4, 5);
    EXPECT_EQ(succeeded.retval, 0);
    EXPECT_EQ(succeeded.status.code, 0);
    EXPECT_EQ(succeeded.status.json, "");
}

TEST_F(IpStackHandlerTest, SocketsAreRecordedForTheClientUntilClosed) {
    Initialize({});
    AllowLingerQueries(*stack);
    EXPECT_CALL(*stack, socket(2, 1, 6, _)).WillOnce(Return(11)).WillOnce(Return(12)).WillOnce(Return(-1));
    EXPECT_CALL(*stack, accept(11, _, _, _)).WillOnce(Return(13));
    thrift::SocketErr reply;
    handler.socket(reply, 2, 1, 6);
    handler.socket(reply, 2, 1, 6);
    handler.socket(reply, 2, 1, 6);
    EXPECT_EQ(reply.retval, -1);
    thrift::AcceptOutput accepted;
    handler.accept(accepted, 11, 0);
    EXPECT_EQ(accepted.sockErr.retval, 13);

    // A failing close forgets the socket all the same: a second close of
    // it, like one of a socket never made, is refused before the stack.
    EXPECT_CALL(*stack, close(12, _)).WillOnce(Return(-1));
    handler.close(reply, 12);
    EXPECT_EQ(reply.retval, -1);
    EXPECT_EQ(FailureOf([&] { handler.close(reply, 12); }).code, kBadDescriptor);
    EXPECT_EQ(FailureOf([&] { handler.close(reply, 99); }).code, kBadDescriptor);

    // What the client leaves open is closed for it: the made and the
    // accepted socket.
    ::testing::Sequence order;
    EXPECT_CALL(*stack, close(11, _)).InSequence(order).WillOnce(Return(0));
    EXPECT_CALL(*stack, close(13, _)).InSequence(order).WillOnce(Return(0));
    server.CloseAllClientResources(clientId);
    ::testing::Mock::VerifyAndClearExpectations(stack.get());
}

TEST_F(IpStackHandlerTest, ASocketThatCannotBeRecordedIsClosedAgain) {
    Initialize({});
    AllowLingerQueries(*stack);
    // Another client keeps the server from stopping when this one goes.
    server.AttachClient(4242);
    // The client detaches while the stack makes the socket: its record is
    // gone by the time the socket would enter it.
    EXPECT_CALL(*stack, socket(2, 2, 0, _)).WillOnce([&](int, int, int, kelerr::Status&) {
        server.DetachClient(clientId, true);
        return 21;
    });
    EXPECT_CALL(*stack, close(21, _)).WillOnce(Return(0));
    thrift::SocketErr made;
    EXPECT_EQ(FailureOf([&] { handler.socket(made, 2, 2, 0); }).code, kelvrnipstackErrShuttingDown);

    server.AttachClient(clientId);
    server.RegisterSocket(clientId, 11);
    EXPECT_CALL(*stack, accept(11, _, _, _)).WillOnce([&](int, qvsockaddr*, int*, kelerr::Status&) {
        server.DetachClient(clientId, true);
        return 22;
    });
    EXPECT_CALL(*stack, close(11, _)).WillOnce(Return(0));
    EXPECT_CALL(*stack, close(22, _)).WillOnce(Return(0));
    thrift::AcceptOutput accepted;
    EXPECT_EQ(FailureOf([&] { handler.accept(accepted, 11, 16); }).code, kelvrnipstackErrShuttingDown);
}

// How the server releases what a client holds: its clear, its detach, the
// stop.
enum class tRelease { kClear, kDetach, kStop };
const tRelease kReleases[] = {tRelease::kClear, tRelease::kDetach, tRelease::kStop};

const char* NameOf(tRelease release) {
    switch (release) {
        case tRelease::kClear:
            return "clear";
        case tRelease::kDetach:
            return "detach";
        case tRelease::kStop:
            return "stop";
    }
    return "";
}

void Release(tIpcServer& server, int64_t clientId, tRelease release) {
    switch (release) {
        case tRelease::kClear:
            server.CloseAllClientResources(clientId);
            break;
        case tRelease::kDetach:
            server.DetachClient(clientId, false);
            break;
        case tRelease::kStop:
            server.Stop();
            break;
    }
}

// The answer of a linger query: {on, seconds}, or a failure.
struct tLinger {
    bool answers;
    int32_t on, seconds;
    bool turnedOff;  // the server sets {0, 0} before the close
};

TEST_F(IpStackHandlerTest, AReleaseTurnsAPositiveLingerTimeOffBeforeTheClose) {
    const tLinger lingers[] = {
        {true, 1, 60, true},  {true, 1, 32767, true}, {true, 1, 0, false},
        {true, 0, 0, false},  {false, 0, 0, false},
    };
    for (const tRelease release : kReleases) {
        for (const tLinger& linger : lingers) {
            SCOPED_TRACE(std::string(NameOf(release)) + " of a socket lingering " + std::to_string(linger.on) + "/" +
                         std::to_string(linger.seconds) + (linger.answers ? "" : " (query failing)"));
            tIpcServer own{UniqueHandlerName("linger"), {}, [this] { return stack; }};
            EXPECT_CALL(*stack, Initialize(_));
            own.InitializeIpStack(tIpStackConfig{});
            own.AttachClient(clientId);
            // Another client keeps the server up when this one detaches.
            own.AttachClient(4242);
            own.RegisterSocket(clientId, 7);
            ::testing::Sequence order;
            EXPECT_CALL(*stack, getsockopt(7, QV_SOL_SOCKET, QV_SO_LINGER, NotNull(), NotNull(), _))
                .InSequence(order)
                .WillOnce([linger](int, int, int, void* value, int* length, kelerr::Status& status) {
                    if (!linger.answers) {
                        FailWith(status, -13809);
                        return -1;
                    }
                    const int32_t answer[2] = {linger.on, linger.seconds};
                    std::memcpy(value, answer, sizeof answer);
                    *length = sizeof answer;
                    return 0;
                });
            if (linger.turnedOff) {
                EXPECT_CALL(*stack, setsockopt(7, QV_SOL_SOCKET, QV_SO_LINGER, NotNull(), 8, _))
                    .InSequence(order)
                    .WillOnce([](int, int, int, const void* value, int, kelerr::Status&) {
                        int32_t set[2] = {-1, -1};
                        std::memcpy(set, value, sizeof set);
                        EXPECT_EQ(set[0], 0);
                        EXPECT_EQ(set[1], 0);
                        return 0;
                    });
            }
            EXPECT_CALL(*stack, close(7, _)).InSequence(order).WillOnce(Return(0));
            Release(own, clientId, release);
            ::testing::Mock::VerifyAndClearExpectations(stack.get());
            if (release != tRelease::kStop) own.Stop();
        }
    }
}

// The server `own` on `stack` with the client (and another that keeps it
// up) attached and socket 7 in the client's record; the stack's close of 7
// says it began and waits until `allowed` is set.
struct tWaitingClose {
    tWaitingClose(tIpcServer& own, StrictMockIpStack& stack, int64_t clientId) {
        EXPECT_CALL(stack, Initialize(_));
        own.InitializeIpStack(tIpStackConfig{});
        own.AttachClient(clientId);
        own.AttachClient(4242);
        own.RegisterSocket(clientId, 7);
        AllowLingerQueries(stack);
        EXPECT_CALL(stack, close(7, _)).WillOnce([this](int, kelerr::Status&) {
            closing = true;
            allow.wait();
            return 0;
        });
    }
    std::promise<void> allowed;
    std::shared_future<void> allow = allowed.get_future().share();
    std::atomic<bool> closing{false};
};

// A close that waits (a lingering one the stack cannot cut short) holds
// up no other client: the server's table stays usable meanwhile.
TEST_F(IpStackHandlerTest, AReleaseClosesOutsideTheServersLock) {
    for (const tRelease release : kReleases) {
        SCOPED_TRACE(NameOf(release));
        tIpcServer own{UniqueHandlerName("outside"), {}, [this] { return stack; }};
        tWaitingClose waiting(own, *stack, clientId);
        auto released = std::async(std::launch::async, [&] { Release(own, clientId, release); });
        EXPECT_TRUE(keltest::waitFor([&] { return waiting.closing.load(); }));
        auto other = std::async(std::launch::async, [&] { return own.GetNumClientProcesses(); });
        const bool answered = other.wait_for(keltest::kWaitTimeout) == std::future_status::ready;
        waiting.allowed.set_value();
        EXPECT_TRUE(answered) << "another client's call waits for the close";
        released.get();
        other.get();
        ::testing::Mock::VerifyAndClearExpectations(stack.get());
        if (release != tRelease::kStop) own.Stop();
    }
}

// A client's close that waits in the stack (a lingering one) while the
// client's record is released: the socket closes once, by that close, and
// no later socket of the same number is closed for it.
TEST_F(IpStackHandlerTest, ASocketBeingClosedIsNotClosedAgainByARelease) {
    for (const tRelease release : kReleases) {
        SCOPED_TRACE(NameOf(release));
        tIpcServer own{UniqueHandlerName("closing"), {}, [this] { return stack; }};
        tIpcHandlerIpStack ownHandler(own, &clientId, &block, OwnPeer());
        tWaitingClose waiting(own, *stack, clientId);
        auto closed = std::async(std::launch::async, [&] {
            thrift::SocketErr reply;
            ownHandler.close(reply, 7);
            return reply.retval;
        });
        EXPECT_TRUE(keltest::waitFor([&] { return waiting.closing.load(); }));
        Release(own, clientId, release);
        waiting.allowed.set_value();
        EXPECT_EQ(closed.get(), 0);
        ::testing::Mock::VerifyAndClearExpectations(stack.get());
        if (release != tRelease::kStop) own.Stop();
    }
}

// A client's close that lingers in the stack while the client detaches
// (or dies) or the server stops: the release turns the linger time off, so
// the close ends as the other closes of a release do. The client's clear
// is its own close of each socket and leaves the linger as it is.
TEST_F(IpStackHandlerTest, ADetachOrStopEndsTheLingerOfACloseUnderWay) {
    for (const tRelease release : kReleases) {
        SCOPED_TRACE(NameOf(release));
        tIpcServer own{UniqueHandlerName("lingering"), {}, [this] { return stack; }};
        tIpcHandlerIpStack ownHandler(own, &clientId, &block, OwnPeer());
        EXPECT_CALL(*stack, Initialize(_));
        own.InitializeIpStack(tIpStackConfig{});
        own.AttachClient(clientId);
        own.AttachClient(4242);
        own.RegisterSocket(clientId, 7);
        std::promise<void> turnedOff;
        std::shared_future<void> off = turnedOff.get_future().share();
        std::atomic<bool> closing{false};
        EXPECT_CALL(*stack, getsockopt(7, QV_SOL_SOCKET, QV_SO_LINGER, NotNull(), NotNull(), _))
            .WillRepeatedly([](int, int, int, void* value, int* length, kelerr::Status&) {
                const int32_t answer[2] = {1, 60};
                std::memcpy(value, answer, sizeof answer);
                *length = sizeof answer;
                return 0;
            });
        if (release == tRelease::kClear) {
            EXPECT_CALL(*stack, setsockopt(7, QV_SOL_SOCKET, QV_SO_LINGER, _, _, _)).Times(0);
        } else {
            EXPECT_CALL(*stack, setsockopt(7, QV_SOL_SOCKET, QV_SO_LINGER, NotNull(), 8, _))
                .WillOnce([&turnedOff](int, int, int, const void* value, int, kelerr::Status&) {
                    int32_t set[2] = {-1, -1};
                    std::memcpy(set, value, sizeof set);
                    EXPECT_EQ(set[0], 0);
                    EXPECT_EQ(set[1], 0);
                    turnedOff.set_value();
                    return 0;
                });
        }
        // The close lingers until its linger is turned off (or the test
        // lets it go).
        EXPECT_CALL(*stack, close(7, _)).WillOnce([&](int, kelerr::Status&) {
            closing = true;
            return off.wait_for(keltest::kWaitTimeout) == std::future_status::ready ? 0 : -1;
        });
        auto closed = std::async(std::launch::async, [&] {
            thrift::SocketErr reply;
            ownHandler.close(reply, 7);
            return reply.retval;
        });
        EXPECT_TRUE(keltest::waitFor([&] { return closing.load(); }));
        Release(own, clientId, release);
        if (release == tRelease::kClear) turnedOff.set_value();
        EXPECT_EQ(closed.get(), 0);
        ::testing::Mock::VerifyAndClearExpectations(stack.get());
        if (release != tRelease::kStop) own.Stop();
    }
}

class IpStackHandlerPeerTest : public IpStackHandlerTest {
protected:
    IpStackHandlerPeerTest() : IpStackHandlerTest(UnprivilegedPeer()) {}
};

// What belongs to the whole stack (its set-up, its interfaces' settings
// and IPsec policies) is changed only by its owner: root or the stack's own
// user. Another user's attempt leaves the stack untouched (the strict mocks
// fail on any call).
TEST_F(IpStackHandlerPeerTest, OnlyAPrivilegedPeerChangesWhatTheWholeStackUses) {
    EXPECT_EQ(FailureOf([&] { handler.InitializeIpStack(R"({"vornInterfaces": []})"); }).code,
              kelvrnipstackErrInternal);
    EXPECT_FALSE(handler.IsIpStackInitialized());

    Initialize();
    StrictMockNetIf netIf;
    StrictMockIPsec ipsec;
    EXPECT_CALL(*stack, GetNetIf(1)).WillRepeatedly(Return(&netIf));
    EXPECT_CALL(netIf, GetIPsec()).WillRepeatedly(Return(&ipsec));
    const std::vector<std::pair<int32_t, std::string>> settings = {
        {0x507, std::string(1, '\0')}, {0x513, std::string("\0\1", 2)}, {0x514, std::string(4, '\0')},
        {0x515, std::string(1, '\1')}, {0x516, std::string(4, '\0')},     {0x519, std::string(4, '\0')},
        {0x51A, ""},
    };
    for (const auto& [id, data] : settings) {
        SCOPED_TRACE(id);
        EXPECT_EQ(FailureOf([&] { handler.NetIfSetProperty(1, id, data); }).code, kelvrnipstackErrInternal);
    }
    EXPECT_EQ(FailureOf([&] { handler.NetIfAddIPsecPolicy(1, "10.0.0.1", 1); }).code, kelvrnipstackErrInternal);
    // Reading stays open to every attached client.
    EXPECT_CALL(netIf, GetProperty(0x513)).WillOnce(Return(std::string("\0\1", 2)));
    std::string value;
    handler.NetIfGetProperty(value, 1, 0x513);
    EXPECT_EQ(value, std::string("\0\1", 2));
}

// Kit sockets of a bounded peer user count against its bound: made by
// socket or accept, given back by close or the end of the record. Beyond
// the bound the call is refused as a kit without sockets answers, before
// the stack is asked; a privileged peer is not bounded.
TEST_F(IpStackHandlerPeerTest, KitSocketsAreChargedToTheirUser) {
    Initialize({1});
    EXPECT_CALL(*stack, ChargeConnection(_, UnprivilegedPeer().uid, _, _)).Times(::testing::AnyNumber());
    int32_t next = 100;
    EXPECT_CALL(*stack, socket(2, 2, 0, _)).WillRepeatedly([&](int, int, int, kelerr::Status&) { return next++; });
    thrift::SocketErr reply;
    for (uint32_t i = 0; i < kMaxSocketsPerPeerUser; ++i) {
        handler.socket(reply, 2, 2, 0);
        ASSERT_EQ(reply.retval, static_cast<int32_t>(100 + i));
    }
    constexpr int32_t kNoMoreSockets = -13823;
    EXPECT_EQ(FailureOf([&] { handler.socket(reply, 2, 2, 0); }).code, kNoMoreSockets);
    thrift::AcceptOutput accepted;
    EXPECT_EQ(FailureOf([&] { handler.accept(accepted, 1, 0); }).code, kNoMoreSockets);
    // The owner of the process is served meanwhile.
    int64_t ownRecord = clientId;
    tIpcHandlerIpStack own(server, &ownRecord, &block, OwnPeer());
    own.socket(reply, 2, 2, 0);
    EXPECT_GE(reply.retval, 100);

    EXPECT_CALL(*stack, close(100, _)).WillOnce(Return(0));
    handler.close(reply, 100);
    EXPECT_CALL(*stack, accept(1, _, _, _)).WillOnce(Return(99));
    handler.accept(accepted, 1, 0);
    EXPECT_EQ(accepted.sockErr.retval, 99);
    EXPECT_EQ(FailureOf([&] { handler.socket(reply, 2, 2, 0); }).code, kNoMoreSockets);

    // The record's end gives every charge back.
    AllowLingerQueries(*stack);
    EXPECT_CALL(*stack, close(_, _)).WillRepeatedly(Return(0));
    server.CloseAllClientResources(clientId);
    handler.socket(reply, 2, 2, 0);
    EXPECT_GE(reply.retval, 100);
}

// A receive buffer a bounded peer asks for is at most what Linux gives an
// unprivileged process (beyond it each socket could queue megabytes in the
// stack); a privileged peer's passes as asked.
TEST_F(IpStackHandlerPeerTest, AReceiveBufferIsBoundedAsLinuxBoundsAnUnprivilegedOne) {
    Initialize({1});
    int64_t ownRecord = clientId;
    tIpcHandlerIpStack own(server, &ownRecord, &block, OwnPeer());
    constexpr auto kLargest = static_cast<int32_t>(kMaxUnprivilegedReceiveBuffer);
    struct tRow {
        const char* name;
        tIpcHandlerIpStack* caller;
        int32_t asked, given;
    };
    for (const tRow& row : {tRow{"within", &handler, 65536, 65536}, tRow{"the largest", &handler, kLargest, kLargest},
                            tRow{"beyond", &handler, INT32_MAX, kLargest}, tRow{"negative", &handler, -1, kLargest},
                            tRow{"privileged, beyond", &own, INT32_MAX, INT32_MAX}}) {
        SCOPED_TRACE(row.name);
        EXPECT_CALL(*stack, setsockopt(1, QV_SOL_SOCKET, QV_SO_RCVBUF, NotNull(), 4, _))
            .WillOnce([&row](int, int, int, const void* value, int, kelerr::Status&) {
                int32_t given = 0;
                std::memcpy(&given, value, sizeof given);
                EXPECT_EQ(given, row.given);
                return 0;
            });
        thrift::SocketErr reply;
        row.caller->setsockopt(reply, 1, QV_SOL_SOCKET, QV_SO_RCVBUF,
                               std::string(reinterpret_cast<const char*>(&row.asked), sizeof row.asked));
        EXPECT_EQ(reply.retval, 0);
        ::testing::Mock::VerifyAndClearExpectations(stack.get());
    }
}

// What a bounded peer user's closed connections leave in the stack counts
// within its socket bound: each socket it makes (socket or accept) is
// charged to the user, with room for what the sockets it holds leave
// free, and for what all bounded users' sockets leave free of theirs. A
// privileged peer's sockets are not charged (the strict mock fails on any
// call).
TEST_F(IpStackHandlerPeerTest, ClosedConnectionsCountWithinTheUsersSocketBound) {
    Initialize({1});
    const uid_t uid = UnprivilegedPeer().uid;
    const int room = static_cast<int>(kMaxSocketsPerPeerUser);
    const int together = static_cast<int>(kMaxSocketsOfPeerUsers);
    EXPECT_CALL(*stack, socket(2, 1, 0, _)).WillOnce(Return(100)).WillOnce(Return(101)).WillOnce(Return(103));
    EXPECT_CALL(*stack, accept(1, _, _, _)).WillOnce(Return(102));
    {
        ::testing::InSequence order;
        EXPECT_CALL(*stack, ChargeConnection(100, uid, room - 1, together - 1));
        EXPECT_CALL(*stack, ChargeConnection(101, uid, room - 2, together - 2));
        EXPECT_CALL(*stack, ChargeConnection(102, uid, room - 3, together - 3));
        EXPECT_CALL(*stack, ChargeConnection(103, uid, room - 3, together - 3));
    }
    thrift::SocketErr reply;
    thrift::AcceptOutput accepted;
    handler.socket(reply, 2, 1, 0);
    handler.socket(reply, 2, 1, 0);
    handler.accept(accepted, 1, 0);
    EXPECT_EQ(accepted.sockErr.retval, 102);
    EXPECT_CALL(*stack, close(101, _)).WillOnce(Return(0));
    handler.close(reply, 101);
    handler.socket(reply, 2, 1, 0);
    ::testing::Mock::VerifyAndClearExpectations(stack.get());

    int64_t ownRecord = clientId;
    tIpcHandlerIpStack own(server, &ownRecord, &block, OwnPeer());
    EXPECT_CALL(*stack, socket(2, 1, 0, _)).WillOnce(Return(104));
    own.socket(reply, 2, 1, 0);
    EXPECT_EQ(reply.retval, 104);
}

// A receive's own buffer counts for the bounded peer's user while the call
// is in progress, at the length asked; it is given back when it returns.
TEST_F(IpStackHandlerPeerTest, ReceiveBuffersAreChargedWhileTheCallRuns) {
    Initialize();
    const uid_t uid = UnprivilegedPeer().uid;
    constexpr int32_t kLength = 4 * 1024 * 1024;
    const uint64_t rest = kMaxFrameBytesPerPeerUser - kLength;
    const auto beyondTheRest = [&] {
        const bool charged = server.Ledger().ChargeFrameBytes(uid, rest + 1);
        if (charged) server.Ledger().ReleaseFrameBytes(uid, rest + 1);
        return charged;
    };
    EXPECT_CALL(*stack, recvfrom(1, NotNull(), kLength, 0, _, _, _))
        .Times(2)
        .WillRepeatedly([&](int, void*, int, int, qvsockaddr*, int*, kelerr::Status&) {
            EXPECT_FALSE(beyondTheRest());
            return 0;
        });
    EXPECT_CALL(*stack, recv_tcp_high_level(1, NotNull(), kLength, 1, 0, _, _))
        .WillOnce([&](int, void*, int, int, int, int*, kelerr::Status&) {
            EXPECT_FALSE(beyondTheRest());
            return 0;
        });
    thrift::RecvFromOutput data;
    handler.recvfrom(data, 1, kLength, 0, 0);
    thrift::RecvFromSharedMemOutput shared;
    handler.recvfrom_sharedmem(shared, 1, kLength, 0, 0);
    thrift::RecvTcpHighLevelOutput tcp;
    handler.recv_tcp_high_level(tcp, 1, kLength, 1, 0);
    EXPECT_TRUE(beyondTheRest());
}

TEST_F(IpStackHandlerTest, PropertiesAndIPsecPassUnchanged) {
    Initialize();
    StrictMockNetIf withIPsec;
    StrictMockNetIf withoutIPsec;
    StrictMockIPsec ipsec;
    EXPECT_CALL(*stack, GetNetIf(0)).WillRepeatedly(Return(&withIPsec));
    EXPECT_CALL(*stack, GetNetIf(1)).WillRepeatedly(Return(&withoutIPsec));
    EXPECT_CALL(*stack, GetNetIf(7)).WillRepeatedly(Return(nullptr));
    EXPECT_CALL(withIPsec, GetIPsec()).WillRepeatedly(Return(&ipsec));
    EXPECT_CALL(withoutIPsec, GetIPsec()).WillRepeatedly(Return(nullptr));
    const std::string bytes("\0\xff\0", 3);
    EXPECT_CALL(*stack, GetProperty(0x6008)).WillOnce(Return(bytes));
    EXPECT_CALL(withIPsec, GetProperty(0x501)).WillOnce(Return(bytes));
    EXPECT_CALL(withIPsec, SetProperty(0x514, bytes));
    EXPECT_CALL(ipsec, AddPolicy("fe80::1", 7u)).WillOnce(Return(-5));
    EXPECT_CALL(ipsec, StartPolicy(-5));

    std::string value;
    handler.IpStackGetProperty(value, 0x6008);
    EXPECT_EQ(value, bytes);
    handler.NetIfGetProperty(value, 0, 0x501);
    EXPECT_EQ(value, bytes);
    handler.NetIfSetProperty(0, 0x514, bytes);
    // The address is text: it ends at its first NUL byte.
    EXPECT_EQ(handler.NetIfAddIPsecPolicy(0, std::string("fe80::1\0junk", 12), 7), -5);
    handler.NetIfStartIPsecPolicy(0, -5);
    // A policy is its maker's: another client record, a connection that
    // never attached, or a context never handed out cannot start it.
    server.AttachClient(9002);
    for (int64_t record : {int64_t{9002}, int64_t{0}}) {
        SCOPED_TRACE(record);
        tIpcHandlerIpStack other(server, &record, &block, OwnPeer());
        EXPECT_EQ(FailureOf([&] { other.NetIfStartIPsecPolicy(0, -5); }).code, kelvrnipstackErrInvalidArgument);
    }
    EXPECT_EQ(FailureOf([&] { handler.NetIfStartIPsecPolicy(0, -6); }).code, kelvrnipstackErrInvalidArgument);
    // A connection without a record adds nothing to the stack (the strict
    // mock fails on any AddPolicy): nobody could start or own the policy.
    for (int64_t record : {int64_t{0}, int64_t{9003}}) {
        SCOPED_TRACE(record);
        tIpcHandlerIpStack stranger(server, &record, &block, OwnPeer());
        EXPECT_EQ(FailureOf([&] { stranger.NetIfAddIPsecPolicy(0, "10.0.0.1", 1); }).code,
                  kelvrnipstackErrShuttingDown);
    }

    const std::vector<std::pair<const char*, std::function<void()>>> withoutSupport = {
        {"add", [&] { handler.NetIfAddIPsecPolicy(1, "10.0.0.1", 1); }},
        {"start", [&] { handler.NetIfStartIPsecPolicy(1, 1); }},
    };
    for (const auto& [name, call] : withoutSupport) {
        SCOPED_TRACE(name);
        const thrift::IpcException failure = FailureOf(call);
        EXPECT_EQ(failure.code, kelvrnipstackErrInternal);
        EXPECT_EQ(JsonOf(failure).value("error_constant", ""), "((int32_t)0xFFFFCD38)");
    }
    EXPECT_EQ(FailureOf([&] { handler.NetIfGetProperty(value, 7, 0x500); }).code, kelvrnipstackErrNoSuchInterface);
}

TEST(IpStackHandlerNarrowLength, CountsBeyondTheStacksLengthAreRefused) {
    EXPECT_EQ(NarrowLength(0), 0);
    EXPECT_EQ(NarrowLength(0x7FFFFFFF), 0x7FFFFFFF);
    for (uint64_t length : {uint64_t{0x80000000}, uint64_t{0x100000000}}) {
        try {
            NarrowLength(length);
            ADD_FAILURE() << length;
        } catch (const kelerr::Exception& e) {
            EXPECT_EQ(e.GetCode(), kelvrnipstackErrInternal);
            const nlohmann::json json = nlohmann::json::parse(e.GetStatus().GetJson());
            EXPECT_FALSE(json.contains("error_constant"));
            EXPECT_EQ(json.value("component", ""), "kelvrnipstackp");
        }
    }
}

}  // namespace
}  // namespace ipcservertest
