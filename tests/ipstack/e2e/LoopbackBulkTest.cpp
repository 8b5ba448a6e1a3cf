// Bulk TCP both ways at once between two sockets of the real stack process
// over the kit's loopback (127.0.0.1), as a proxy between the host and a kit
// service carries it: each end sends and receives from its own threads,
// with blocking calls and with non-blocking calls that wait in qvselect;
// and two ends that stopped reading while both windows were closed.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KitStackFixture.h"
#include "kelvrnipstack.h"
#include "kelvrnipstackStatus.h"

namespace kite2e {
namespace loopback {
namespace {

constexpr size_t kBytes = 4u << 20;
constexpr size_t kChunk = 65536;
constexpr int32_t kWouldBlock = -kelvrnipstackErrSocketWouldBlock;

uint8_t PatternByte(size_t i, uint8_t seed) { return static_cast<uint8_t>(i * 13 + (i >> 11) + seed); }

// One send or receive; a non-blocking socket that would block waits in
// qvselect without a time limit (a wake-up that never comes is a stall) and
// tries again. <= 0 when the connection failed or ended.
int32_t Transfer(int64_t id, bool send, uint8_t* buffer, size_t length, bool nonBlocking) {
    for (;;) {
        const int32_t n = send ? qvsend(id, buffer, int32_t(length), 0) : qvrecv(id, buffer, int32_t(length), 0);
        if (n >= 0 || !nonBlocking || qvgetlasterrornum() != kWouldBlock) return n;
        qvfd_set set{};
        set.fd_count = 1;
        set.fd_array[0] = id;
        if (qvselect(1, send ? nullptr : &set, send ? &set : nullptr, nullptr, nullptr) != 1) return -1;
    }
}

// Sends kBytes of the pattern of `seed`.
void SendPattern(int64_t id, uint8_t seed, bool nonBlocking, std::atomic<bool>& failed) {
    std::vector<uint8_t> buffer(kChunk);
    for (size_t sent = 0; sent < kBytes;) {
        const size_t length = std::min(kChunk, kBytes - sent);
        for (size_t i = 0; i < length; ++i) buffer[i] = PatternByte(sent + i, seed);
        for (size_t offset = 0; offset < length;) {
            const int32_t n = Transfer(id, true, buffer.data() + offset, length - offset, nonBlocking);
            if (n <= 0) {
                failed = true;
                return;
            }
            offset += size_t(n);
        }
        sent += length;
    }
}

// Receives until `total` bytes arrived or the connection ends; counts the
// bytes that differ from the pattern of `seed` at their place.
void ReceivePattern(int64_t id, uint8_t seed, size_t total, bool nonBlocking, std::atomic<size_t>& received,
                    std::atomic<size_t>& wrong) {
    std::vector<uint8_t> buffer(kChunk);
    while (received < total) {
        const int32_t n = Transfer(id, false, buffer.data(), buffer.size(), nonBlocking);
        if (n <= 0) return;
        const size_t at = received;
        for (size_t i = 0; i < size_t(n); ++i)
            if (buffer[i] != PatternByte(at + i, seed)) ++wrong;
        received += size_t(n);
    }
}

struct tPair {
    int64_t listener = -1;
    int64_t client = -1;
    int64_t server = -1;
};

// A TCP connection of the stack to itself over 127.0.0.1.
tPair ConnectOverLoopback(qvIpStackRef_t stack, bool nonBlocking) {
    tPair pair;
    pair.listener = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    const qvsockaddr any = Ipv4("127.0.0.1", 0);
    EXPECT_EQ(qvbind(pair.listener, &any, sizeof any), 0) << qvgetlasterrornum();
    EXPECT_EQ(qvlisten(pair.listener, 1), 0) << qvgetlasterrornum();
    qvsockaddr bound{};
    int32_t length = sizeof bound;
    EXPECT_EQ(qvgetsockname(pair.listener, &bound, &length), 0) << qvgetlasterrornum();
    pair.client = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    EXPECT_EQ(qvconnect(pair.client, &bound, sizeof bound), 0) << qvgetlasterrornum();
    pair.server = qvaccept(pair.listener, nullptr, nullptr);
    EXPECT_GT(pair.server, 0) << qvgetlasterrornum();
    const int32_t on = 1;
    if (nonBlocking) {
        for (const int64_t id : {pair.client, pair.server})
            EXPECT_EQ(qvsetsockopt(id, QV_SOL_SOCKET, QV_SO_NONBLOCK, &on, sizeof on), 0) << qvgetlasterrornum();
    }
    return pair;
}

void CloseAll(const tPair& pair) {
    for (const int64_t id : {pair.client, pair.server, pair.listener}) EXPECT_EQ(qvclose(id), 0) << qvgetlasterrornum();
}

// Returns once `done` holds, or ends the stack process when `progress` stood
// still for ten seconds, so the calls waiting in it return; whether it did.
bool StallEndedTheProcess(pid_t process, const std::function<bool()>& done, const std::function<size_t()>& progress) {
    size_t last = progress();
    auto lastChange = std::chrono::steady_clock::now();
    while (!done() && std::chrono::steady_clock::now() - lastChange < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (progress() != last) {
            last = progress();
            lastChange = std::chrono::steady_clock::now();
        }
    }
    if (done()) return false;
    ::kill(process, SIGKILL);
    return true;
}

TEST_F(KitStackE2e, BulkDataBothWaysAtOnceOverTheKitLoopbackArrivesWhole) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    const pid_t process = StackProcessOf(stack);
    for (const bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        const tPair pair = ConnectOverLoopback(stack, nonBlocking);
        ASSERT_GT(pair.server, 0);
        std::atomic<bool> failed{false};
        std::atomic<size_t> toServer{0}, toClient{0}, wrong{0};
        std::thread clientSends([&] { SendPattern(pair.client, 1, nonBlocking, failed); });
        std::thread serverSends([&] { SendPattern(pair.server, 2, nonBlocking, failed); });
        std::thread serverReceives([&] { ReceivePattern(pair.server, 1, kBytes, nonBlocking, toServer, wrong); });
        std::thread clientReceives([&] { ReceivePattern(pair.client, 2, kBytes, nonBlocking, toClient, wrong); });
        const bool stalled = StallEndedTheProcess(
            process, [&] { return toServer >= kBytes && toClient >= kBytes; }, [&] { return toServer + toClient; });
        clientSends.join();
        serverSends.join();
        serverReceives.join();
        clientReceives.join();
        ASSERT_FALSE(stalled) << "stalled at " << toServer << " bytes to the server, " << toClient
                              << " to the client";
        EXPECT_FALSE(failed);
        EXPECT_EQ(wrong.load(), 0u);
        CloseAll(pair);
    }
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

// Sends on a non-blocking socket until it would block; the count.
size_t SendUntilFull(int64_t id, uint8_t seed) {
    std::vector<uint8_t> buffer(16384);
    size_t sent = 0;
    for (;;) {
        for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = PatternByte(sent + i, seed);
        const int32_t n = qvsend(id, buffer.data(), int32_t(buffer.size()), 0);
        if (n <= 0) return qvgetlasterrornum() == kWouldBlock ? sent : 0;
        sent += size_t(n);
    }
}

// Both ends send until their windows are closed and then read nothing for
// seven seconds, past lwIP's first two zero-window probes (1.5 s and 4.5 s
// after the window closed), so that both ends have probed; the stack keeps
// answering meanwhile, and then each end reads what the other sent. (The
// kit's own test waits for the probes themselves.)
TEST_F(KitStackE2e, EndsThatStoppedReadingOverTheKitLoopbackGoOnOnceTheyRead) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    const pid_t process = StackProcessOf(stack);
    const tPair pair = ConnectOverLoopback(stack, true);
    ASSERT_GT(pair.server, 0);
    const size_t toServer = SendUntilFull(pair.client, 1);
    const size_t toClient = SendUntilFull(pair.server, 2);
    ASSERT_GT(toServer, 0u);
    ASSERT_GT(toClient, 0u);

