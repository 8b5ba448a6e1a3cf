// The host-stack client from end to end in a fresh network namespace:
// sockets over loopback, options, select, conversions, resolution and the
// mapping of host errors.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <vector>

#include "ipstack/shared/tAddrinfoCAdapter.h"
#include "ipstack/stack/tOsStackClient.h"
#include "ipstack/stack/doubles/FakeProductClient.h"
#include "ipstack/stack/doubles/VethPair.h"
#include "support/NetNamespace.h"

namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;
using keltest::LoopbackAddress;
using keltest::ThrownCode;

// The initialiser runs before main starts any test, so the sockets of all tests are opened inside
// the new namespace. Nothing reads the constant, hence maybe_unused.
[[maybe_unused]] const bool kInNamespace = keltest::EnterNetworkNamespace().entered;

// Host sockets reached as the exported functions reach them: a new socket
// enters the socket table, every call looks its id up first.
class OsStackTest : public ::testing::Test {
protected:
    void SetUp() override { KEL_REQUIRE_NETNS(); }
    void TearDown() override {
        // The catch sits inside the loop, so an id the test has closed already, for which
        // getSocket throws, doesn't keep the remaining sockets from being closed.
        for (int64_t id : opened) {
            try {
                auto socket = table().getSocket(id);
                auto stack = host();
                kelerr::Status ignored;
                table().closeSocket(stack, socket, ignored);
            } catch (const kelerr::Exception&) {
                // closed by the test
            }
        }
    }

    static tSocketList& table() { return tSocketList::getInstance(); }
    static tIpStackList::tStackRef host() { return tIpStackList::getInstance().getStack(kOsStackHandle); }

    // Reads the id only after addSocket. A refused socket has id -1 and is not noted for TearDown.
    int64_t Socket(int domain, int type, int protocol, kelerr::Status& status) {
        auto socket = host()->socket(domain, type, protocol, status);
        table().addSocket(socket);
        if (socket->socketId != -1) opened.push_back(socket->socketId);
        return socket->socketId;
    }
    // Family 2 is IPv4; type 1 gives a TCP socket and type 2 a UDP socket in the tests below.
    int64_t Socket(int type) {
        kelerr::Status status;
        const int64_t id = Socket(2, type, 0, status);
        EXPECT_EQ(status.GetCode(), 0) << status.GetJson();
        return id;
    }
    // Runs `call` (stack, socket reference) on a socket id.
    template <typename Call>
    auto On(int64_t id, Call call) {
        // The lookup is repeated for every call and throws for an id the table does not hold. The
        // local reference keeps the socket alive until `call` returns, and the result type follows
        // from the lambda, so accept can hand back a socket and not just a number.
        auto socket = table().getSocket(id);
        auto stack = host();
        return call(*stack, socket);
    }
    // Binds to 127.0.0.1 on a free port and returns the bound address.
    qvsockaddr BindLoopback(int64_t id) {
        // Port 0 lets the host choose a free port, which getsockname then reports. The length goes
        // in as the size of the buffer and comes back as 16, the size of an IPv4 address
        // structure.
        const qvsockaddr any = LoopbackAddress(0);
        kelerr::Status status;
        EXPECT_EQ(On(id, [&](iIpStackClient& s, tSocketRef& r) { return s.bind(r, &any, 16, status); }), 0);
        qvsockaddr bound{};
        int length = sizeof bound;
        EXPECT_EQ(On(id, [&](iIpStackClient& s, tSocketRef& r) { return s.getsockname(r, &bound, &length, status); }),
                  0);
        EXPECT_EQ(length, 16);
        EXPECT_EQ(status.GetCode(), 0) << status.GetJson();
        return bound;
    }
    // Both pointers are passed on to accept, which writes the peer address and shortens the
    // length. The new socket goes into the table and is noted for TearDown like one made by
    // Socket.
    int64_t Accepted(int64_t listening, qvsockaddr* peer, int* length) {
        kelerr::Status status;
        auto socket = On(listening, [&](iIpStackClient& s, tSocketRef& r) { return s.accept(r, peer, length, status); });
        EXPECT_EQ(status.GetCode(), 0) << status.GetJson();
        table().addSocket(socket);
        opened.push_back(socket->socketId);
        return socket->socketId;
    }
    // A connected TCP pair over loopback: {client, server side}.
    std::pair<int64_t, int64_t> TcpPair() {
        // Everything runs on one thread: connect succeeds before accept is called, because the
        // host completes the handshake for a listening socket and queues the connection. The
        // listening socket stays open until TearDown.
        const int64_t listening = Socket(1);
        const qvsockaddr address = BindLoopback(listening);
        kelerr::Status status;
        EXPECT_EQ(On(listening, [&](iIpStackClient& s, tSocketRef& r) { return s.listen(r, 4, status); }), 0);
        const int64_t client = Socket(1);
        EXPECT_EQ(On(client, [&](iIpStackClient& s, tSocketRef& r) { return s.connect(r, &address, 16, status); }), 0);
        qvsockaddr peer{};
        int length = sizeof peer;
        const int64_t server = Accepted(listening, &peer, &length);
        EXPECT_EQ(peer.sa_family, 2);
        EXPECT_EQ(length, 16);
        return {client, server};
    }

