// Product stacks (kelsim-stackp) in a host program. A thread cancelled
// inside a call: a call that stands for a POSIX cancellation point ends the
// thread while it waits for the stack process's reply; any other call, the
// stack's creation included, completes first; the program lives on, and
// the next calls on the same stack and socket from another thread work. A
// program that closed its standard descriptors gets none of them as a
// connection.
#include <sys/syscall.h>

#include <functional>
#include <vector>

#include "ipstack/api/exports/ExportTestSupport.h"
#include "ipstack/stack/product/ProductStackFixture.h"
#include "support/CancelledCall.h"
#include "support/ClosedStandardDescriptors.h"
#include "support/Wait.h"

namespace producttest {
namespace {

using exportstest::Ipv4;

class CancelledProductCalls : public ProductStackTest {
protected:
    void SetUp() override {
        ProductStackTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(qvIpStackCreate(FreshStackName().c_str(), "{}", &m_stack), 0) << exportstest::LastDetail().dump();
    }
    void TearDown() override {
        if (m_stack > 0) {
            EXPECT_EQ(qvIpStackClear(m_stack), 0);
        }
        ProductStackTest::TearDown();
    }

    // A UDP socket bound to a free loopback port; its address in `bound`.
    int64_t BoundUdp(qvsockaddr& bound) {
        const int64_t id = qvsocket(m_stack, QV_AF_INET, QV_SOCK_DGRAM, 0);
        const qvsockaddr any = Ipv4("127.0.0.1", 0);
        int32_t length = sizeof bound;
        if (id <= 0 || qvbind(id, &any, sizeof(sockaddr_in)) != 0 || qvgetsockname(id, &bound, &length) != 0)
            return -1;
        return id;
    }

    // A datagram from `from` to a fresh socket of the stack arrives: the
    // stack serves this thread.
    void ExpectRoundTrip(int64_t from) {
        qvsockaddr address{};
        const int64_t to = BoundUdp(address);
        ASSERT_GT(to, 0) << qvgetlasterrornum();
        EXPECT_EQ(qvsendto(from, "next", 4, 0, &address, sizeof(sockaddr_in)), 4) << qvgetlasterrornum();
        char buffer[8];
        EXPECT_EQ(qvrecv(to, buffer, sizeof buffer, 0), 4) << qvgetlasterrornum();
        EXPECT_EQ(qvclose(to), 0);
    }

    qvIpStackRef_t m_stack = 0;
};

int64_t Receive(int64_t id) {
    char buffer[16];
    return qvrecv(id, buffer, sizeof buffer, 0);
}

int64_t SelectReadable(int64_t id) {
    qvfd_set readable{};
    readable.fd_count = 1;
    readable.fd_array[0] = id;
    return qvselect(1, &readable, nullptr, nullptr, nullptr);
}

TEST_F(CancelledProductCalls, ACancellationPointEndsTheThreadWhileItAwaitsTheReply) {
    const struct {
        const char* what;
        std::function<int64_t(int64_t)> call;
        int64_t result;  // of the same call from this thread once a datagram came
    } rows[] = {
        {"receive", Receive, 4},
        {"select", SelectReadable, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        qvsockaddr address{};
        const int64_t socket = BoundUdp(address);
        ASSERT_GT(socket, 0) << qvgetlasterrornum();
        keltest::tCancelledCall call([&] { return row.call(socket); });
        const pid_t tid = call.Start();
        ASSERT_TRUE(keltest::waitUntilBlockedIn(tid, keltest::kIpcReplyWait));
        call.Cancel();
        EXPECT_TRUE(call.Join()) << "the thread ended by its cancellation";
        EXPECT_FALSE(call.Returned()) << call.Result();
        ExpectRoundTrip(socket);
        // The stand-in still runs the cancelled call on its side, which may
        // take one of the two datagrams.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(qvsendto(socket, "next", 4, 0, &address, sizeof(sockaddr_in)), 4) << qvgetlasterrornum();
        }
        EXPECT_EQ(row.call(socket), row.result) << qvgetlasterrornum();
        EXPECT_EQ(qvclose(socket), 0) << qvgetlasterrornum();
    }
}

TEST_F(CancelledProductCalls, APendingCancellationActsOnlyInACancellationPoint) {
    const auto success = [](int64_t result) { return result == 0; };
    qvIpStackRef_t created = 0;
    const struct {
        const char* what;
        std::function<int64_t(int64_t socket)> call;
        bool completes;
        std::function<bool(int64_t)> result;
    } rows[] = {
        {"receive", Receive, false, nullptr},
        {"select", SelectReadable, false, nullptr},
        {"socket", [&](int64_t) { return qvsocket(m_stack, QV_AF_INET, QV_SOCK_DGRAM, 0); }, true,
         [](int64_t result) {
             return result > 0 && qvclose(result) == 0;
         }},
        {"address",
         [](int64_t socket) {
             qvsockaddr address{};
             int32_t length = sizeof address;
             return static_cast<int64_t>(qvgetsockname(socket, &address, &length));
         },
         true, success},
        {"a stack's creation",
         [&](int64_t) { return static_cast<int64_t>(qvIpStackCreate(FreshStackName().c_str(), "{}", &created)); },
         true, [&](int64_t result) { return result == 0 && created > 0 && qvIpStackClear(created) == 0; }},
        {"close", [](int64_t socket) { return static_cast<int64_t>(qvclose(socket)); }, true, success},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        qvsockaddr address{};
        const int64_t socket = BoundUdp(address);
        ASSERT_GT(socket, 0) << qvgetlasterrornum();
        keltest::tCancelledCall call([&] { return row.call(socket); });
        EXPECT_TRUE(call.RunWithPendingCancel());
        EXPECT_EQ(call.Returned(), row.completes) << call.Result();
        if (row.completes) {
            EXPECT_TRUE(row.result(call.Result())) << call.Result();
        }
        // What the stand-in may still wait for on its side arrives; the
        // stack serves this thread still (the closed socket is gone).
        qvsendto(socket, "next", 4, 0, &address, sizeof(sockaddr_in));
        qvclose(socket);
        const int64_t sender = BoundUdp(address);
        ASSERT_GT(sender, 0) << qvgetlasterrornum();
        ExpectRoundTrip(sender);
        EXPECT_EQ(qvclose(sender), 0);
    }
}

TEST_F(CancelledProductCalls, ConnectionsStayClearOfClosedStandardDescriptors) {
    const std::string found = keltest::RunWithClosedStandardDescriptors([this]() -> std::string {
        qvIpStackRef_t stack = 0;
        if (qvIpStackCreate(FreshStackName().c_str(), "{}", &stack) != 0) return "no stack";
        const int64_t socket = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, 0);
        const qvsockaddr any = Ipv4("127.0.0.1", 0);
        qvsockaddr bound{};
        int32_t length = sizeof bound;
        if (socket <= 0 || qvbind(socket, &any, sizeof(sockaddr_in)) != 0 ||
            qvgetsockname(socket, &bound, &length) != 0)
            return "no socket: " + std::to_string(qvgetlasterrornum());
        char buffer[8];
        if (qvsendto(socket, "next", 4, 0, &bound, sizeof(sockaddr_in)) != 4 ||
            qvrecv(socket, buffer, sizeof buffer, 0) != 4)
            return "no datagram: " + std::to_string(qvgetlasterrornum());
        const std::string inUse = keltest::StandardDescriptorsInUse();
        return qvIpStackClear(stack) == 0 ? inUse : "no clear";
    });
    EXPECT_EQ(found, "");
}

}  // namespace
}  // namespace producttest
