// The socket table: ids, look-ups, duplicates, closes that wait for the
// calls in progress, and the close of all sockets of a stack.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "ipstack/socket/tSocketList.h"
#include "ipstack/stack/tIpStackList.h"
#include "ipstack/stack/doubles/FakeProductClient.h"
#include "support/Wait.h"

namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;
using keltest::FakeProductClient;
using keltest::ThrownCode;

// Two fake stacks of their own (not in the stack list) with host sockets.
class SocketListTest : public ::testing::Test {
protected:
    using tStackRef = tAccessManagedRef<iIpStackClient>;

    tStackRef Stack(const std::shared_ptr<FakeProductClient>& client) { return tStackRef(client, false); }
    // A new UDP socket of the stack, entered in the table.
    int64_t NewSocket(const std::shared_ptr<FakeProductClient>& client) {
        kelerr::Status status;
        auto stack = Stack(client);
        auto socket = stack->socket(2, 2, 0, status);
        EXPECT_EQ(status.GetCode(), 0) << status.GetJson();
        table.addSocket(socket);
        return socket->socketId;
    }
    int Close(const std::shared_ptr<FakeProductClient>& client, int64_t id) {
        auto socket = table.getSocket(id);
        auto stack = Stack(client);
        kelerr::Status status;
        return table.closeSocket(stack, socket, status);
    }

    tSocketList& table = tSocketList::getInstance();
    std::shared_ptr<FakeProductClient> stackA = std::make_shared<FakeProductClient>(1001, "a");
    std::shared_ptr<FakeProductClient> stackB = std::make_shared<FakeProductClient>(1002, "b");
};

TEST_F(SocketListTest, IdsCountUpAcrossStacksAndRefusalsUseNone) {
    const int64_t first = NewSocket(stackA);
    kelerr::Status status;
    auto stack = Stack(stackB);
    auto refused = stack->socket(2, 4, 0, status);
    EXPECT_EQ(refused->socketId, -1);
    EXPECT_EQ(table.allocateSocketId(-1), -1);
    const uint64_t count = table.getSocketCount();
    table.addSocket(refused);
    EXPECT_EQ(table.getSocketCount(), count);
    const int64_t second = NewSocket(stackB);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(table.getSocket(second)->stackHandle, 1002);
    Close(stackA, first);
    Close(stackB, second);
}

TEST_F(SocketListTest, SameStackSocketNumberOnTwoStacks) {
    auto entry = [&](qvIpStackRef_t handle, int64_t stackSocket) {
        auto socket = std::make_shared<tSocket>();
        socket->stackHandle = handle;
        socket->stackSocket = stackSocket;
        socket->socketId = table.allocateSocketId(stackSocket);
        return tSocketRef(socket, false);
    };
    const uint64_t before = table.getSocketCount();
    // A number no descriptor of this process has: the fake stacks' closes fail harmlessly.
    constexpr int64_t kNumber = 900001;
    tSocketRef onA = entry(1001, kNumber), onB = entry(1002, kNumber), again = entry(1001, kNumber);
    table.addSocket(onA);
    table.addSocket(onB);
    table.addSocket(again);  // the same stack socket of the same stack: not entered
    EXPECT_EQ(table.getSocketCount(), before + 2);
    EXPECT_EQ(table.getSocket(onA->socketId)->stackSocket, kNumber);
    EXPECT_EQ(table.getSocket(onB->socketId)->stackHandle, 1002);
    EXPECT_EQ(ThrownCode([&] { table.getSocket(again->socketId); }), kelvrnipstackErrUnknownSocket);
    // A stack close waits for every other holder of its sockets.
    onA = tSocketRef();
    onB = tSocketRef();
    auto stackA = Stack(std::make_shared<FakeProductClient>(1001, "a"));
    auto stackB = Stack(std::make_shared<FakeProductClient>(1002, "b"));
    table.closeStackSockets(stackA);
    table.closeStackSockets(stackB);
    EXPECT_EQ(table.getSocketCount(), before);
}

TEST_F(SocketListTest, ClosedIdsAreUnknown) {
    const int64_t id = NewSocket(stackA);
    auto socket = table.getSocket(id);
    auto stack = Stack(stackA);
    kelerr::Status status;
    EXPECT_EQ(table.closeSocket(stack, socket, status), 0);
    EXPECT_EQ(stackA->closes, 1);
    EXPECT_EQ(ThrownCode([&] { table.getSocket(id); }), kelvrnipstackErrUnknownSocket);
    // A second close of the same reference closes nothing at the stack.
    EXPECT_EQ(ThrownCode([&] { table.closeSocket(stack, socket, status); }), kelvrnipstackErrUnknownSocket);
    EXPECT_EQ(stackA->closes, 1);
    EXPECT_EQ(status.GetCode(), 0);
}

