// Bulk TCP over the kit's loopback with both ends sending and receiving at
// once: every byte arrives in order, in both directions, without a stall,
// with blocking calls and with non-blocking calls that wait in select; and
// two ends that stopped reading until both probed the other's closed window
// go on once they read.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/simulation/fusionkit/KitLoopback.h"

extern "C" {
#include "lwip/priv/tcp_priv.h"
}

using namespace kittest;

namespace {

constexpr size_t kBytes = 8u << 20;

uint8_t PatternByte(size_t i, uint8_t seed) { return static_cast<uint8_t>(i * 13 + (i >> 11) + seed); }

// Waits until `s` reads readable (or writable) without a time limit, as a
// select-driven forwarder does: a wake-up that never comes is a stall.
bool WaitReady(int s, bool writable) {
    fns_fd_set set{};
    set.fds_bits[s / 32] |= 1U << (s % 32);
    int err = 0;
    return fnsSelect(s + 1, writable ? nullptr : &set, writable ? &set : nullptr, nullptr, nullptr, &err) == 1;
}

// One send or receive; on a non-blocking socket, would-block waits in select
// and tries again. <= 0 when the connection failed or ended.
int Transfer(int s, bool send, uint8_t* buffer, int length, bool nonBlocking) {
    for (;;) {
        int err = 0;
        const int n = send ? fnsSendTo(s, buffer, length, 0, nullptr, 0, &err)
                           : fnsRecvFromTo(s, buffer, length, 0, nullptr, nullptr, nullptr, nullptr, &err);
        if (n >= 0 || !nonBlocking || err != FNS_EAGAIN) return n;
        if (!WaitReady(s, send)) return -1;
    }
}

// Sends kBytes of the pattern of `seed` in chunks of `chunk`.
void SendPattern(int s, uint8_t seed, size_t chunk, bool nonBlocking, std::atomic<bool>& failed) {
    std::vector<uint8_t> buffer(chunk);
    for (size_t sent = 0; sent < kBytes;) {
        const size_t n = std::min(chunk, kBytes - sent);
        for (size_t i = 0; i < n; ++i) buffer[i] = PatternByte(sent + i, seed);
        for (size_t offset = 0; offset < n;) {
            const int written = Transfer(s, true, buffer.data() + offset, static_cast<int>(n - offset), nonBlocking);
            if (written <= 0) {
                failed = true;
                return;
            }
            offset += static_cast<size_t>(written);
        }
        sent += n;
    }
}

// Receives until `total` bytes arrived or the connection ends; counts the
// bytes that differ from the pattern of `seed` at their place.
void ReceivePattern(int s, uint8_t seed, size_t total, bool nonBlocking, std::atomic<size_t>& received,
                    std::atomic<size_t>& wrong) {
    std::vector<uint8_t> buffer(65536);
    while (received < total) {
        const int n = Transfer(s, false, buffer.data(), static_cast<int>(buffer.size()), nonBlocking);
        if (n <= 0) return;
        const size_t at = received;
        for (int i = 0; i < n; ++i)
            if (buffer[static_cast<size_t>(i)] != PatternByte(at + static_cast<size_t>(i), seed)) ++wrong;
        received += static_cast<size_t>(n);
    }
}

// Returns once `done` holds; ends the program when `progress` stood still
// for ten seconds or a minute passed (threads blocked on a kit that stopped
// moving cannot be joined).
void WatchForStall(const std::string& name, const std::function<bool()>& done,
                   const std::function<size_t()>& progress) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t last = progress();
    auto lastChange = std::chrono::steady_clock::now();
    while (!done() && std::chrono::steady_clock::now() < deadline &&
           std::chrono::steady_clock::now() - lastChange < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (progress() != last) {
            last = progress();
            lastChange = std::chrono::steady_clock::now();
        }
    }
    if (done()) return;
    std::fprintf(stderr, "%s: stalled at %zu\n", name.c_str(), progress());
    std::fflush(nullptr);
    std::_Exit(1);
}

struct BulkCase {
    bool nonBlocking;
    size_t chunk;  // large and small writes: a full window is reached by either
};

