// The product client's slots reach the stack process over leased
// connections.
#include "ProductStackFixture.h"
#include "ipstack/ipc/tIpcClientIpStack.h"
#include "ipstack/ipc/tIpcClientPool.h"
#include "ipstack/shared/tIpStackInfo.h"

namespace producttest {
namespace {

using SlotsTest = ProductStackTest;

TEST_F(SlotsTest, ControlSlotsReachTheStackProcess) {
    auto client = Started();
    EXPECT_EQ(client->GetNumClientProcesses(), 1);

    // The fake answers property 0x6001 with its own process id.
    uint64_t pid = 0;
    uint64_t size = sizeof pid;
    client->IpStackGetProperty(0x6001, &pid, &size);
    EXPECT_EQ(size, sizeof pid);
    EXPECT_EQ(static_cast<int64_t>(pid), client->GetStackProcessId());

    for (uint32_t mode : {0u, 1u}) {
        const std::string data = "slot test " + std::to_string(mode);
        client->TestIpcWrite(mode, data.data(), data.size());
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
        tIpcClientLease lease = (*client->GetConnectionPool())->acquire();
        region = lease->GetIpStack()->RegionSize();
    }
    kelerr::Status status;
    tSocketRef socket = client->socket(2, 2, 0, status);
    const std::string payload(region, 'x');
    kelerr::Status sendStatus;
    EXPECT_EQ(client->sendto(socket, payload.data(), static_cast<int>(payload.size()), 0, nullptr, 0, sendStatus), -1);
    EXPECT_EQ(sendStatus.GetCode(), kelvrnipstackErrTooLarge);
    EXPECT_TRUE(FakeCalls(client->GetIpcName(), "sendto_sharedmem").empty());
    EXPECT_EQ(client->close(socket, status), 0);
    Close(*client);
}

}  // namespace
}  // namespace producttest