    std::atomic<size_t> answers{0}, atServer{0}, atClient{0}, wrong{0};
    std::atomic<bool> answered{true};
    std::thread ends([&] {
        const auto readFrom = std::chrono::steady_clock::now() + std::chrono::seconds(7);
        while (answered && std::chrono::steady_clock::now() < readFrom) {
            int32_t waiting = 0;
            int32_t length = sizeof waiting;
            answered = qvgetsockopt(pair.server, QV_SOL_SOCKET, QV_SO_NREAD, &waiting, &length) == 0;
            ++answers;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::thread serverReceives([&] { ReceivePattern(pair.server, 1, toServer, true, atServer, wrong); });
        ReceivePattern(pair.client, 2, toClient, true, atClient, wrong);
        serverReceives.join();
    });
    const bool stalled = StallEndedTheProcess(
        process, [&] { return atServer >= toServer && atClient >= toClient; },
        [&] { return answers + atServer + atClient; });
    ends.join();
    ASSERT_FALSE(stalled) << "stalled after " << answers << " answers, at " << atServer << " of " << toServer
                          << " bytes to the server, " << atClient << " of " << toClient << " to the client";
    EXPECT_TRUE(answered);
    EXPECT_EQ(wrong.load(), 0u);
    CloseAll(pair);
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

}  // namespace
}  // namespace loopback
}  // namespace kite2e
