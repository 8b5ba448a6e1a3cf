#pragma once
// Kit test helpers: the kit started once per test program (dual mode),
// kit socket addresses on lwIP's loopback, and a connected TCP pair.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "simulation/fusionkit/fusionkit.h"

namespace kittest {

// Starts the kit in dual mode the first time; later calls do nothing.
inline void StartKitOnce() {
    static const int result = fnsInitStackDualMode();
    ASSERT_EQ(result, 0);
}

// A kit IPv4 address (family 1) on 127.0.0.1 or another dotted text.
inline sockaddr_in KitIpv4(uint16_t port, const char* address = "127.0.0.1") {
    sockaddr_in in{};
    inet_pton(AF_INET, address, &in.sin_addr);
    in.sin_port = htons(port);
    uint16_t family = FNS_AF_INET;
    std::memcpy(&in, &family, sizeof(family));
    return in;
}

inline uint16_t FamilyOf(const void* address) {
    uint16_t family;
    std::memcpy(&family, address, sizeof(family));
    return family;
}

inline const sockaddr* AsAddress(const sockaddr_in& in) { return reinterpret_cast<const sockaddr*>(&in); }

// A listening TCP socket on an ephemeral loopback port.
struct Listener {
    int fd = -1;
    uint16_t port = 0;
};

inline Listener Listen() {
    Listener l;
    int err = 0;
    l.fd = fnsSocket(FNS_AF_INET, FNS_SOCK_STREAM, 0, &err);
    EXPECT_GT(l.fd, 0) << err;
    sockaddr_in any = KitIpv4(0);
    EXPECT_EQ(fnsBind(l.fd, AsAddress(any), sizeof(any), &err), 0) << err;
    EXPECT_EQ(fnsListen(l.fd, 4, &err), 0) << err;
    sockaddr_in bound{};
    int length = sizeof(bound);
    EXPECT_EQ(fnsGetSockName(l.fd, reinterpret_cast<sockaddr*>(&bound), &length, &err), 0) << err;
    l.port = ntohs(bound.sin_port);
    return l;
}

// A connected TCP pair over loopback (client, accepted server side).
struct TcpPair {
    int client = -1;
    int server = -1;
};

inline TcpPair Connect(const Listener& l) {
    TcpPair pair;
    int err = 0;
    pair.client = fnsSocket(FNS_AF_INET, FNS_SOCK_STREAM, FNS_IPPROTO_TCP, &err);
    EXPECT_GT(pair.client, 0) << err;
    sockaddr_in to = KitIpv4(l.port);
    EXPECT_EQ(fnsConnect(pair.client, AsAddress(to), sizeof(to), &err), 0) << err;
    pair.server = fnsAccept(l.fd, nullptr, nullptr, &err);
    EXPECT_GT(pair.server, 0) << err;
    return pair;
}

inline void CloseAll(std::initializer_list<int> fds) {
    for (int fd : fds) {
        int err = 0;
        if (fd > 0) fnsClose(fd, &err);
    }
}

}  // namespace kittest