// A close while a receive is blocked on the same socket of the host stack
// shuts the socket down (a close alone would not wake the receive) and
// returns after it; the receive fails as on a socket closed under it.
TEST_F(SocketListTest, CloseWakesABlockedReceiveAndWaitsForIt) {
    tIpStackList& list = tIpStackList::getInstance();
    kelerr::Status status;
    int64_t id;
    qvsockaddr address = keltest::LoopbackAddress(0);
    {
        auto host = list.getStack(kOsStackHandle);
        auto socket = host->socket(2, 2, 0, status);
        table.addSocket(socket);
        id = socket->socketId;
        ASSERT_EQ(host->bind(socket, &address, 16, status), 0);
    }
    std::atomic<pid_t> receiverTid{0};
    std::atomic<bool> received{false};
    std::thread receiver([&] {
        receiverTid = keltest::currentThreadId();
        auto socket = table.getSocket(id);
        auto host = list.getStack(socket->stackHandle);
        char buffer[4];
        kelerr::Status receiveStatus;
        EXPECT_EQ(host->recvfrom(socket, buffer, sizeof buffer, 0, nullptr, nullptr, receiveStatus), -1);
        // Not the end of a stream: not connected, as a product stack answers.
        EXPECT_EQ(receiveStatus.GetCode(), kelvrnipstackErrSocketFirst - 58);
        received = true;
    });
    ASSERT_TRUE(keltest::waitFor([&] { return receiverTid != 0; }));
    ASSERT_TRUE(keltest::waitUntilBlockedIn(receiverTid, SYS_recvfrom));
    {
        auto socket = table.getSocket(id);
        auto host = list.getStack(socket->stackHandle);
        kelerr::Status closeStatus;
        EXPECT_EQ(table.closeSocket(host, socket, closeStatus), 0);
        EXPECT_TRUE(received) << "the close returned before the receive";
        EXPECT_EQ(closeStatus.GetCode(), 0);
    }
    receiver.join();
    EXPECT_EQ(ThrownCode([&] { table.getSocket(id); }), kelvrnipstackErrUnknownSocket);
}

TEST_F(SocketListTest, StackCloseRemovesOnlyThatStacksSockets) {
    const uint64_t before = table.getSocketCount();
    const int64_t a1 = NewSocket(stackA), a2 = NewSocket(stackA), b1 = NewSocket(stackB);
    EXPECT_EQ(table.getSocketCount(), before + 3);
    auto stack = Stack(stackA);
    table.closeStackSockets(stack);
    EXPECT_EQ(stackA->closes, 2);
    EXPECT_EQ(table.getSocketCount(), before + 1);
    EXPECT_EQ(ThrownCode([&] { table.getSocket(a1); }), kelvrnipstackErrUnknownSocket);
    EXPECT_EQ(ThrownCode([&] { table.getSocket(a2); }), kelvrnipstackErrUnknownSocket);
    EXPECT_EQ(table.getSocket(b1)->stackHandle, 1002);
    Close(stackB, b1);
    EXPECT_EQ(table.getSocketCount(), before);
}

// Ids that share a slot of the id index (they differ by a large power of
// two): each finds its own entry while the others come and go, and a closed
// one is unknown.
TEST_F(SocketListTest, IdsSharingAnIndexSlotFindTheirOwnEntries) {
    constexpr int64_t kBase = int64_t{1} << 40, kApart = int64_t{1} << 20;
    // Numbers no descriptor of this process has: the fake stack's closes fail harmlessly.
    auto enter = [&](int64_t id, int64_t stackSocket) {
        auto socket = std::make_shared<tSocket>();
        socket->stackHandle = stackA->GetHandle();
        socket->stackSocket = stackSocket;
        socket->socketId = id;
        table.addSocket(tSocketRef(socket, false));
    };
    auto stackSocketOf = [&](int64_t id) { return table.getSocket(id)->stackSocket; };
    const uint64_t before = table.getSocketCount();
    enter(kBase, 900101);
    enter(kBase + kApart, 900102);
    EXPECT_EQ(stackSocketOf(kBase), 900101);
    EXPECT_EQ(stackSocketOf(kBase + kApart), 900102);
    EXPECT_EQ(ThrownCode([&] { table.getSocket(kBase + 2 * kApart); }), kelvrnipstackErrUnknownSocket);
    Close(stackA, kBase);
    EXPECT_EQ(stackA->closes, 1);
    EXPECT_EQ(ThrownCode([&] { table.getSocket(kBase); }), kelvrnipstackErrUnknownSocket);
    EXPECT_EQ(stackSocketOf(kBase + kApart), 900102);
    enter(kBase + 2 * kApart, 900103);
    EXPECT_EQ(stackSocketOf(kBase + 2 * kApart), 900103);
    EXPECT_EQ(stackSocketOf(kBase + kApart), 900102);
    Close(stackA, kBase + kApart);
    EXPECT_EQ(stackSocketOf(kBase + 2 * kApart), 900103);
    auto stack = Stack(stackA);
    table.closeStackSockets(stack);
    EXPECT_EQ(stackA->closes, 3);
    EXPECT_EQ(ThrownCode([&] { table.getSocket(kBase + 2 * kApart); }), kelvrnipstackErrUnknownSocket);
    EXPECT_EQ(table.getSocketCount(), before);
}

}  // namespace
