// Calls that block by design in the real stack process outlast the
// client's reply bound while the process still answers: a receive and a
// select without a time limit wait through several bounds and then return
// what arrives.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "KitStackFixture.h"
#include "kelvrnipstack.h"
#include "support/Wait.h"

namespace kite2e {
namespace {

using namespace std::chrono_literals;

// Long enough for a loaded machine to run the stack process within it.
constexpr auto kBound = 1000ms;

TEST_F(KitStackE2e, CallsThatBlockByDesignOutlastTheReplyBound) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    const tShortReplyBound bound(static_cast<int>(kBound.count()));
    const struct {
        const char* what;
        uint16_t port;
        std::function<int32_t(int64_t socket)> call;
        int32_t result;
    } rows[] = {
        {"a blocking receive", 7401,
         [](int64_t s) {
             char buffer[16];
             return qvrecv(s, buffer, sizeof buffer, 0);
         },
         4},
        {"a select without a time limit", 7402,
         [](int64_t s) {
             qvfd_set readable{};
             readable.fd_count = 1;
             readable.fd_array[0] = s;
             return qvselect(1, &readable, nullptr, nullptr, nullptr);
         },
         1},
    };
    const int64_t sender = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    for (const auto& row : rows) {
        const int64_t s = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
        const qvsockaddr own = Ipv4("127.0.0.1", row.port);
        ASSERT_EQ(qvbind(s, &own, sizeof own), 0) << row.what << ": " << qvgetlasterrornum();
        std::atomic<bool> returned{false};
        int32_t result = -2;
        const auto start = std::chrono::steady_clock::now();
        std::thread blocked([&] {
            result = row.call(s);
            returned = true;
        });
        // The call is still waiting after three bounds, each ended by a probe
        // the stack process answered.
        keltest::waitFor([&] { return returned || std::chrono::steady_clock::now() - start > 3 * kBound; });
        EXPECT_FALSE(returned) << row.what << " returned " << result << " before anything arrived";
        EXPECT_EQ(qvsendto(sender, "late", 4, 0, &own, sizeof own), 4) << row.what;
        EXPECT_TRUE(keltest::waitFor([&] { return returned.load(); })) << row.what;
        blocked.join();
        EXPECT_EQ(result, row.result) << row.what << ": " << qvgetlasterrornum();
        EXPECT_EQ(qvclose(s), 0);
    }
    EXPECT_EQ(qvclose(sender), 0);
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

}  // namespace
}  // namespace kite2e