    // Parsing throws if the detail is not valid JSON, which also fails the test.
    static nlohmann::json Detail(const kelerr::Status& status) { return nlohmann::json::parse(status.GetJson()); }

    std::vector<int64_t> opened;
};

TEST_F(OsStackTest, TcpOverLoopback) {
    const auto [client, server] = TcpPair();
    EXPECT_NE(client, server);
    kelerr::Status status;
    // sizeof counts the terminating zero, so 17 bytes travel and the received buffer can be
    // compared as a C string.
    const char message[] = "hello host stack";
    EXPECT_EQ(On(client, [&](iIpStackClient& s, tSocketRef& r) {
                  // With no destination address sendto acts as a plain send on the connected
                  // socket.
                  return s.sendto(r, message, sizeof message, 0, nullptr, 0, status);
              }),
              static_cast<int>(sizeof message));
    char buffer[sizeof message] = {};
    // API flag 2 is the host's wait-all: the whole message arrives in one call.
    EXPECT_EQ(On(server, [&](iIpStackClient& s, tSocketRef& r) {
                  return s.recvfrom(r, buffer, sizeof buffer, 2, nullptr, nullptr, status);
              }),
              static_cast<int>(sizeof message));
    EXPECT_STREQ(buffer, message);
    qvsockaddr peer{};
    int length = sizeof peer;
    EXPECT_EQ(On(server, [&](iIpStackClient& s, tSocketRef& r) { return s.getpeername(r, &peer, &length, status); }), 0);
    EXPECT_EQ(peer.sa_family, 2);
    // Closes only the sending direction of the client. The server then reads 0, the normal end of
    // the stream, and the status stays without an error.
    EXPECT_EQ(On(client, [&](iIpStackClient& s, tSocketRef& r) { return s.shutdown(r, 1, status); }), 0);
    EXPECT_EQ(On(server, [&](iIpStackClient& s, tSocketRef& r) {
                  return s.recvfrom(r, buffer, sizeof buffer, 0, nullptr, nullptr, status);
              }),
              0);
    EXPECT_EQ(status.GetCode(), 0) << status.GetJson();
}

TEST_F(OsStackTest, UdpOverLoopbackReportsTheSourceInApiNumbering) {
    const int64_t receiver = Socket(2);
    const qvsockaddr address = BindLoopback(receiver);
    const int64_t sender = Socket(2);
    // Binding the sender too makes its address known in advance, so the source reported to the
    // receiver can be compared byte by byte.
    const qvsockaddr senderAddress = BindLoopback(sender);
    kelerr::Status status;
    EXPECT_EQ(On(sender, [&](iIpStackClient& s, tSocketRef& r) { return s.sendto(r, "abc", 3, 0, &address, 16, status); }),
              3);
    char buffer[8] = {};
    qvsockaddr from{};
    // A value no address family uses here, so a family that recvfrom left unwritten would be
    // noticed in the comparison.
    from.sa_family = 0x5555;
    int fromLength = sizeof from;
    EXPECT_EQ(On(receiver, [&](iIpStackClient& s, tSocketRef& r) {
                  return s.recvfrom(r, buffer, sizeof buffer, 0, &from, &fromLength, status);
              }),
              3);
    EXPECT_EQ(fromLength, 16);
    EXPECT_EQ(std::memcmp(&from, &senderAddress, 16), 0);
    // A negative size is refused before the host sees it.
    EXPECT_EQ(On(receiver, [&](iIpStackClient& s, tSocketRef& r) {
                  return s.recvfrom(r, buffer, -1, 0, nullptr, nullptr, status);
              }),
              -1);
    EXPECT_EQ(status.GetCode(), kelvrnipstackErrSocketInvalid);
}

