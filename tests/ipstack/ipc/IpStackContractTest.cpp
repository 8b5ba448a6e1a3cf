// The client library's "ip" wrappers against the real handler over the wire:
// every argument a wrapper sends reaches the stack unchanged, and every
// answer of the stack reads back in the wrapper as the stack gave it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "MockIpStack.h"
#include "ServerTestSupport.h"
#include "ipstack/ipc/tIpcClientIpStack.h"
#include "ipstack/ipc/tIpcHandlerIpStack.h"
#include "ipstack/ipc/tIpcStackConnection.h"
#include "ipstack/ipc/utilities.h"
#include "ipstack/shared/tIpStackInfo.h"
#include "support/NetNamespace.h"

namespace ipcservertest {
namespace {

using ::testing::_;
using ::testing::AllOf;
using ::testing::Gt;
using ::testing::IsNull;
using ::testing::Le;
using ::testing::NotNull;
using ::testing::Return;
using ::testing::StrEq;
using nKELVRNIPSTACK_LIB_23_8::tIpcClientIpStack;
using nKELVRNIPSTACK_LIB_23_8::tIpcStackConnection;

// A socket address with recognisable bytes, zeros among them.
qvsockaddr Address(uint8_t last) {
    qvsockaddr address{};
    address.sa_family = 2;
    const char data[14] = {0, 80, 10, 0, 0, static_cast<char>(last)};
    std::memcpy(address.sa_data, data, sizeof data);
    return address;
}

// The length is given explicitly so that zero bytes take part in a comparison; a string built from
// the pointer alone would end at the first of them.
std::string Bytes(const void* data, size_t length) { return std::string(static_cast<const char*>(data), length); }

// A status the stack reports for a failing call.
void Fail(kelerr::Status& status) { FailWith(status, -13860); }

// Each test runs a real server and a real client connection in this one process, with a strict
// mock in place of the stack. A test sets its expectations first and then calls the wrappers
// through ip(). A call that reaches the stack without an expectation fails the test, so the mock
// also shows that the handler adds no calls of its own.
class IpStackContractTest : public ::testing::Test {
protected:
    void SetUp() override {
        KEL_REQUIRE_NETNS();
        served = std::make_unique<tServedServer>(::testing::UnitTest::GetInstance()->current_test_info()->name(),
                                                 MakeIpcHandlerIpStack, stack);
        connection = std::make_unique<tIpcStackConnection>(served->Name(), false, true);
        // The expectation must stand before the call, since the strict mock would fail an
        // unannounced Initialize. Verifying and clearing it right after the call proves here that
        // the stack was reached, and makes a second Initialize during the test body a failure.
        EXPECT_CALL(*stack, Initialize(_));
        ip().InitializeIpStack(R"({"vornInterfaces": []})");
        ::testing::Mock::VerifyAndClearExpectations(stack.get());
    }

    // The order matters: first the expectations for what the server does when its client leaves,
    // then the client, then the wait for the stop callback, then the server. Dropping the
    // connection before the expectations are set would turn the server's closing calls into
    // unexpected ones.
    void TearDown() override {
        // The client's sockets are closed for it as it goes.
        EXPECT_CALL(*stack, close(_, _)).Times(::testing::AnyNumber());
        // Before it closes a socket left behind, the server asks for the socket's linger option,
        // as the end of SocketCalls shows; the strict mock has to let that through for tests that
        // leave sockets open.
        AllowLingerQueries(*stack);
        connection.reset();
        // The last client of a stack that is up has left: the stop callback
        // runs on its own thread before the server goes.
        if (served) {
            // The count is polled because the callback comes from another thread. Exactly one call
            // is expected, also in a test that dropped its connection itself, where the second
            // reset does nothing.
            EXPECT_TRUE(WaitFor([this] { return served->StopCalls() == 1; }));
        }
        served.reset();
    }

