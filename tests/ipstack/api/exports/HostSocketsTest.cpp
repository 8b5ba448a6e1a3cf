// Socket exports on the host stack: ids, error numbers, selection, close
// during a blocked receive, and TCP and UDP to a Linux peer behind a veth pair.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "EchoPeer.h"
#include "ExportTestSupport.h"
#include "ipstack/stack/doubles/FakeProductClient.h"
#include "ipstack/stack/tIpStackList.h"
#include "support/NetNamespace.h"
#include "support/Wait.h"

namespace exportstest {
namespace {

// The namespace's own sysfs, so the host stack's information lists its interfaces.
const std::string kSysfsProblem = keltest::MountNamespaceSysfs();

// The address of this side of the veth pair; the last test also looks for it in the host stack's
// information. Both addresses lie in the /24 given to EchoPeer, so the peer is reached without a
// route through a gateway.
constexpr char kOwnAddress[] = "10.81.0.1";
constexpr char kPeerAddress[] = "10.81.0.2";

int64_t UdpSocket() { return qvsocket(kHostStack, QV_AF_INET, QV_SOCK_DGRAM, 0); }

// A UDP socket bound to a free loopback port; its address in `bound`.
int64_t BoundUdpSocket(qvsockaddr& bound) {
    const int64_t id = UdpSocket();
    // Port 0 lets the kernel choose a free port, so the address has to be read back after the bind
    // before anyone can send to it.
    qvsockaddr any = Ipv4("127.0.0.1", 0);
    if (qvbind(id, &any, sizeof(sockaddr_in)) != 0) return -1;
    int32_t length = sizeof bound;
    if (qvgetsockname(id, &bound, &length) != 0) return -1;
    return id;
}

class HostSockets : public ::testing::Test {
protected:
    void SetUp() override {
        KEL_REQUIRE_NETNS();
        // The mount ran once, during static initialisation. A non-empty text fails here, and
        // GoogleTest then skips the test body.
        ASSERT_EQ(kSysfsProblem, "");
    }
};

TEST_F(HostSockets, IdsRiseAndAreNeverReusedARefusedSocketUsesNone) {
    // Counts are compared with this starting value, not with zero, so sockets already open in the
    // process do not matter.
    int32_t countBefore = 0;
    ASSERT_EQ(qvIpStackGetNumberOfSockets(&countBefore), 0);
    const int64_t first = UdpSocket();
    ASSERT_GT(first, 0);
    ASSERT_EQ(qvclose(first), 0);
    EXPECT_EQ(qvsocket(kHostStack, 99, QV_SOCK_DGRAM, 0), -1) << "family 99 is refused";
    EXPECT_EQ(qvgetlasterrornum(), 13822);
    int32_t count = 0;
    ASSERT_EQ(qvIpStackGetNumberOfSockets(&count), 0);
    EXPECT_EQ(count, countBefore);
    const int64_t second = UdpSocket();
    // The step of exactly one covers both rules. If `first` is 5, reusing the closed id would give
    // 5 and a number spent on the refused call would give 7; only 6 passes.
    EXPECT_EQ(second, first + 1);
    qvIpStackRef_t owner = 0;
    EXPECT_EQ(qvIpStackGetIpStackFromSocket(second, &owner), 0);
    EXPECT_EQ(owner, kHostStack);
    EXPECT_EQ(qvclose(second), 0);
    // Ids that were never handed out and ids that have been closed must fail alike, and `second`
    // is closed by now as well.
    for (int64_t unknown : {int64_t{0}, int64_t{-1}, first, second}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(qvlisten(unknown, 1), -1);
        EXPECT_EQ(qvgetlasterrornum(), kelvrnipstackErrUnknownSocket);
    }
    // This export returns its code directly, whereas the socket calls return -1 and leave the code
    // for qvgetlasterrornum.
    EXPECT_EQ(qvIpStackGetIpStackFromSocket(second, &owner), kelvrnipstackErrUnknownSocket);
}

TEST_F(HostSockets, LastErrorNumberGivesSocketErrorsPositive) {
    qvsockaddr bound{};
    const int64_t id = BoundUdpSocket(bound);
    ASSERT_GT(id, 0);
    const int32_t on = 1;
    // Nothing is ever sent to this socket, so without non-blocking mode the receive below would
    // hang the test.
    ASSERT_EQ(qvsetsockopt(id, QV_SOL_SOCKET, QV_SO_NONBLOCK, &on, sizeof on), 0);
    EXPECT_EQ(qvgetlasterrornum(), 0);
    char buffer[8];
    EXPECT_EQ(qvrecv(id, buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(qvgetlasterrornum(), 13837);
    EXPECT_EQ(qvgetlasterrornum(), 13837) << "reading it changes nothing";
    EXPECT_EQ(qvsocket(12345, QV_AF_INET, QV_SOCK_DGRAM, 0), -1);
    EXPECT_EQ(qvgetlasterrornum(), kelvrnipstackErrUnknownStack);
    EXPECT_EQ(qvclose(id), 0);
    // A successful call puts the last error back to 0, so the unknown-stack code from the refused
    // qvsocket is gone after the close.
    EXPECT_EQ(qvgetlasterrornum(), 0);
}

TEST_F(HostSockets, Selection) {
    qvsockaddr bound{};
    const int64_t ready = BoundUdpSocket(bound);
    qvsockaddr otherBound{};
    const int64_t quiet = BoundUdpSocket(otherBound);
    ASSERT_GT(ready, 0);
    ASSERT_GT(quiet, 0);
    // The datagram makes `ready` readable, and as no one receives it, it stays readable for every
    // row below. `quiet` only sends.
    ASSERT_EQ(qvsendto(quiet, "x", 1, 0, &bound, sizeof(sockaddr_in)), 1);
    using Clock = std::chrono::steady_clock;
    const auto elapsedMs = [](Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };

    // Without sets: sleeps for the time-out and leaves the last status.
    EXPECT_EQ(qvlisten(0, 1), -1);
    // With neither sets nor a time-out the call returns 0 at once and does not block for good.
    EXPECT_EQ(qvselect(0, nullptr, nullptr, nullptr, nullptr), 0);
    qvtimeval quarter{0, 250000};
    auto start = Clock::now();
    EXPECT_EQ(qvselect(0, nullptr, nullptr, nullptr, &quarter), 0);
    // The time-out is 250 ms; the bound leaves 10 ms of tolerance.
    EXPECT_GE(elapsedMs(start), 240);
    // Seconds and microseconds are added up: 1 s minus 1,000,000 us is no wait at all. Taking the
    // seconds alone would last 1000 ms and break the 500 ms bound below.
    qvtimeval zero{1, -1000000};
    start = Clock::now();
    EXPECT_EQ(qvselect(0, nullptr, nullptr, nullptr, &zero), 0);
    EXPECT_LT(elapsedMs(start), 500);
    // The code still comes from qvlisten(0, 1) above; the three selections since then succeeded
    // without resetting it.
    EXPECT_EQ(qvgetlasterrornum(), kelvrnipstackErrUnknownSocket) << "the last status changed";

    struct Row {
        const char* name;
        qvfd_set read;
        int32_t result;
        int32_t lastError;
        // On success this is the number of distinct ready sockets, so a socket named twice counts
        // once. On failure the set keeps the count it came with.
        uint32_t countAfter;
    };
    qvfd_set tooMany{QV_FD_SETSIZE + 1, {}};
    const Row rows[] = {
        {"ready and quiet", qvfd_set{2, {quiet, ready}}, 1, 0, 1},
        {"one socket named twice", qvfd_set{2, {ready, ready}}, 1, 0, 1},
        {"unknown id", qvfd_set{2, {ready, 999999}}, -1, kelvrnipstackErrUnknownSocket, 2},
        {"count above the capacity", tooMany, -1, kelvrnipstackErrInvalidArgument, QV_FD_SETSIZE + 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row works on a copy because qvselect rewrites the set, leaving only the ready
        // sockets in it.
        qvfd_set read = row.read;
        qvtimeval wait{1, 0};
        EXPECT_EQ(qvselect(0, &read, nullptr, nullptr, &wait), row.result);
        EXPECT_EQ(qvgetlasterrornum(), row.lastError);
        EXPECT_EQ(read.fd_count, row.countAfter);
        if (row.result == 1) {
            EXPECT_EQ(qvfd_isset(ready, &read), 1);
            EXPECT_EQ(qvfd_isset(quiet, &read), 0);
        }
    }
    // Sets that are present but empty differ from null sets: the call fails instead of sleeping,
    // since no socket in them tells which stack is meant.
    qvfd_set empty[3] = {};
    EXPECT_EQ(qvselect(0, &empty[0], &empty[1], &empty[2], &zero), -1);
    EXPECT_EQ(qvgetlasterrornum(), kelvrnipstackErrUnknownStack);
    EXPECT_EQ(qvclose(ready), 0);
    EXPECT_EQ(qvclose(quiet), 0);
}

TEST(DescriptorSets, MembershipIsAmongTheFirstCountEntries) {
    const qvfd_set none{0, {7, 9}};
    EXPECT_EQ(qvfd_isset(7, &none), 0);
    // 8 is stored in the third place, but the count of 2 ends the set before it, so it is no
    // member.
    const qvfd_set two{2, {7, 9, 8}};
    EXPECT_EQ(qvfd_isset(9, &two), 1);
    EXPECT_EQ(qvfd_isset(8, &two), 0);
    // The count claims 100 entries more than a set can hold, so the search has to stop at the
    // capacity and not at the count.
    const qvfd_set overfull{QV_FD_SETSIZE + 100, {}};
    EXPECT_EQ(qvfd_isset(1, &overfull), 0);
}

// Sockets of two stacks in one selection: a product stack (a double serving
// host sockets) beside the host stack.
TEST_F(HostSockets, SelectionOverTwoStacksIsRefused) {
    using namespace nKELVRNIPSTACK_LIB_23_8;
    int32_t stacks = -1;
    ASSERT_EQ(qvIpStackGetNumberOfStacks(&stacks), 0);  // the list is set up before the double replaces its factory
    qvIpStackRef_t product = 0;
    // From here on qvIpStackCreate builds the double in place of the real product client.
    tIpStackList::getInstance().SetProductClientFactory([](qvIpStackRef_t handle, const std::string& name) {
        return std::make_shared<keltest::FakeProductClient>(handle, name);
    });
    ASSERT_EQ(qvIpStackCreate("two-stacks", "{}", &product), 0);
    const int64_t onProduct = qvsocket(product, QV_AF_INET, QV_SOCK_DGRAM, 0);
    const int64_t onHost = UdpSocket();
    ASSERT_GT(onProduct, 0);
    ASSERT_GT(onHost, 0);
    qvfd_set read{2, {onHost, onProduct}};
    // There is no time-out, so the refusal has to come before any waiting; otherwise this call
    // would block, as neither socket gets data.
    EXPECT_EQ(qvselect(0, &read, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(qvgetlasterrornum(), kelvrnipstackErrMixedStacks);
    EXPECT_EQ(read.fd_count, 2u);
    EXPECT_EQ(qvclose(onHost), 0);
    // `onProduct` is left open on purpose of the check below: clearing its stack must close it and
    // make its id unknown.
    EXPECT_EQ(qvIpStackClear(product), 0);
    EXPECT_EQ(qvlisten(onProduct, 1), -1) << "clearing the stack closed its sockets";
    EXPECT_EQ(qvgetlasterrornum(), kelvrnipstackErrUnknownSocket);
}

TEST_F(HostSockets, CloseDuringABlockedReceiveReturnsAfterIt) {
    qvsockaddr bound{};
    const int64_t id = BoundUdpSocket(bound);
    ASSERT_GT(id, 0);
    std::atomic<pid_t> receiverTid{0};
    std::atomic<bool> received{false};
    // -2 is a result that the checks never expect, so a receive that did not store its result
    // shows up. Both plain variables are read only after the join, which makes the receiver's
    // writes visible here.
    int32_t receiveResult = -2;
    int32_t receiveError = 0;
    std::thread receiver([&] {
        receiverTid = keltest::currentThreadId();
        char buffer[8];
        receiveResult = qvrecvfrom(id, buffer, sizeof buffer, 0, nullptr, nullptr);
        receiveError = qvgetlasterrornum();
        received = true;
    });
    ASSERT_TRUE(keltest::waitFor([&] { return receiverTid != 0; }));
    // The close must meet a receive already inside the kernel. If it came earlier, the receive
    // would find an unknown id and fail with a different code.
    ASSERT_TRUE(keltest::waitUntilBlockedIn(receiverTid, SYS_recvfrom));
    EXPECT_EQ(qvclose(id), 0);
    EXPECT_NE(keltest::blockedSyscallOf(receiverTid), SYS_recvfrom) << "the close returned before the receive";
    receiver.join();
    EXPECT_TRUE(received);
    // As on a product stack: the receive fails as not connected (socket
    // error 58), it does not read as the peer's end of stream.
    EXPECT_EQ(receiveResult, -1);
    // 13858 is 13800 plus the socket error 58. A receive begun after the close gets the
    // unknown-socket code instead, as checked below.
    EXPECT_EQ(receiveError, 13858);
    char buffer[8];
    EXPECT_EQ(qvrecv(id, buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(qvgetlasterrornum(), kelvrnipstackErrUnknownSocket);
}

TEST_F(HostSockets, WaitAllReceivesTheWholeLength) {
    const int64_t listener = qvsocket(kHostStack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    qvsockaddr address = Ipv4("127.0.0.1", 0);
    ASSERT_EQ(qvbind(listener, &address, sizeof(sockaddr_in)), 0);
    int32_t length = sizeof address;
    // The bind asked for port 0; this overwrites `address` with the real port, which the connect
    // below needs.
    ASSERT_EQ(qvgetsockname(listener, &address, &length), 0);
    ASSERT_EQ(qvlisten(listener, 1), 0);
    const int64_t client = qvsocket(kHostStack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    // Connecting before accepting works on one thread because the kernel completes the handshake
    // and queues the connection for the listener.
    ASSERT_EQ(qvconnect(client, &address, sizeof(sockaddr_in)), 0);
    const int64_t server = qvaccept(listener, nullptr, nullptr);
    ASSERT_GT(server, 0);
    // Sent before the receiver starts, so that its receive of six bytes finds only three.
    ASSERT_EQ(qvsend(client, "abc", 3, 0), 3);

    std::atomic<pid_t> receiverTid{0};
    int32_t received = -2;
    char buffer[8] = {};
    std::thread receiver([&] {
        receiverTid = keltest::currentThreadId();
        received = qvrecv(server, buffer, 6, QV_MSG_WAITALL);
    });
    ASSERT_TRUE(keltest::waitFor([&] { return receiverTid != 0; }));
    // With three of six bytes there, the receive waits for the rest.
    const bool waited = keltest::waitUntilBlockedIn(receiverTid, SYS_recvfrom);
    // A failure here does not end the test, so the other three bytes are still sent and the thread
    // can be joined; destroying a joinable std::thread would terminate the program.
    EXPECT_TRUE(waited) << "the receive returned with part of the length";
    ASSERT_EQ(qvsend(client, "def", 3, 0), 3);
    receiver.join();
    EXPECT_EQ(received, 6);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    for (const int64_t id : {client, server, listener}) EXPECT_EQ(qvclose(id), 0);
}

TEST_F(HostSockets, TcpEchoAndUdpExchangeWithALinuxPeer) {
    EchoPeer peer("qvh0", "qvh1", std::string(kOwnAddress) + "/24", kPeerAddress);
    ASSERT_TRUE(peer.ready()) << peer.why();

    ASSERT_GT(ExpectTcpEcho(kHostStack, kPeerAddress), 0);
    ASSERT_GT(ExpectUdpEcho(kHostStack, kPeerAddress), 0);

    qvVlanInfo_t* info = nullptr;
    // On success `info` is a linked list that the caller must hand back to qvIpStackFreeInfo, so
    // it is freed only after the walk.
    ASSERT_EQ(qvIpStackGetInfo(kHostStack, 1, &info), 0);
    bool ownAddressListed = false;
    std::string listed;
    for (const qvVlanInfo_t* vlan = info; vlan != nullptr; vlan = vlan->next)
        for (const qvIpAddressInfo_t* address = vlan->ipAddresses; address != nullptr; address = address->next) {
            // Collects every name and address pair, so that a failure message shows what was
            // listed instead.
            listed += std::string(vlan->vlanName) + "=" + address->address + " ";
            ownAddressListed = ownAddressListed || std::string(address->address) == kOwnAddress;
        }
    EXPECT_TRUE(ownAddressListed) << listed;
    EXPECT_EQ(qvIpStackFreeInfo(info), 0);
}

}  // namespace
}  // namespace exportstest