TEST_F(OsStackTest, RefusedSocketUsesNoIdAndCarriesTheHostError) {
    kelerr::Status status;
    const int64_t first = Socket(2);
    // Called on the stack directly, without the table. Type 4 is one the host refuses for IPv4,
    // with EINVAL.
    auto refused = host()->socket(2, 4, 0, status);
    EXPECT_EQ(refused->stackSocket, -1);
    EXPECT_EQ(refused->socketId, -1);
    EXPECT_EQ(status.GetCode(), kelvrnipstackErrInternal);
    const nlohmann::json detail = Detail(status);
    EXPECT_EQ(detail["error_constant"], "vornError");
    EXPECT_EQ(detail["component"], "kelvrnipstack");
    EXPECT_EQ(detail["internal_error"]["api"], "errno");
    EXPECT_EQ(detail["internal_error"]["code"], EINVAL);
    EXPECT_EQ(detail["internal_error"]["string"], std::strerror(EINVAL));
    // Ids are handed out in sequence, and the refused socket in between must not have used one up.
    EXPECT_EQ(Socket(2), first + 1);
}

TEST_F(OsStackTest, HostErrorsMapToSocketErrorNumbers) {
    // A refused connect: ECONNREFUSED is socket error 13861.
    const int64_t closedPort = Socket(1);
    // Bound but never put into listening mode: the port is reserved, so no other socket can take
    // it, and a connect to it is refused.
    const qvsockaddr nobody = BindLoopback(closedPort);
    const int64_t client = Socket(1);
    kelerr::Status status;
    EXPECT_EQ(On(client, [&](iIpStackClient& s, tSocketRef& r) { return s.connect(r, &nobody, 16, status); }), -1);
    // The status holds the socket error number negated, while the detail keeps the host's own
    // errno.
    EXPECT_EQ(status.GetCode(), -13861);
    EXPECT_EQ(Detail(status)["internal_error"]["code"], ECONNREFUSED);
    // A second failure keeps the first error and adds nothing.
    const std::string firstDetail = status.GetJson();
    // An address with family 10 offered to an IPv4 socket makes bind fail, whatever the port. What
    // matters is that the status, already holding an error, does not change.
    const qvsockaddr wrongFamily = [] {
        qvsockaddr a = LoopbackAddress(1);
        a.sa_family = 10;
        return a;
    }();
    EXPECT_EQ(On(closedPort, [&](iIpStackClient& s, tSocketRef& r) { return s.bind(r, &wrongFamily, 16, status); }), -1);
    EXPECT_EQ(status.GetCode(), -13861);
    EXPECT_EQ(status.GetJson(), firstDetail);
    // An address family the host does not offer on this socket: 13822.
    alignas(qvsockaddr) char ipv6[28] = {};
    ipv6[0] = 10;
    // A separate status is needed, because the first one would go on reporting the refused
    // connect.
    kelerr::Status familyStatus;
    EXPECT_EQ(On(client, [&](iIpStackClient& s, tSocketRef& r) {
                  return s.connect(r, reinterpret_cast<const qvsockaddr*>(ipv6), sizeof ipv6, familyStatus);
              }),
              -1);
    EXPECT_EQ(familyStatus.GetCode(), kelvrnipstackErrSocketInvalid);
}

