// Bulk TCP over the kit's loopback with both ends sending and receiving at
// once: every byte arrives in order, in both directions, without a stall.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/simulation/fusionkit/KitLoopback.h"

using namespace kittest;

namespace {

constexpr size_t kBytes = 8u << 20;

uint8_t PatternByte(size_t i, uint8_t seed) { return static_cast<uint8_t>(i * 13 + (i >> 11) + seed); }

// Sends kBytes of the pattern of `seed` in chunks of `chunk`.
void SendPattern(int s, uint8_t seed, size_t chunk, std::atomic<bool>& failed) {
    std::vector<uint8_t> buffer(chunk);
    for (size_t sent = 0; sent < kBytes;) {
        const size_t n = std::min(chunk, kBytes - sent);
        for (size_t i = 0; i < n; ++i) buffer[i] = PatternByte(sent + i, seed);
        for (size_t offset = 0; offset < n;) {
            int err = 0;
            const int written = fnsSendTo(s, buffer.data() + offset, static_cast<int>(n - offset), 0, nullptr, 0, &err);
            if (written <= 0) {
                failed = true;
                return;
            }
            offset += static_cast<size_t>(written);
        }
        sent += n;
    }
}

// Receives until kBytes arrived or the connection ends; counts the bytes
// that match the pattern of `seed` at their place.
void ReceivePattern(int s, uint8_t seed, std::atomic<size_t>& received, std::atomic<size_t>& wrong) {
    std::vector<uint8_t> buffer(65536);
    while (received < kBytes) {
        int err = 0;
        const int n = fnsRecvFromTo(s, buffer.data(), static_cast<int>(buffer.size()), 0, nullptr, nullptr, nullptr,
                                    nullptr, &err);
        if (n <= 0) return;
        const size_t at = received;
        for (int i = 0; i < n; ++i)
            if (buffer[static_cast<size_t>(i)] != PatternByte(at + static_cast<size_t>(i), seed)) ++wrong;
        received += static_cast<size_t>(n);
    }
}

TEST(KitBulk, BothDirectionsAtOnceArriveWholeWithoutAStall) {
    StartKitOnce();
    // Large and small writes: a full window is reached by either.
    for (const size_t chunk : {size_t{65536}, size_t{1000}}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        Listener listener = Listen();
        TcpPair pair = Connect(listener);
        std::atomic<bool> failed{false};
        std::atomic<size_t> toServer{0}, toClient{0}, wrong{0};
        std::thread clientSends([&] { SendPattern(pair.client, 1, chunk, failed); });
        std::thread serverSends([&] { SendPattern(pair.server, 2, chunk, failed); });
        std::thread serverReceives([&] { ReceivePattern(pair.server, 1, toServer, wrong); });
        std::thread clientReceives([&] { ReceivePattern(pair.client, 2, toClient, wrong); });
        // A stall leaves the counts still for ten seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        size_t last = 0;
        auto lastChange = std::chrono::steady_clock::now();
        while ((toServer < kBytes || toClient < kBytes) && std::chrono::steady_clock::now() < deadline &&
               std::chrono::steady_clock::now() - lastChange < std::chrono::seconds(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (toServer + toClient != last) {
                last = toServer + toClient;
                lastChange = std::chrono::steady_clock::now();
            }
        }
        if (toServer < kBytes || toClient < kBytes) {
            // Threads blocked on a kit that stopped moving cannot be joined.
            std::fprintf(stderr, "stalled at %zu bytes to the server, %zu to the client (chunk %zu)\n",
                         toServer.load(), toClient.load(), chunk);
            std::fflush(nullptr);
            std::_Exit(1);
        }
        CloseAll({pair.client, pair.server, listener.fd});
        clientSends.join();
        serverSends.join();
        serverReceives.join();
        clientReceives.join();
        EXPECT_FALSE(failed);
        EXPECT_EQ(wrong.load(), 0u);
    }
}

}  // namespace