    // The reference points into the connection, so it must not be used after connection.reset().
    tIpcClientIpStack& ip() { return *connection->GetIpStack(); }
    // The client's record holds `sockets` as if the client had made them.
    void Own(std::initializer_list<int32_t> sockets) {
        // Client and server share this process, so the client's process id, under which the server
        // keeps the record, is the test's own.
        for (int32_t s : sockets) served->Server().RegisterSocket(::getpid(), s);
    }
    char* Region() { return connection->GetSharedMemory()->GetAddress(); }

    // Members are destroyed in reverse order of declaration: the connection goes first, then the
    // server, and the stack last. Keep this order, so that the server does not lose its stack
    // while it still serves a client.
    std::shared_ptr<StrictMockIpStack> stack =
        std::make_shared<StrictMockIpStack>();
    std::unique_ptr<tServedServer> served;
    std::unique_ptr<tIpcStackConnection> connection;
};

TEST_F(IpStackContractTest, StackControlPropertiesAndIPsec) {
    EXPECT_TRUE(ip().IsIpStackInitialized());

    // The stack hands out plain pointers to these two locals, so the wrapper calls that reach them
    // have to be finished before the test body ends.
    StrictMockNetIf netIf;
    StrictMockIPsec ipsec;
    // The value starts with a zero byte, so its length of 4 is spelled out; without it the string
    // would be empty and the comparisons below would prove nothing.
    const std::string value("\0\x10\0\x20", 4);
    EXPECT_CALL(*stack, GetProperty(0x6003)).WillOnce(Return(value));
    // Both the property calls and the policy calls below go through this interface, so the number
    // of lookups is left open. The index 0xFFFFFFFF has every bit set: Thrift has no unsigned
    // integers, and a slip in the conversion to a signed type and back would show here.
    EXPECT_CALL(*stack, GetNetIf(0xFFFFFFFF)).WillRepeatedly(Return(&netIf));
    EXPECT_CALL(netIf, GetProperty(0x50A)).WillOnce(Return(value));
    EXPECT_CALL(netIf, SetProperty(0x507, std::string("\0", 1)));
    EXPECT_CALL(netIf, GetIPsec()).WillRepeatedly(Return(&ipsec));
    // The smallest 64-bit number as policy id shows that the id keeps its full width and its sign,
    // on the way back from AddPolicy as well as on the way out to StartPolicy.
    EXPECT_CALL(ipsec, AddPolicy("fd00::7", 0xFFFFFFFF)).WillOnce(Return(INT64_MIN));
    EXPECT_CALL(ipsec, StartPolicy(INT64_MIN));

    char buffer[8] = {};
    // The size goes in as the room in the buffer and comes back as the length of the value: 8 goes
    // in, 4 comes out.
    uint64_t size = sizeof buffer;
    ip().IpStackGetProperty(0x6003, buffer, &size);
    EXPECT_EQ(Bytes(buffer, size), value);
    // The call before left 4 here, so the room has to be set again; otherwise the next call would
    // announce a buffer of 4 bytes instead of 8.
    size = sizeof buffer;
    ip().NetIfGetProperty(0xFFFFFFFF, 0x50A, buffer, &size);
    EXPECT_EQ(Bytes(buffer, size), value);
    const uint64_t one = 1;
    // The length comes through a pointer, and the single zero byte has to arrive as a value of
    // length 1, not as an empty one.
    ip().NetIfSetProperty(0xFFFFFFFF, 0x507, "\0", &one);
    EXPECT_EQ(ip().NetIfAddIPsecPolicy(0xFFFFFFFF, "fd00::7", 0xFFFFFFFF), INT64_MIN);
    ip().NetIfStartIPsecPolicy(0xFFFFFFFF, INT64_MIN);

    EXPECT_CALL(*stack, GetInfo(_)).WillOnce([](tIpStackInfo& info) {
        tIpStackInfo::Vlan vlan;
        vlan.vornInterfaceName = "ENET9";
        vlan.vlanName = "untagged";
        vlan.macAddress = "02:00:00:00:00:01";
        vlan.mtu = 9000;
        vlan.operationalStatus = -1;
        vlan.ifIndex = 4;
        vlan.addresses = {{10, "fd00::1", "ffff::", 16}};
        vlan.gateways = {{10, "fd00::fe"}};
        // The same entry is listed twice and the checks below read the second one, so they fail if
        // only the first element of a list, or only part of it, survives the trip.
        info.vlans = {vlan, vlan};
    });
    tIpStackInfo info;
    ip().GetInfo(info);
    ASSERT_EQ(info.vlans.size(), 2u);
    EXPECT_EQ(info.vlans[1].vornInterfaceName, "ENET9");
    EXPECT_EQ(info.vlans[1].vlanName, "untagged");
    EXPECT_EQ(info.vlans[1].macAddress, "02:00:00:00:00:01");
    EXPECT_EQ(info.vlans[1].mtu, 9000u);
    EXPECT_EQ(info.vlans[1].operationalStatus, -1);
    EXPECT_EQ(info.vlans[1].ifIndex, 4u);
    ASSERT_EQ(info.vlans[1].addresses.size(), 1u);
    EXPECT_EQ(info.vlans[1].addresses[0].address, "fd00::1");
    EXPECT_EQ(info.vlans[1].addresses[0].netmask, "ffff::");
    EXPECT_EQ(info.vlans[1].addresses[0].prefixLength, 16u);
    ASSERT_EQ(info.vlans[1].gateways.size(), 1u);
    EXPECT_EQ(info.vlans[1].gateways[0].address, "fd00::fe");

    // A failure of the stack reaches the wrapper with its code and JSON.
    kelerr::Status unknown;
    // The lambda below captures this status by reference, and the expected JSON is read from it
    // afterwards, so it has to outlive the call.
    FailWith(unknown, kelvrnipstackErrUnknownProperty);
    EXPECT_CALL(*stack, GetProperty(0x7000)).WillOnce([&](uint32_t) -> std::string {
        throw kelerr::Exception(unknown);
    });
    // The exception is caught by hand because its code and its description are both compared; the
    // description must be the stack's JSON, character for character.
    try {
        size = sizeof buffer;
        ip().IpStackGetProperty(0x7000, buffer, &size);
        ADD_FAILURE() << "no failure";
    } catch (const thrift::IpcException& failure) {
        EXPECT_EQ(failure.code, kelvrnipstackErrUnknownProperty);
        EXPECT_EQ(failure.description, unknown.GetJson());
    }
}

TEST_F(IpStackContractTest, SocketCalls) {
    const qvsockaddr local = Address(1);
    const qvsockaddr peer = Address(2);
    // The socket is made through the wrapper, which puts 40 into the client's record. That is why
    // this test needs no Own, and why the server releases 40 at the end.
    EXPECT_CALL(*stack, socket(10, 2, 17, _)).WillOnce(Return(40));
    EXPECT_CALL(*stack, bind(40, _, 16, _)).WillOnce([&](int, const qvsockaddr* name, int, kelerr::Status&) {
        EXPECT_EQ(std::memcmp(name, &local, 16), 0);
        return 0;
    });
    EXPECT_CALL(*stack, connect(40, _, 16, _)).WillOnce([&](int, const qvsockaddr* name, int, kelerr::Status& st) {
        EXPECT_EQ(std::memcmp(name, &peer, 16), 0);
        Fail(st);
        return -1;
    });
    // A negative backlog has to reach the stack as it is; neither the wrapper nor the handler may
    // correct it.
    EXPECT_CALL(*stack, listen(40, -3, _)).WillOnce(Return(0));
    EXPECT_CALL(*stack, accept(40, NotNull(), NotNull(), _))
        .WillOnce([&](int, qvsockaddr* address, int* length, kelerr::Status&) {
            EXPECT_EQ(*length, 16);
            // The stack answers with fewer bytes than the caller has room for: 16 goes in, 8 comes
            // back. The client must see the 8, and only those 8 bytes are compared below.
            std::memcpy(address, &peer, 8);
            *length = 8;
            return 41;
        });
    EXPECT_CALL(*stack, setsockopt(40, 13, 263, _, 8, _))
        .WillOnce([](int, int, int, const void* value, int, kelerr::Status&) {
            EXPECT_EQ(Bytes(value, 8), std::string("\1\0\0\0\x10\0\0\0", 8));
            return 0;
        });
    EXPECT_CALL(*stack, getsockopt(40, 13, 262, NotNull(), NotNull(), _))
        .WillOnce([](int, int, int, void* value, int* length, kelerr::Status&) {
            EXPECT_EQ(*length, 4);
            // On a little-endian machine these four bytes are 0xCA68, or 51816. The top bit of the
            // lower half is set, so a value squeezed through a signed 16-bit number would come
            // back negative.
            std::memcpy(value, "\x68\xCA\0\0", 4);
            return 0;
        });
    EXPECT_CALL(*stack, getsockname(40, NotNull(), NotNull(), _))
        .WillOnce([&](int, qvsockaddr* address, int* length, kelerr::Status&) {
            *address = local;
            *length = 16;
            return 0;
        });
    // Null pointers for address and length have to arrive as null, not as an empty buffer with
    // length 0. The stack's failure must still reach the caller.
    EXPECT_CALL(*stack, getpeername(40, IsNull(), IsNull(), _)).WillOnce([](int, qvsockaddr*, int*, kelerr::Status& st) {
        Fail(st);
        return -1;
    });
    EXPECT_CALL(*stack, shutdown(40, 2, _)).WillOnce(Return(0));
    // Closing 41 through the wrapper also takes it out of the client's record. If it stayed there,
    // the release at the end would close it again and fail on the strict mock.
    EXPECT_CALL(*stack, close(41, _)).WillOnce(Return(0));

    kelerr::Status status;
    EXPECT_EQ(ip().socket(10, 2, 17, status), 40);
    EXPECT_EQ(ip().bind(40, &local, 16, status), 0);
    EXPECT_EQ(status.GetCode(), 0);
    // Each failing call gets a status of its own, so that the one shared by the successful calls
    // can be checked for 0 at the end.
    kelerr::Status failed;
    EXPECT_EQ(ip().connect(40, &peer, 16, failed), -1);
    EXPECT_EQ(failed.GetCode(), -13860);
    EXPECT_NE(std::string(failed.GetJson()).find("stack.cpp"), std::string::npos) << failed.GetJson();
    EXPECT_EQ(ip().listen(40, -3, status), 0);
    qvsockaddr from{};
    int fromLength = 16;
    EXPECT_EQ(ip().accept(40, &from, &fromLength, status), 41);
    EXPECT_EQ(fromLength, 8);
    EXPECT_EQ(std::memcmp(&from, &peer, 8), 0);
    // Two little-endian 32-bit numbers, 1 and 16, for option 263. It is the same option, with the
    // same values, that the release below reads back as the linger setting.
    const char keepAlive[8] = {1, 0, 0, 0, 16, 0, 0, 0};
    EXPECT_EQ(ip().setsockopt(40, 13, 263, keepAlive, 8, status), 0);
    int32_t pending = 0;
    int optionLength = 4;
    EXPECT_EQ(ip().getsockopt(40, 13, 262, &pending, &optionLength, status), 0);
    EXPECT_EQ(pending, 0xCA68);
    qvsockaddr name{};
    int nameLength = 16;
    EXPECT_EQ(ip().getsockname(40, &name, &nameLength, status), 0);
    EXPECT_EQ(std::memcmp(&name, &local, 16), 0);
    kelerr::Status noPeer;
    EXPECT_EQ(ip().getpeername(40, nullptr, nullptr, noPeer), -1);
    EXPECT_EQ(noPeer.GetCode(), -13860);
    EXPECT_EQ(ip().shutdown(40, 2, status), 0);
    EXPECT_EQ(ip().close(41, status), 0);
    EXPECT_EQ(status.GetCode(), 0);
    ::testing::Mock::VerifyAndClearExpectations(stack.get());

    // Socket 40 is still the client's: it goes with the client, its linger
    // time turned off first (what is queued still goes out).
    ::testing::Sequence release;
    // The three calls are tied together in a sequence: read the linger setting, turn it off,
    // close. A close before the setting is cleared fails the test.
    EXPECT_CALL(*stack, getsockopt(40, 13, 263, NotNull(), NotNull(), _))
        .InSequence(release)
        .WillOnce([](int, int, int, void* value, int* length, kelerr::Status&) {
            const int32_t lingering[2] = {1, 16};
            std::memcpy(value, lingering, sizeof lingering);
            *length = sizeof lingering;
            return 0;
        });
    EXPECT_CALL(*stack, setsockopt(40, 13, 263, NotNull(), 8, _))
        .InSequence(release)
        .WillOnce([](int, int, int, const void* value, int, kelerr::Status&) {
            // Filled with -1 so that the zeros checked below can only come from the value the
            // server passed.
            int32_t set[2] = {-1, -1};
            std::memcpy(set, value, sizeof set);
            EXPECT_EQ(set[0], 0);
            EXPECT_EQ(set[1], 0);
            return 0;
        });
    EXPECT_CALL(*stack, close(40, _)).InSequence(release).WillOnce(Return(0));
    // The connection is dropped here and not left to TearDown, whose expectation accepts closes in
    // any number and does not look at the order.
    connection.reset();
    ::testing::Mock::VerifyAndClearExpectations(stack.get());
}

TEST_F(IpStackContractTest, PayloadThroughTheSharedMemoryBlock) {
    // Socket 5 was never made through a wrapper, so it has to be put into the client's record
    // before the client uses it.
    Own({5});
    const qvsockaddr peer = Address(3);
    const std::string payload("da\0ta", 5);
    EXPECT_CALL(*stack, sendto(5, NotNull(), 5, 4, NotNull(), 16, _))
        .WillOnce([&](int, const void* data, int length, int, const qvsockaddr* to, int, kelerr::Status&) {
            EXPECT_EQ(Bytes(data, static_cast<size_t>(length)), payload);
            EXPECT_EQ(std::memcmp(to, &peer, 16), 0);
            return length;
        });
    EXPECT_CALL(*stack, recvfrom(5, NotNull(), 100, 2, NotNull(), NotNull(), _))
        .WillOnce([&](int, void* buffer, int, int, qvsockaddr* from, int* fromLength, kelerr::Status&) {
            std::memcpy(buffer, "reply", 5);
            *from = peer;
            *fromLength = 16;
            return 5;
        });
    kelerr::Status status;
    EXPECT_EQ(ip().sendto(5, payload.data(), 5, 4, &peer, 16, status), 5);
    char received[100] = {};
    qvsockaddr from{};
    int fromLength = 16;
    EXPECT_EQ(ip().recvfrom(5, received, 100, 2, &from, &fromLength, status), 5);
    EXPECT_EQ(Bytes(received, 5), "reply");
    EXPECT_EQ(std::memcmp(&from, &peer, 16), 0);

    // The stack gets what is left of the caller's 1,500 ms when the request
    // goes out (a busy machine may have used some of it already).
    EXPECT_CALL(*stack, recv_tcp_high_level(5, NotNull(), 64, 2, AllOf(Gt(0), Le(1500)), NotNull(), _))
        .WillOnce([](int, void* buffer, int, int, int, int* size, kelerr::Status& st) {
            // A receive that fails can still have taken data. Here the stack writes 7 bytes and
            // then reports an error; the caller must get the bytes, the size 7 and the error code
            // together.
            std::memcpy(buffer, "partial", 7);
            *size = 7;
            Fail(st);
            return -1;
        });
    // No address, length 0 and a time limit of -1 are matched exactly. Unlike the 1,500 ms above,
    // -1 here and 0 in the next expectation are no remaining time to count down, so they must
    // arrive unchanged.
    EXPECT_CALL(*stack, sendto_high_level(5, NotNull(), 5, IsNull(), 0, -1, NotNull(), _))
        .WillOnce([&](int, const void* data, int length, const qvsockaddr*, int, int, int* sent, kelerr::Status&) {
            EXPECT_EQ(Bytes(data, static_cast<size_t>(length)), payload);
            *sent = length;
            return 0;
        });
    EXPECT_CALL(*stack, recv_udp_high_level(5, NotNull(), 32, NotNull(), NotNull(), 0, NotNull(), _))
        .WillOnce([&](int, void* buffer, int, qvsockaddr* address, int* length, int, int* size, kelerr::Status&) {
            std::memcpy(buffer, "udp", 3);
            *address = peer;
            *length = 16;
            *size = 3;
            return 0;
        });
    char tcp[64] = {};
    int size = 0;
    kelerr::Status timedOut;
    ip().recv_tcp_high_level(5, tcp, 64, 2, 1500, &size, timedOut);
    EXPECT_EQ(size, 7);
    EXPECT_EQ(Bytes(tcp, 7), "partial");
    EXPECT_EQ(timedOut.GetCode(), -13860);
    int sent = 0;
    ip().sendto_high_level(5, payload.data(), 5, nullptr, 0, -1, &sent, status);
    EXPECT_EQ(sent, 5);
    char udp[32] = {};
    // Cleared because it still holds the same peer address from the recvfrom above; without this
    // the comparison below would pass even if nothing was written.
    from = {};
    fromLength = 16;
    ip().recv_udp_high_level(5, udp, 32, &from, &fromLength, 0, &size, status);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(Bytes(udp, 3), "udp");
    EXPECT_EQ(std::memcmp(&from, &peer, 16), 0);
    EXPECT_EQ(status.GetCode(), 0);
}

TEST_F(IpStackContractTest, SelectSets) {
    Own({3, 4, 5, 6, 9});
    // The two select expectations differ in the time limit: this one takes the call that has one,
    // the next takes the call without.
    EXPECT_CALL(*stack, select(NotNull(), NotNull(), NotNull(), NotNull(), _))
        .WillOnce([](tDescriptorSet* read, tDescriptorSet* write, tDescriptorSet* except, const qvtimeval* timeout,
                     kelerr::Status&) {
            EXPECT_EQ(read->sockets, (std::vector<int32_t>{3, 4, 5}));
            // The client passes a null pointer for this set, and the stack sees a set with no
            // sockets in it.
            EXPECT_EQ(write->count, 0u);
            EXPECT_EQ(except->count, 1u);
            EXPECT_EQ(timeout->tv_sec, 2);
            EXPECT_EQ(timeout->tv_usec, 5);
            // The stack answers in place. Only the count is lowered, from 3 to 1, and the vector
            // keeps its three entries, so what lies beyond the count must not reach the client: it
            // gets back socket 5 alone.
            read->count = 1;
            read->sockets[0] = 5;
            except->count = 0;
            return 1;
        });
    EXPECT_CALL(*stack, select(NotNull(), NotNull(), NotNull(), IsNull(), _))
        .WillOnce([](tDescriptorSet*, tDescriptorSet* write, tDescriptorSet*, const qvtimeval*, kelerr::Status&) {
            EXPECT_EQ(write->sockets, (std::vector<int32_t>{9}));
            write->count = 0;
            return 0;
        });
    // The wrapper takes a function that turns an id into a socket number; in this test both are
    // the same.
    const auto identity = [](int64_t id) { return static_cast<int32_t>(id); };
    qvfd_set read{};
    read.fd_count = 3;
    read.fd_array[0] = 3;
    read.fd_array[1] = 4;
    read.fd_array[2] = 5;
    qvfd_set except{};
    except.fd_count = 1;
    except.fd_array[0] = 6;
    const qvtimeval timeout{2, 5};
    kelerr::Status status;
    EXPECT_EQ(ip().select(&read, nullptr, &except, &timeout, status, identity), 1);
    EXPECT_EQ(read.fd_count, 1u);
    EXPECT_EQ(read.fd_array[0], 5);
    EXPECT_EQ(except.fd_count, 0u);
    // One socket without a time limit: not reported ready.
    kelerr::Status notReady;
    // The mock returns 0 and leaves the status alone, so the code checked next is set on the way
    // between the stack and the caller: a socket that is not ready yields 0 together with an
    // error.
    EXPECT_EQ(ip().select(9, nKELVRNIPSTACK_LIB_23_8::kSelectWritable, nullptr, notReady), 0);
    EXPECT_EQ(notReady.GetCode(), -13860);
}

TEST_F(IpStackContractTest, AddressCalls) {
    // The address is in network byte order, read as a little-endian number: the bytes C0 A8 00 01
    // are 192, 168, 0 and 1, which gives 0x0100A8C0.
    EXPECT_CALL(*stack, inet_addr(StrEq("192.168.0.1"))).WillOnce(Return(0x0100A8C0u));
    EXPECT_CALL(*stack, inet_ntoa(0x0100A8C0u)).WillOnce(Return("192.168.0.1"));
    EXPECT_CALL(*stack, inet_aton(StrEq("10.0.0.1"), NotNull())).WillOnce([](const char*, uint32_t* address) {
        *address = 0x0100000A;
        return 1;
    });
    EXPECT_CALL(*stack, inet_ntop(10, NotNull(), NotNull(), 46, _))
        .WillOnce([](int, const void* source, char* text, int, kelerr::Status&) -> const char* {
            EXPECT_EQ(Bytes(source, 16), std::string(15, '\0') + "\1");
            std::strcpy(text, "::1");
            return text;
        });
    // A missing text has to arrive as null, so that the stack itself decides on the failure.
    EXPECT_CALL(*stack, inet_pton(10, IsNull(), NotNull(), _))
        .WillOnce([](int, const char*, void*, kelerr::Status& st) {
            Fail(st);
            return -1;
        });
    EXPECT_CALL(*stack, inet_pton(2, StrEq("10.0.0.2"), NotNull(), _))
        .WillOnce([](int, const char*, void* address, kelerr::Status&) {
            std::memcpy(address, "\x0a\0\0\x02", 4);
            return 1;
        });
    EXPECT_EQ(ip().inet_addr("192.168.0.1"), 0x0100A8C0u);
    EXPECT_STREQ(ip().inet_ntoa(0x0100A8C0u), "192.168.0.1");
    uint32_t address = 0;
    EXPECT_EQ(ip().inet_aton("10.0.0.1", &address), 1);
    EXPECT_EQ(address, 0x0100000Au);
    const std::string loopback = std::string(15, '\0') + "\1";
    char text[46] = {};
    kelerr::Status status;
    // This compares pointers: the wrapper must return the caller's own buffer, as inet_ntop does,
    // and not some copy of the text.
    EXPECT_EQ(ip().inet_ntop(10, loopback.data(), text, sizeof text, status), text);
    EXPECT_STREQ(text, "::1");
    char ipv6[16] = {};
    kelerr::Status noText;
    EXPECT_EQ(ip().inet_pton(10, nullptr, ipv6, noText), -1);
    EXPECT_EQ(noText.GetCode(), -13860);
    uint32_t ipv4 = 0;
    EXPECT_EQ(ip().inet_pton(2, "10.0.0.2", &ipv4, status), 1);
    EXPECT_EQ(ipv4, 0x0200000Au);

    qvaddrinfo hints{};
    hints.ai_flags = 0x400;
    hints.ai_family = 2;
    hints.ai_socktype = 1;
    hints.ai_protocol = 6;
    EXPECT_CALL(*stack, getaddrinfo(StrEq("host"), IsNull(), NotNull(), _))
        .WillOnce([](const char*, const char*, const qvaddrinfo* seen, std::unique_ptr<tAddrinfoCAdapter>& result) {
            EXPECT_EQ(seen->ai_flags, 0x400);
            EXPECT_EQ(seen->ai_family, 2);
            EXPECT_EQ(seen->ai_socktype, 1);
            EXPECT_EQ(seen->ai_protocol, 6);
            result = std::make_unique<tAddrinfoCAdapter>(2);
            const std::string address = std::string("\2\0\0\x50\x0a\0\0\1", 8) + std::string(8, '\0');
            result->Append(0, 2, 1, 6, 16, address.data(), "host.example");
            // The second entry has neither address nor name, so the chain must also carry entries
            // whose pointers are null.
            result->Append(0, 10, 1, 6, 0, nullptr, nullptr);
            return 0;
        });
    qvaddrinfo* chain = nullptr;
    EXPECT_EQ(ip().getaddrinfo("host", nullptr, &hints, &chain, status), 0);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->ai_family, 2);
    EXPECT_EQ(chain->ai_addrlen, 16u);
    EXPECT_EQ(Bytes(chain->ai_addr, 8), std::string("\2\0\0\x50\x0a\0\0\1", 8));
    EXPECT_STREQ(chain->ai_canonname, "host.example");
    ASSERT_NE(chain->ai_next, nullptr);
    EXPECT_EQ(chain->ai_next->ai_family, 10);
    // The chain belongs to the caller and is the start of a tAddrinfoCAdapter. It is released as a
    // whole through that type; the entries behind ai_next must not be freed one by one.
    delete reinterpret_cast<tAddrinfoCAdapter*>(chain);

