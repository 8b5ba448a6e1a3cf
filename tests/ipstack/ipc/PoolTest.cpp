// The connection pool of one stack: leases, growth, reuse and teardown.
#include <thread>

#include "IpcClientFixture.h"
#include "ipstack/ipc/tIpcClientPool.h"

namespace ipctest {
namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;

using PoolTest = FakeStackTest;

TEST_F(PoolTest, ConcurrentCallersGetTheirOwnConnectionsAndLaterCallsReuseTheFirst) {
    tFakeStackProcess stack(UniqueStackName());
    tIpcClientPool pool(stack.IpcName(), true);
    // One connection can be leased from the start. The primary is not in this count: two leases
    // give 2 here, while the teardown test sees three attaches for two leases.
    EXPECT_EQ(pool.GetConnectionCount(), 1u);

    // Plain pointers stay usable after the leases end, because the connections remain in the pool.
    tIpcStackConnection* first = nullptr;
    tIpcStackConnection* second = nullptr;
    {
        // Two callers at once, each holding its lease while the other takes one.
        std::atomic<int> holding{0};
        auto caller = [&](tIpcStackConnection** taken) {
            // Held to the end of the lambda, and so across the wait for the other caller.
            tIpcClientLease lease = pool.acquire();
            *taken = lease.get();
            // Without this meeting point one thread could finish first and the other reuse its
            // connection, making both pointers equal.
            ++holding;
            while (holding < 2) std::this_thread::yield();
            lease->GetIpStack()->InitializeIpStack("{}");
        };
        std::thread a(caller, &first);
        std::thread b(caller, &second);
        a.join();
        b.join();
    }
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Separate blocks keep the data of calls running at the same time apart.
    EXPECT_NE(first->GetSharedMemory()->GetName(), second->GetSharedMemory()->GetName());
    EXPECT_EQ(pool.GetConnectionCount(), 2u);

    // Both idle again: the first in the list is leased, nothing is added.
    tIpcStackConnection* listFront = nullptr;
    {
        tIpcClientLease third = pool.acquire();
        listFront = third.get();
        EXPECT_TRUE(third->IsBusy());
        // The first connection is still leased, so the pool has to hand out the other one.
        tIpcClientLease fourth = pool.acquire();
        EXPECT_NE(fourth.get(), listFront);
    }
    EXPECT_TRUE(listFront == first || listFront == second);
    EXPECT_FALSE(listFront->IsBusy());
    // The temporary lease ends with this statement, which leaves the connection idle again.
    EXPECT_EQ(pool.acquire().get(), listFront);
    EXPECT_EQ(pool.GetConnectionCount(), 2u);
}

TEST_F(PoolTest, DestructionDetachesEveryIdleConnectionThenThePrimary) {
    tFakeStackProcess stack(UniqueStackName());
    std::vector<std::string> dataBlocks;
    {
        tIpcClientPool pool(stack.IpcName(), false);
        // Declared after the pool, the leases are destroyed before it, b and then a, so both
        // connections are idle when the pool goes.
        tIpcClientLease a = pool.acquire();
        tIpcClientLease b = pool.acquire();
        // The names are copied now because the connections do not outlive the scope.
        dataBlocks = {a->GetSharedMemory()->GetName(), b->GetSharedMemory()->GetName()};
    }
    const auto attaches = stack.Calls("AttachClient");
    // Two leased connections and the primary, which attached first and with the root flag set.
    ASSERT_EQ(attaches.size(), 3u);
    const std::string rootBlock = LogValue(attaches[0], "block");
    EXPECT_EQ(LogValue(attaches[0], "root"), "1");
    const auto detaches = stack.Calls("DetachClient");
    ASSERT_EQ(detaches.size(), 3u);
    // Detaching follows the order a, b, although the leases were given back in reverse.
    EXPECT_EQ(LogValue(detaches[0], "block"), dataBlocks[0]);
    EXPECT_EQ(LogValue(detaches[1], "block"), dataBlocks[1]);
    EXPECT_EQ(LogValue(detaches[2], "block"), rootBlock);
    for (const std::string& block : dataBlocks) EXPECT_FALSE(SharedMemoryExists(block));
}

TEST_F(PoolTest, AFailedConnectLeavesThePoolAsItWas) {
    auto stack = std::make_unique<tFakeStackProcess>(UniqueStackName());
    tIpcClientPool pool(stack->IpcName(), false);
    // Keeps the one connection busy, so the next acquire must open another, and that fails once
    // the process has ended.
    tIpcClientLease held = pool.acquire();
    stack.reset();  // the stack process ends
    EXPECT_THROW(pool.acquire(), apache::thrift::transport::TTransportException);
    // The failed connection has left no entry behind.
    EXPECT_EQ(pool.GetConnectionCount(), 1u);
}

}  // namespace
}  // namespace ipctest
