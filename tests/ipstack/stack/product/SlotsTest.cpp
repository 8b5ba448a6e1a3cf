// The product client's slots reach the stack process over leased
// connections.
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "ProductStackFixture.h"
#include "ipstack/ipc/tIpcClientIpStack.h"
#include "ipstack/ipc/tIpcClientPool.h"
#include "ipstack/shared/tIpStackInfo.h"
#include "support/Wait.h"

namespace producttest {
namespace {

using SlotsTest = ProductStackTest;

TEST_F(SlotsTest, ControlSlotsReachTheStackProcess) {
    auto client = Started();
    EXPECT_EQ(client->GetNumClientProcesses(), 1);

    // The fake answers property 0x6001 with its own process id.
    uint64_t pid = 0;
    // Goes in as the room available and comes back as the number of bytes the property took.
    uint64_t size = sizeof pid;
    client->IpStackGetProperty(0x6001, &pid, &size);
    EXPECT_EQ(size, sizeof pid);
    EXPECT_EQ(static_cast<int64_t>(pid), client->GetStackProcessId());

    for (uint32_t mode : {0u, 1u}) {
        const std::string data = "slot test " + std::to_string(mode);
        client->TestIpcWrite(mode, data.data(), data.size());
        // Filled with zero bytes, so the comparison passes only if the read really brought the
        // written text back.
        std::string back(data.size(), '\0');
        uint64_t read = 0;
        client->TestIpcRead(mode, back.data(), back.size(), &read);
        EXPECT_EQ(read, data.size()) << mode;
        EXPECT_EQ(back, data) << mode;
    }

    tIpStackInfo info;
    info.vlans.resize(3);
    client->GetInfo(info);
    EXPECT_TRUE(info.vlans.empty()) << "replaced by the stack's (none configured)";
    Close(*client);
}

TEST_F(SlotsTest, SendOfARegionsLengthIsRefusedWithoutAMessage) {
    auto client = Started();
    size_t region = 0;
    {
        // The lease lives in a block of its own, so its connection is back in the pool before the
        // socket calls below need one.
        tIpcClientLease lease = (*client->GetConnectionPool())->acquire();
        region = lease->GetIpStack()->RegionSize();
    }
    kelerr::Status status;
    tSocketRef socket = client->socket(2, 2, 0, status);
    // Exactly one region long: a payload that merely equals the region's size already counts as
    // too large.
    const std::string payload(region, 'x');
    kelerr::Status sendStatus;
    EXPECT_EQ(client->sendto(socket, payload.data(), static_cast<int>(payload.size()), 0, nullptr, 0, sendStatus), -1);
    EXPECT_EQ(sendStatus.GetCode(), kelvrnipstackErrTooLarge);
    // The empty log shows that the client refused the send by itself, before any message left for
    // the stack process.
    EXPECT_TRUE(FakeCalls(client->GetIpcName(), "sendto_sharedmem").empty());
    EXPECT_EQ(client->close(socket, status), 0);
    Close(*client);
}

TEST_F(SlotsTest, CallsOnOneStackRunSideBySideOnTheirOwnConnections) {
    auto client = Started();
    kelerr::Status status;
    tSocketRef receiver = client->socket(2, 2, 0, status);
    tSocketRef sender = client->socket(2, 2, 0, status);
    qvsockaddr loopback{};
    loopback.sa_family = 2;
    // The port fills the first two bytes of sa_data and the address the next four, so these lines
    // spell 127.0.0.1. The port stays 0, which lets the system pick a free one.
    loopback.sa_data[2] = 127;
    loopback.sa_data[5] = 1;
    ASSERT_EQ(client->bind(receiver, &loopback, 16, status), 0);
    qvsockaddr bound{};
    int length = sizeof bound;
    // Fetches the port the system picked; the send below uses this address as its target.
    ASSERT_EQ(client->getsockname(receiver, &bound, &length, status), 0);

    // A receive that blocks in the stack process holds its connection; the
    // send must get another one.
    auto received = std::async(std::launch::async, [&] {
        char data[16] = {};
        kelerr::Status receiveStatus;
        const int n = client->recvfrom(receiver, data, sizeof data, 0, nullptr, nullptr, receiveStatus);
        // A failed receive returns -1, which as a length would be huge; it becomes an empty text
        // and fails the comparison with "side".
        return std::string(data, n > 0 ? static_cast<size_t>(n) : 0);
    });
    // The receive must be under way before the send starts. Otherwise the send could finish first
    // on the same connection and the test would prove nothing.
    EXPECT_TRUE(keltest::waitFor([&] { return !FakeCalls(client->GetIpcName(), "recvfrom_sharedmem").empty(); }));
    EXPECT_EQ(client->sendto(sender, "side", 4, 0, &bound, 16, status), 4);
    // The wait is bounded because a send stuck behind the receive would otherwise hang the test in
    // get().
    if (received.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the send waited for the receive's connection";
        // Let the receive return through the host so the test can end.
        const int host = ::socket(AF_INET, SOCK_DGRAM, 0);
        ::sendto(host, "host", 4, 0, reinterpret_cast<const sockaddr*>(&bound), 16);
        ::close(host);
    }
    EXPECT_EQ(received.get(), "side");
    // The calls before the receive ran one after another and could share a connection. The second
    // one was opened for the send while the receive held the first.
    EXPECT_EQ((*client->GetConnectionPool())->GetConnectionCount(), 2u);
    EXPECT_EQ(status.GetCode(), 0) << status.GetJson();
    for (tSocketRef* socket : {&receiver, &sender}) EXPECT_EQ(client->close(*socket, status), 0);
    Close(*client);
}

}  // namespace
}  // namespace producttest