    const qvsockaddr peer = Address(4);
    EXPECT_CALL(*stack, getnameinfo(NotNull(), 16, NotNull(), 32, IsNull(), 0, 8, _))
        .WillOnce([&](const qvsockaddr* seen, int, char* host, int, char*, int, int, kelerr::Status&) {
            EXPECT_EQ(std::memcmp(seen, &peer, 16), 0);
            std::strcpy(host, "peer.example");
            return 0;
        });
    char host[32] = {};
    EXPECT_EQ(ip().getnameinfo(&peer, 16, host, sizeof host, nullptr, 0, 8, status), 0);
    EXPECT_STREQ(host, "peer.example");
    EXPECT_EQ(status.GetCode(), 0);
}

// Every write mode is paired with every read mode, four passes in all, so data stored one way must
// also read back the other way.
TEST_F(IpStackContractTest, SelfTestsBothWays) {
    const std::string data("te\0st", 5);
    uint64_t length = 0;
    char buffer[16] = {};
    for (uint32_t writeMode : {0u, 1u}) {
        for (uint32_t readMode : {0u, 1u}) {
            SCOPED_TRACE(std::to_string(writeMode) + "->" + std::to_string(readMode));
            ip().TestIpcWrite(writeMode, data.data(), data.size());
            // Overwritten before each read, since the buffer still holds the right answer from the
            // pass before and a read that writes nothing would go unnoticed.
            std::memset(buffer, 'x', sizeof buffer);
            ip().TestIpcRead(readMode, buffer, sizeof buffer, &length);
            EXPECT_EQ(Bytes(buffer, length), data);
        }
    }
}

}  // namespace
}  // namespace ipcservertest
