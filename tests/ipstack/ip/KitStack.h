#pragma once
// The kit stack on lwIP's loopback: the kit started once in dual mode with
// its 20 ms clock, public IPv4 addresses, and a connected TCP pair.
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/ip/tIpStackFusion.h"
#include "tests/simulation/fusionkit/KitLoopback.h"

namespace kitstack {

// Starts the kit and a clock thread calling t_clock every 20 ms (once).
inline void StartKitAndClock() {
    kittest::StartKitOnce();
    static std::jthread clock([](std::stop_token stop) {
        while (!stop.stop_requested()) {
            t_clock();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

// A public IPv4 socket address (family 2).
inline qvsockaddr Ipv4(uint16_t port, const char* address = "127.0.0.1") {
    sockaddr_in in{};
    in.sin_family = 2;
    in.sin_port = htons(port);
    inet_pton(AF_INET, address, &in.sin_addr);
    qvsockaddr out;
    std::memcpy(&out, &in, sizeof out);
    return out;
}

inline uint16_t PortOf(const qvsockaddr& address) {
    uint16_t port;
    std::memcpy(&port, address.sa_data, sizeof port);
    return ntohs(port);
}

// A listener and a connected pair made through the stack's own operations.
struct Pair {
    int listener = -1, client = -1, server = -1;
};

inline Pair Connect(nKELVRNIPSTACK_23_8::iIpStack& stack) {
    Pair pair;
    kelerr::Status status;
    pair.listener = stack.socket(2, 1, 6, status);
    qvsockaddr any = Ipv4(0);
    EXPECT_EQ(stack.bind(pair.listener, &any, 16, status), 0);
    EXPECT_EQ(stack.listen(pair.listener, 4, status), 0);
    qvsockaddr bound{};
    int length = 16;
    EXPECT_EQ(stack.getsockname(pair.listener, &bound, &length, status), 0);
    EXPECT_EQ(bound.sa_family, 2);
    pair.client = stack.socket(2, 1, 6, status);
    qvsockaddr to = Ipv4(PortOf(bound));
    EXPECT_EQ(stack.connect(pair.client, &to, 16, status), 0);
    pair.server = stack.accept(pair.listener, nullptr, nullptr, status);
    EXPECT_GT(pair.server, 0);
    EXPECT_EQ(status.GetCode(), 0) << status.GetJson();
    return pair;
}

inline void Close(nKELVRNIPSTACK_23_8::iIpStack& stack, const Pair& pair) {
    kelerr::Status status;
    for (int s : {pair.client, pair.server, pair.listener})
        if (s > 0) stack.close(s, status);
}

}  // namespace kitstack