TEST_F(OsStackTest, ClosedDescriptorIsABadDescriptor) {
    const int64_t id = Socket(2);
    auto socket = table().getSocket(id);
    auto stack = host();
    kelerr::Status status;
    EXPECT_EQ(table().closeSocket(stack, socket, status), 0);
    // The table has given up its reference, so this local one is the last and keeps the object
    // alive for the second close. No descriptor may be opened between the two closes: the host
    // could reuse the number, and the second close would then succeed on a stranger's descriptor.
    EXPECT_TRUE(socket.IsExclusive());
    EXPECT_EQ(ThrownCode([&] { table().getSocket(id); }), kelvrnipstackErrUnknownSocket);
    // The entry still names the closed descriptor: the host says EBADF.
    EXPECT_EQ(stack->close(socket, status), -1);
    EXPECT_EQ(status.GetCode(), kelvrnipstackErrInternal);
    EXPECT_EQ(Detail(status)["internal_error"]["code"], EBADF);
}

TEST_F(OsStackTest, SocketOptions) {
    const int64_t id = Socket(1);
    kelerr::Status status;
    // Both helpers share one status, which keeps its first error. A host failure in an early call
    // would therefore still be visible at the later checks.
    auto set = [&](int level, int option, const void* value, int length) {
        return On(id, [&](iIpStackClient& s, tSocketRef& r) { return s.setsockopt(r, level, option, value, length, status); });
    };
    auto get = [&](int level, int option, void* value, int* length) {
        return On(id, [&](iIpStackClient& s, tSocketRef& r) { return s.getsockopt(r, level, option, value, length, status); });
    };
    const int32_t one = 1;
    struct Case {
        int level, option;
    };
    for (const Case c : {Case{13, 264}, Case{6, 1}}) {
        EXPECT_EQ(set(c.level, c.option, &one, 4), 0);
        int32_t value = 0;
        int length = 4;
        EXPECT_EQ(get(c.level, c.option, &value, &length), 0);
        // Only non-zero is required, since a host may report an enabled option with another value
        // than 1.
        EXPECT_NE(value, 0) << c.level << "/" << c.option;
    }
    // Linger seconds are cut to 65535.
    const int32_t linger[2] = {1, 100000};
    EXPECT_EQ(set(13, 263, linger, 8), 0);
    int32_t back[2] = {};
    int length = 8;
    EXPECT_EQ(get(13, 263, back, &length), 0);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[1], 65535);
    EXPECT_EQ(status.GetCode(), 0) << status.GetJson();
    // Bad linger values are thrown without a host call.
    const int32_t negative[2] = {1, -1};
    // The three refusals are a negative time, a length of 4 where two 32-bit values need 8, and a
    // null value. They arrive as exceptions and leave the status empty.
    EXPECT_EQ(ThrownCode([&] { set(13, 263, negative, 8); }), kelvrnipstackErrSocketInvalid);
    EXPECT_EQ(ThrownCode([&] { set(13, 263, linger, 4); }), kelvrnipstackErrSocketInvalid);
    EXPECT_EQ(ThrownCode([&] { set(13, 263, nullptr, 8); }), kelvrnipstackErrSocketInvalid);
    length = -1;
    EXPECT_EQ(ThrownCode([&] { get(13, 263, back, &length); }), kelvrnipstackErrSocketInvalid);
    // A shorter read gets the value's first bytes, as on Linux.
    back[0] = back[1] = 0;
    length = 4;
    EXPECT_EQ(get(13, 263, back, &length), 0);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[1], 0);
    // The UDP level has no options: the host gets option -1 and refuses it.
    EXPECT_EQ(set(8, 1, &one, 4), -1);
    EXPECT_EQ(status.GetCode(), kelvrnipstackErrInternal);
}

