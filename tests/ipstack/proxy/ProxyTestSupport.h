#pragma once
// Proxy tests: host peers on plain POSIX sockets (listeners on ephemeral
// loopback ports, clients, patterned bulk data), proxy entries, and a
// stand-in table whose interface list a test controls.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipstack/proxy/tSocketApi.h"
#include "ipstack/shared/tIpStackConfig.h"
#include "ipstack/shared/tIpStackInfo.h"
#include "tests/support/NetNamespace.h"

namespace proxytest {

// The program's own network namespace, entered before any thread starts.
inline const keltest::NetNamespace& g_netns = keltest::EnterNetworkNamespace();

using Entry = nKELVRNIPSTACK_LIB_23_8::tIpStackConfig::ProxyServer;
using Protocol = nKELVRNIPSTACK_LIB_23_8::tIpStackConfig::Protocol;
using Direction = nKELVRNIPSTACK_LIB_23_8::tIpStackConfig::Direction;

// A host socket closed on destruction.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

inline sockaddr_in Loopback(uint16_t port, const char* address = "127.0.0.1") {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &in.sin_addr);
    return in;
}

inline uint16_t LocalPort(int fd) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

// A TCP listener (or bound UDP socket) on an ephemeral port of 127.0.0.1.
inline Fd HostBound(int type, uint16_t* port) {
    Fd s(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    const int one = 1;
    ::setsockopt(s.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in any = Loopback(0);
    EXPECT_EQ(::bind(s.fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0) << std::strerror(errno);
    if (type == SOCK_STREAM) {
        EXPECT_EQ(::listen(s.fd, 16), 0);
    }
    *port = LocalPort(s.fd);
    return s;
}

// A port of 127.0.0.1 that nothing listens on now.
inline uint16_t FreePort(int type = SOCK_STREAM) {
    uint16_t port = 0;
    Fd s(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    sockaddr_in any = Loopback(0);
    ::bind(s.fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
    port = LocalPort(s.fd);
    return port;
}

// Connects to 127.0.0.1:port, retrying while the proxy is still binding.
inline Fd HostConnect(uint16_t port, int timeoutMs = 5000) {
    for (int waited = 0;; waited += 10) {
        Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in to = Loopback(port);
        if (::connect(s.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return s;
        if (waited >= timeoutMs) {
            ADD_FAILURE() << "connect to " << port << ": " << std::strerror(errno);
            return Fd();
        }
        ::usleep(10000);
    }
}

// Waits until `fd` is readable; false after `timeoutMs`.
inline bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

// `size` bytes of a pattern that differs per `seed`.
inline std::string Pattern(size_t size, uint32_t seed) {
    std::string data(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return data;
}

inline bool SendAll(int fd, const std::string& data) {
    size_t offset = 0;
    while (offset < data.size()) {
        const ssize_t n = ::send(fd, data.data() + offset, data.size() - offset, MSG_NOSIGNAL);
        if (n <= 0) return false;
        offset += static_cast<size_t>(n);
    }
    return true;
}

// Reads until `size` bytes, the end of the stream or an error (in *error).
inline std::string ReceiveUpTo(int fd, size_t size, int* error = nullptr) {
    std::string data;
    std::vector<char> buffer(65536);
    if (error) *error = 0;
    while (data.size() < size) {
        if (!Readable(fd, 10000)) break;
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && error) *error = errno;
        if (n <= 0) break;
        data.append(buffer.data(), static_cast<size_t>(n));
    }
    return data;
}

// A TCP entry (buffers as the configuration's defaults).
inline Entry TcpEntry(Direction direction, const std::string& listenAddress, uint16_t listenPort,
                      const std::string& destination, uint16_t destinationPort) {
    Entry entry;
    entry.protocol = Protocol::tcp;
    entry.direction = direction;
    entry.listenAddress = listenAddress;
    entry.listenPort = listenPort;
    entry.forwardingDestinationAddress = destination;
    entry.forwardingDestinationPort = destinationPort;
    entry.reuseAddress = true;
    return entry;
}

inline Entry UdpEntry(const std::string& listenAddress, uint16_t listenPort, const std::string& destination,
                      uint16_t destinationPort) {
    Entry entry = TcpEntry(Direction::outbound, listenAddress, listenPort, destination, destinationPort);
    entry.protocol = Protocol::udp;
    return entry;
}

// The host table with an interface list of the test's own, counting the
// listings.
struct ScriptedInfo {
    std::mutex lock;
    std::vector<std::string> addresses;
    int listings = 0;

    void Add(const std::string& address) {
        std::lock_guard<std::mutex> guard(lock);
        addresses.push_back(address);
    }
    int Listings() {
        std::lock_guard<std::mutex> guard(lock);
        return listings;
    }
    // Installs the scripted listing into `api`; this object must outlive it.
    void Install(nKELVRNIPSTACK_23_8::tSocketApi& api) {
        api.GetInfo = [this](nKELVRNIPSTACK_LIB_23_8::tIpStackInfo& info) {
            std::lock_guard<std::mutex> guard(lock);
            ++listings;
            nKELVRNIPSTACK_LIB_23_8::tIpStackInfo::Vlan vlan;
            for (const std::string& address : addresses) {
                nKELVRNIPSTACK_LIB_23_8::tIpStackInfo::Address entry;
                entry.family = address.find(':') == std::string::npos ? 2 : 10;
                entry.address = address;
                vlan.addresses.push_back(entry);
            }
            info.vlans.push_back(vlan);
        };
    }
};

}  // namespace proxytest