TEST(KitBulk, BothDirectionsAtOnceArriveWholeWithoutAStall) {
    StartKitOnce();
    for (const BulkCase c : {BulkCase{false, 65536}, BulkCase{false, 1000}, BulkCase{true, 65536},
                             BulkCase{true, 1000}}) {
        const std::string name = std::string(c.nonBlocking ? "non-blocking" : "blocking") + ", chunk " +
                                  std::to_string(c.chunk);
        SCOPED_TRACE(name);
        Listener listener = Listen();
        TcpPair pair = Connect(listener);
        if (c.nonBlocking) {
            for (const int s : {pair.client, pair.server}) {
                int on = 1, err = 0;
                ASSERT_EQ(fnsSetSockOpt(s, FNS_SOL_SOCKET, FNS_SO_NONBLOCK, &on, sizeof(on), &err), 0) << err;
            }
        }
        std::atomic<bool> failed{false};
        std::atomic<size_t> toServer{0}, toClient{0}, wrong{0};
        std::thread clientSends([&] { SendPattern(pair.client, 1, c.chunk, c.nonBlocking, failed); });
        std::thread serverSends([&] { SendPattern(pair.server, 2, c.chunk, c.nonBlocking, failed); });
        std::thread serverReceives([&] { ReceivePattern(pair.server, 1, kBytes, c.nonBlocking, toServer, wrong); });
        std::thread clientReceives([&] { ReceivePattern(pair.client, 2, kBytes, c.nonBlocking, toClient, wrong); });
        WatchForStall(
            name, [&] { return toServer >= kBytes && toClient >= kBytes; },
            [&] { return toServer + toClient; });
        CloseAll({pair.client, pair.server, listener.fd});
        clientSends.join();
        serverSends.join();
        serverReceives.join();
        clientReceives.join();
        EXPECT_FALSE(failed);
        EXPECT_EQ(wrong.load(), 0u);
    }
}

// Sends on a non-blocking socket until its send buffer is full; the count.
size_t SendUntilFull(int s, uint8_t seed) {
    std::vector<uint8_t> buffer(16384);
    size_t sent = 0;
    for (;;) {
        for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = PatternByte(sent + i, seed);
        int err = 0;
        const int n = fnsSendTo(s, buffer.data(), static_cast<int>(buffer.size()), 0, nullptr, 0, &err);
        if (n <= 0) return err == FNS_EAGAIN ? sent : 0;
        sent += static_cast<size_t>(n);
    }
}

// The lwIP connection with these local and remote ports (under the lock).
tcp_pcb* ConnectionOf(uint16_t local, uint16_t remote) {
    for (tcp_pcb* pcb = tcp_active_pcbs; pcb != nullptr; pcb = pcb->next)
        if (pcb->local_port == local && pcb->remote_port == remote) return pcb;
    return nullptr;
}

// Each end sends while neither reads, until both windows are closed and both
// ends have probed the other's window; then both read what the other sent.
// The ends answer each other's ACKs after their probes (their sequence
// numbers lie past the closed windows); endlessly, lwIP's loopback poll
// would hold the kit lock for ever and no read would return.
TEST(KitBulk, EndsThatProbedEachOthersClosedWindowGoOnOnceTheyRead) {
    StartKitOnce();
    Listener listener = Listen();
    TcpPair pair = Connect(listener);
    sockaddr_in own{};
    int length = sizeof(own), err = 0;
    ASSERT_EQ(fnsGetSockName(pair.client, reinterpret_cast<sockaddr*>(&own), &length, &err), 0) << err;
    const uint16_t clientPort = ntohs(own.sin_port);
    for (const int s : {pair.client, pair.server}) {
        int on = 1;
        ASSERT_EQ(fnsSetSockOpt(s, FNS_SOL_SOCKET, FNS_SO_NONBLOCK, &on, sizeof(on), &err), 0) << err;
    }
    const size_t toServer = SendUntilFull(pair.client, 1);
    const size_t toClient = SendUntilFull(pair.server, 2);
    ASSERT_GT(toServer, 0u);
    ASSERT_GT(toClient, 0u);

    std::atomic<bool> probed{false}, gone{false};
    std::atomic<size_t> steps{0}, atServer{0}, atClient{0}, wrong{0};
    std::thread body([&] {
        // lwIP probes a closed window after about 1.5 s, each end on its own.
        while (!probed && !gone) {
            const int state = os_critical();
            const tcp_pcb* client = ConnectionOf(clientPort, listener.port);
            const tcp_pcb* server = ConnectionOf(listener.port, clientPort);
            gone = client == nullptr || server == nullptr;
            // The persist timer's backoff starts at 1 and steps up with each probe.
            probed = !gone && client->persist_backoff > 1 && server->persist_backoff > 1;
            os_normal(state);
            ++steps;
            if (!probed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (gone) return;
        std::thread serverReceives([&] { ReceivePattern(pair.server, 1, toServer, true, atServer, wrong); });
        ReceivePattern(pair.client, 2, toClient, true, atClient, wrong);
        serverReceives.join();
    });
    WatchForStall(
        "probed windows", [&] { return gone || (atServer >= toServer && atClient >= toClient); },
        [&] { return steps + atServer + atClient; });
    body.join();
    ASSERT_FALSE(gone);
    EXPECT_EQ(wrong.load(), 0u);
    CloseAll({pair.client, pair.server, listener.fd});
}

}  // namespace