TEST_F(OsStackTest, NonBlockingConnectAndPendingErrors) {
    // Non-blocking: a connect to a neighbour that does not answer is in progress.
    const keltest::VethPair veth("hsnb0", "hsnb1", "10.77.0.1/24");
    ASSERT_TRUE(veth.ok());
    const int64_t client = Socket(1);
    kelerr::Status status;
    const int32_t on = 1;
    // Has to come before the connect; on a blocking socket that call would wait for an answer that
    // does not come.
    EXPECT_EQ(On(client, [&](iIpStackClient& s, tSocketRef& r) { return s.setsockopt(r, 13, 260, &on, 4, status); }), 0);
    qvsockaddr silent = LoopbackAddress(80);
    silent.sa_data[2] = 10;
    silent.sa_data[3] = 77;
    silent.sa_data[4] = 0;
    silent.sa_data[5] = 2;
    EXPECT_EQ(On(client, [&](iIpStackClient& s, tSocketRef& r) { return s.connect(r, &silent, 16, status); }), -1);
    EXPECT_EQ(status.GetCode(), -13838) << status.GetJson();
    EXPECT_EQ(Detail(status)["internal_error"]["code"], EINPROGRESS);

    // A pending error reads as its socket error number: a connected UDP
    // socket learns of the closed port from the host's answer.
    const int64_t udp = Socket(2);
    const int64_t closedPort = Socket(2);
    // Binding and then closing the socket yields a port number that was free a moment ago and has
    // no receiver now.
    const qvsockaddr nobody = BindLoopback(closedPort);
    kelerr::Status closeStatus;
    {
        auto socket = table().getSocket(closedPort);
        auto stack = host();
        table().closeSocket(stack, socket, closeStatus);
    }
    // A new status, since the other one already holds the connect in progress.
    kelerr::Status udpStatus;
    // On a UDP socket this sends nothing and only fixes the peer. It is needed because the host
    // reports a closed port as a pending error to connected sockets.
    EXPECT_EQ(On(udp, [&](iIpStackClient& s, tSocketRef& r) { return s.connect(r, &nobody, 16, udpStatus); }), 0);
    // Returns 1 although nobody receives the byte: the refusal comes back later and does not
    // belong to this call.
    EXPECT_EQ(On(udp, [&](iIpStackClient& s, tSocketRef& r) { return s.sendto(r, "x", 1, 0, nullptr, 0, udpStatus); }), 1);
    const qvtimeval wait{10, 0};
    // A pending error makes the socket count as readable, so this waits for the answer without a
    // fixed sleep, up to 10 seconds.
    EXPECT_EQ(On(udp, [&](iIpStackClient& s, tSocketRef& r) { return s.select(r, kSelectReadable, &wait, udpStatus); }), 1);
    int32_t error = 0;
    int length = 4;
    EXPECT_EQ(On(udp, [&](iIpStackClient& s, tSocketRef& r) { return s.getsockopt(r, 13, 262, &error, &length, udpStatus); }),
              0);
    // The option value is the positive socket error number and not the host's ECONNREFUSED.
    // Reading it is a successful call, so the status remains empty.
    EXPECT_EQ(error, 13861);
    EXPECT_EQ(udpStatus.GetCode(), 0) << udpStatus.GetJson();
}

