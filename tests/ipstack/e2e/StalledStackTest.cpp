// A stack process stopped (SIGSTOP) for longer than the reply bound: a call
// made meanwhile fails as a broken connection, a prompt call after one bound
// and a blocking one once the probe went unanswered too. Once the process
// runs again, the program's next calls work: on the socket it had, on a new
// one, and on the stack opened again by name.
#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "KitStackFixture.h"
#include "kelvrnipstack.h"
#include "kelvrnipstackStatus.h"
#include "support/Wait.h"

namespace kite2e {
namespace {

// Long enough for a loaded machine to run the stack process within it.
constexpr int kBoundMs = 1000;

// The state letter of process `pid` ('T' once stopped).
char StateOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '?';
}

int64_t UdpSocket(qvIpStackRef_t stack, uint16_t port) {
    const int64_t s = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    const qvsockaddr own = Ipv4("127.0.0.1", port);
    EXPECT_EQ(qvbind(s, &own, sizeof own), 0) << qvgetlasterrornum();
    return s;
}

TEST_F(KitStackE2e, CallsWorkAgainOnceAStalledStackProcessRuns) {
    std::string name;
    const qvIpStackRef_t stack = CreateReadyStack(kConfiguration, &name);
    ASSERT_GT(stack, 0);
    const pid_t process = StackProcessOf(stack);
    ASSERT_GT(process, 0);
    const tShortReplyBound bound(kBoundMs);
    const struct {
        const char* what;
        uint16_t port;
        std::function<int32_t(int64_t socket)> call;
    } rows[] = {
        {"a prompt call", 7411,
         [](int64_t s) {
             qvsockaddr address{};
             int32_t length = sizeof address;
             return qvgetsockname(s, &address, &length);
         }},
        {"a blocking receive", 7412,
         [](int64_t s) {
             char buffer[4];
             return qvrecv(s, buffer, sizeof buffer, 0);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const int64_t s = UdpSocket(stack, row.port);
        ASSERT_GT(s, 0);
        ASSERT_EQ(::kill(process, SIGSTOP), 0);
        ASSERT_TRUE(keltest::waitFor([&] { return StateOf(process) == 'T'; }));
        EXPECT_EQ(row.call(s), -1);
        EXPECT_EQ(qvgetlasterrornum(), kelvrnipstackErrIpcBroken);
        ASSERT_EQ(::kill(process, SIGCONT), 0);

        qvsockaddr address{};
        int32_t length = sizeof address;
        EXPECT_EQ(qvgetsockname(s, &address, &length), 0) << "the socket it had: " << qvgetlasterrornum();
        const int64_t fresh = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
        EXPECT_GT(fresh, 0) << "a new socket: " << qvgetlasterrornum();
        qvIpStackRef_t again = 0;
        EXPECT_EQ(qvIpStackOpen(name.c_str(), &again), 0);
        const int64_t third = qvsocket(again, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
        EXPECT_GT(third, 0) << "a socket of the stack opened again: " << qvgetlasterrornum();
        for (const int64_t id : {s, fresh, third}) {
            if (id > 0) {
                EXPECT_EQ(qvclose(id), 0) << qvgetlasterrornum();
            }
        }
        if (again > 0) {
            EXPECT_EQ(qvIpStackClear(again), 0);
        }
        EXPECT_EQ(StackProcessOf(stack), process);
    }
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

}  // namespace
}  // namespace kite2e