TEST_F(OsStackTest, SelectOverSetsOfSocketIds) {
    const int64_t quiet = Socket(2);
    BindLoopback(quiet);
    const int64_t busy = Socket(2);
    const qvsockaddr busyAddress = BindLoopback(busy);
    const int64_t sender = Socket(2);
    kelerr::Status status;
    EXPECT_EQ(On(sender, [&](iIpStackClient& s, tSocketRef& r) { return s.sendto(r, "x", 1, 0, &busyAddress, 16, status); }),
              1);
    // A set is a count and an array of socket ids, not a bit mask. On return it is packed down to
    // the ready ones: {quiet, busy} becomes {busy} with a count of 1.
    qvfd_set readSet{};
    readSet.fd_count = 2;
    readSet.fd_array[0] = quiet;
    readSet.fd_array[1] = busy;
    qvfd_set writeSet{};
    writeSet.fd_count = 2;
    writeSet.fd_array[0] = busy;
    writeSet.fd_array[1] = quiet;
    const qvtimeval timeout{5, 0};
    // One readable and two writable: the sets keep the ready ids.
    EXPECT_EQ(host()->select(&readSet, &writeSet, nullptr, &timeout, status), 3);
    EXPECT_EQ(readSet.fd_count, 1u);
    EXPECT_EQ(readSet.fd_array[0], busy);
    EXPECT_EQ(writeSet.fd_count, 2u);
    EXPECT_EQ(status.GetCode(), 0) << status.GetJson();

    // Seconds beyond 32 bits are thrown before the host is asked; the sets
    // hold their own ids again, without an error constant in the detail.
    readSet.fd_count = 2;
    readSet.fd_array[0] = busy;
    readSet.fd_array[1] = quiet;
    // 4294967296 is 2 to the power 32, the first value that no longer fits; cut to 32 bits it
    // would become a wait of 0 seconds.
    const qvtimeval tooLong{4294967296LL, 0};
    try {
        host()->select(&readSet, nullptr, nullptr, &tooLong, status);
        ADD_FAILURE() << "no exception";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), kelvrnipstackErrInternal);
        EXPECT_FALSE(nlohmann::json::parse(e.GetStatus().GetJson()).contains("error_constant"));
    }
    EXPECT_EQ(readSet.fd_count, 2u);
    const qvtimeval negative{-1, 0};
    EXPECT_EQ(ThrownCode([&] { host()->select(nullptr, nullptr, nullptr, &negative, status); }), kelvrnipstackErrInternal);

    // An id the table does not hold ends the select.
    qvfd_set unknown{};
    unknown.fd_count = 1;
    // 1 << 40 is about 1.1 million million, far beyond the ids a test run hands out in sequence.
    unknown.fd_array[0] = 1LL << 40;
    EXPECT_EQ(ThrownCode([&] { host()->select(&unknown, nullptr, nullptr, &timeout, status); }),
              kelvrnipstackErrUnknownSocket);
    // More entries than a set holds is refused.
    qvfd_set overfull{};
    // Only the count is wrong and the entries are zero. The code is kelvrnipstackErrSocketInvalid
    // rather than the one for an unknown socket, so the count is checked before any id is looked
    // up.
    overfull.fd_count = QV_FD_SETSIZE + 1;
    EXPECT_EQ(ThrownCode([&] { host()->select(&overfull, nullptr, nullptr, &timeout, status); }),
              kelvrnipstackErrSocketInvalid);

    // No sets: a plain wait for the time-out.
    const qvtimeval tenth{0, 100000};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host()->select(nullptr, nullptr, nullptr, &tenth, status), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    EXPECT_EQ(status.GetCode(), 0) << status.GetJson();
}

TEST_F(OsStackTest, SelectOnOneSocket) {
    const int64_t quiet = Socket(2);
    BindLoopback(quiet);
    const qvtimeval shortWait{0, 1000};
    kelerr::Status status;
    // For a single socket a time-out returns 0 and also sets kelvrnipstackErrTimeout. The select
    // over sets returns 0 with an empty status, as the test above shows.
    EXPECT_EQ(On(quiet, [&](iIpStackClient& s, tSocketRef& r) { return s.select(r, kSelectReadable, &shortWait, status); }),
              0);
    EXPECT_EQ(status.GetCode(), kelvrnipstackErrTimeout);
    const auto [client, server] = TcpPair();
    (void)server;
    kelerr::Status writable;
    // A freshly connected TCP socket has an empty send buffer, so it is writable at once and the
    // wait of 1 ms is not used up.
    EXPECT_EQ(On(client, [&](iIpStackClient& s, tSocketRef& r) { return s.select(r, kSelectWritable, &shortWait, writable); }),
              1);
    EXPECT_EQ(writable.GetCode(), 0) << writable.GetJson();
}

TEST_F(OsStackTest, AddressConversions) {
    auto stack = host();
    uint32_t address = 0;
    EXPECT_EQ(stack->inet_aton("10.0.0.1", &address), 1);
    EXPECT_EQ(address, htonl(0x0A000001));
    EXPECT_EQ(stack->inet_aton("10.0.0.300", &address), 0);
    EXPECT_EQ(stack->inet_aton(nullptr, &address), 0);
    EXPECT_EQ(stack->inet_addr("192.168.1.10"), htonl(0xC0A8010A));
    // inet_aton can answer null text with its failure value 0, but inet_addr reports it by
    // exception.
    EXPECT_EQ(ThrownCode([&] { stack->inet_addr(nullptr); }), kelvrnipstackErrSocketInvalid);
    EXPECT_STREQ(stack->inet_ntoa(htonl(0x7F000001)), "127.0.0.1");

    kelerr::Status status;
    unsigned char v6[16] = {};
    EXPECT_EQ(stack->inet_pton(10, "fe80::1", v6, status), 1);
    char text[64] = {};
    // Success is the caller's own buffer returned, which is compared as a pointer here and as text
    // in the next check.
    EXPECT_EQ(stack->inet_ntop(10, v6, text, sizeof text, status), text);
    EXPECT_STREQ(text, "fe80::1");
    // Text that is no address gives 0 and no error. The result -1 with a status is kept for null
    // text and an unknown family, as the table below shows.
    EXPECT_EQ(stack->inet_pton(2, "not an address", v6, status), 0);
    EXPECT_EQ(status.GetCode(), 0) << status.GetJson();

    struct Refused {
        const char* what;
        std::function<bool(kelerr::Status&)> call;  // true when the failure value came back
        int32_t code;
    };
    // "fe80::1" needs 8 bytes with its terminating zero, so a size of 4 is too small and gets its
    // own code, -13828. The null pointers and family 7 share kelvrnipstackErrSocketInvalid.
    const Refused cases[] = {
        {"ntop null buffer", [&](kelerr::Status& s) { return stack->inet_ntop(2, v6, nullptr, 16, s) == nullptr; },
         kelvrnipstackErrSocketInvalid},
        {"ntop null address", [&](kelerr::Status& s) { return stack->inet_ntop(2, nullptr, text, 16, s) == nullptr; },
         kelvrnipstackErrSocketInvalid},
        {"ntop short buffer", [&](kelerr::Status& s) { return stack->inet_ntop(10, v6, text, 4, s) == nullptr; }, -13828},
        {"ntop unknown family", [&](kelerr::Status& s) { return stack->inet_ntop(7, v6, text, 64, s) == nullptr; },
         kelvrnipstackErrSocketInvalid},
        {"pton null text", [&](kelerr::Status& s) { return stack->inet_pton(2, nullptr, v6, s) == -1; },
         kelvrnipstackErrSocketInvalid},
        {"pton unknown family", [&](kelerr::Status& s) { return stack->inet_pton(7, "1.2.3.4", v6, s) == -1; },
         kelvrnipstackErrSocketInvalid},
    };
    for (const Refused& c : cases) {
        // Each case gets a new status; a shared one would keep the code of the first failure for
        // all rows.
        kelerr::Status s;
        EXPECT_TRUE(c.call(s)) << c.what;
        EXPECT_EQ(s.GetCode(), c.code) << c.what << " " << s.GetJson();
    }
}

// Frees a chain as the exported free function does.
void FreeChain(qvaddrinfo* head) { delete reinterpret_cast<tAddrinfoCAdapter*>(head); }

TEST_F(OsStackTest, ResolutionTranslatesBackToApiNumbering) {
    auto stack = host();
    kelerr::Status status;
    qvaddrinfo* list = nullptr;
    // Without hints the host may list the address once per socket type, so the loop checks every
    // entry and only requires that a UDP one is among them.
    ASSERT_EQ(stack->getaddrinfo("127.0.0.1", "80", nullptr, &list, status), 0);
    ASSERT_NE(list, nullptr);
    bool sawUdp = false;
    for (const qvaddrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        EXPECT_EQ(entry->ai_family, 2);
        ASSERT_NE(entry->ai_addr, nullptr);
        EXPECT_EQ(entry->ai_addr->sa_family, 2);
        EXPECT_EQ(entry->ai_addrlen, 16u);
        if (entry->ai_socktype == 2) {
            sawUdp = true;
            // The API numbers UDP as 8 where the host uses 17, so an untranslated entry would fail
            // here.
            EXPECT_EQ(entry->ai_protocol, 8);
        }
    }
    EXPECT_TRUE(sawUdp);
    FreeChain(list);

    qvaddrinfo hints{};
    hints.ai_family = 10;
    hints.ai_socktype = 1;
    hints.ai_protocol = 6;
    // The old chain is gone after FreeChain, so the pointer is cleared before it is used for a new
    // result.
    list = nullptr;
    ASSERT_EQ(stack->getaddrinfo("::1", nullptr, &hints, &list, status), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ai_family, 10);
    EXPECT_EQ(list->ai_addr->sa_family, 10);
    EXPECT_EQ(list->ai_socktype, 1);
    EXPECT_EQ(list->ai_protocol, 6);
    // Family, type and protocol are all fixed and the address is numeric, which leaves just one
    // entry.
    EXPECT_EQ(list->ai_next, nullptr);
    FreeChain(list);
    // The caller's hints must still hold API numbers after the call, so translating them for the
    // host may not show through.
    EXPECT_EQ(hints.ai_family, 10);

    // "localhost" comes from the host's own files.
    hints = qvaddrinfo{};
    hints.ai_family = 2;
    hints.ai_socktype = 2;
    list = nullptr;
    ASSERT_EQ(stack->getaddrinfo("localhost", nullptr, &hints, &list, status), 0);
    ASSERT_NE(list, nullptr);
    char text[16] = {};
    // sa_data starts with the two port bytes, so the address begins at offset 2. The 16 bytes of
    // `text` are just enough for the longest IPv4 text with its terminating zero.
    EXPECT_STREQ(stack->inet_ntop(2, list->ai_addr->sa_data + 2, text, sizeof text, status), "127.0.0.1");
    EXPECT_EQ(list->ai_protocol, 8);
    FreeChain(list);
    EXPECT_EQ(status.GetCode(), 0) << status.GetJson();

    // A resolver failure is returned as it is; the status stays empty.
    hints = qvaddrinfo{};
    // Forbids any name lookup, so the text fails at once and the result does not depend on a
    // resolver.
    hints.ai_flags = AI_NUMERICHOST;
    list = nullptr;
    // The return value is the host's own EAI code, not a socket error number, so callers have to
    // test it as well as the status.
    EXPECT_EQ(stack->getaddrinfo("no such host", nullptr, &hints, &list, status), EAI_NONAME);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(status.GetCode(), 0);
}

TEST_F(OsStackTest, OperationsTheHostStackDoesNotOffer) {
    auto stack = host();
    const int64_t id = Socket(2);
    auto socket = table().getSocket(id);
    kelerr::Status status;
    char buffer[8];
    uint64_t size = sizeof buffer;
    int count = 0;
    // The lambdas hold references to the locals above and run only in the loop below. An operation
    // added to the host stack has to leave this list.
    const std::function<void()> refused[] = {
        [&] { stack->IpStackGetProperty(1, buffer, &size); },
        [&] { stack->NetIfGetProperty(1, 1, buffer, &size); },
        [&] { stack->NetIfSetProperty(1, 1, buffer, &size); },
        [&] { stack->NetIfAddIPsecPolicy(1, "10.0.0.1", 1); },
        [&] { stack->NetIfStartIPsecPolicy(1, &size); },
        [&] { stack->GetNumClientProcesses(); },
        [&] { stack->GetConnectionPool(); },
        [&] { stack->recv_tcp_high_level(socket, buffer, 8, 1, 0, &count, status); },
        [&] { stack->sendto_high_level(socket, buffer, 8, nullptr, 0, 0, &count, status); },
        [&] { stack->recv_udp_high_level(socket, buffer, 8, nullptr, nullptr, 0, &count, status); },
        [&] { stack->getnameinfo(nullptr, 0, buffer, 8, nullptr, 0, 0, status); },
        [&] { stack->TestIpcWrite(0, buffer, 8); },
        [&] { stack->TestIpcRead(0, buffer, 8, &size); },
    };
    for (size_t i = 0; i < std::size(refused); ++i)
        EXPECT_EQ(ThrownCode(refused[i]), kelvrnipstackErrNotSupported) << "operation " << i;
    // The refusal travels only as an exception; the calls that receive a status must not write to
    // it.
    EXPECT_EQ(status.GetCode(), 0);
}

}  // namespace
