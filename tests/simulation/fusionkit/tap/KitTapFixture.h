#pragma once
// The kit on a TAP with Linux on the other side as the peer, for the TAP
// test program: the program's network namespace, interface events, kit and
// Linux IPv4 addresses, and one kit device on a TAP of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "simulation/fusionkit/KitInternal.h"
#include "simulation/fusionkit/tapdriver/KitTapDriver.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace kittap {

// Before any thread starts: the whole program lives in a fresh namespace.
inline const keltest::NetNamespace& gNamespace = keltest::EnterNetworkNamespace();

inline std::mutex gMutex;
inline std::vector<int> gEvents;
inline std::vector<uint32_t> gAutoIpAddresses;

inline void RecordEvent(const char*, int event) {
    std::lock_guard<std::mutex> lock(gMutex);
    gEvents.push_back(event);
}
inline void RecordAutoIp(const char*, uint32_t address) {
    std::lock_guard<std::mutex> lock(gMutex);
    gAutoIpAddresses.push_back(address);
}
inline void IgnoreAutoIpEvent() {}

inline std::vector<int> Events() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gEvents;
}

inline sockaddr_in KitIpv4(const char* text, uint16_t port = 0) {
    sockaddr_in in{};
    inet_pton(AF_INET, text, &in.sin_addr);
    in.sin_port = htons(port);
    const uint16_t family = FNS_AF_INET;
    std::memcpy(&in, &family, sizeof(family));
    return in;
}
inline const sockaddr* AsAddress(const sockaddr_in& in) { return reinterpret_cast<const sockaddr*>(&in); }

inline sockaddr_in LinuxIpv4(const char* text, uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    inet_pton(AF_INET, text, &in.sin_addr);
    in.sin_port = htons(port);
    return in;
}

// One kit device on a TAP: kit address 10.<net>.0.2/24, Linux 10.<net>.0.1/24.
class KitTap : public ::testing::Test {
 protected:
    void Make(int net, bool withAddress = true) {
        KEL_REQUIRE_NETNS();
        static const int started = fnsInitStackDualMode();
        ASSERT_EQ(started, 0);
        tap_ = "kt" + std::to_string(net);
        kit_ = "kit" + std::to_string(net);
        prefix_ = "10." + std::to_string(net) + ".0.";
        prefix6_ = "2001:db8:" + std::to_string(net) + "::";
        const uint8_t mac[6] = {0x02, 0x00, 0x5E, 0x10, 0x00, static_cast<uint8_t>(net)};
        std::memcpy(kitMac_, mac, 6);
        std::string error;
        driver_ = fusionkit::KitTapDriver::Create(tap_, kit_, mac, error);
        ASSERT_NE(driver_, nullptr) << error;
        std::string output;
        ASSERT_EQ(keltest::RunProgram({"/usr/sbin/ip", "addr", "add", Linux() + "/24", "dev", tap_}, &output), 0)
            << output;
        {
            std::lock_guard<std::mutex> lock(gMutex);
            gEvents.clear();
            gAutoIpAddresses.clear();
        }
        fns_if_params params{};
        params.ifp_mtu = 1500;
        ASSERT_EQ(fnsIfBringUp(kit_.c_str(), FNS_IF_NO_AUTOCONF, RecordEvent, &params), 0);
        if (withAddress) {
            sockaddr_in address = KitIpv4(Kit().c_str());
            ASSERT_EQ(fnsIfAddAddress(kit_.c_str(), AsAddress(address), sizeof(address), 24, FNS_IF_ADDR_NO_DAD, 0),
                      0);
        }
        ASSERT_TRUE(keltest::waitFor([] { return Events() == std::vector<int>{FNS_IF_EVENT_UP}; }));
    }
    std::string Kit() const { return prefix_ + "2"; }
    std::string Linux() const { return prefix_ + "1"; }
    std::string Kit6() const { return prefix6_ + "2"; }
    std::string Linux6() const { return prefix6_ + "1"; }

    // IPv6 on both ends, Kit6() and Linux6() in a /64, without duplicate detection.
    void AddIpv6() {
        std::string output;
        ASSERT_EQ(keltest::RunProgram({"/usr/sbin/ip", "addr", "add", Linux6() + "/64", "dev", tap_, "nodad"}, &output),
                  0)
            << output;
        sockaddr_in6 kit6{};
        kit6.sin6_family = FNS_AF_INET6;
        inet_pton(AF_INET6, Kit6().c_str(), &kit6.sin6_addr);
        ASSERT_EQ(
            fnsIfAddAddress(kit_.c_str(), reinterpret_cast<sockaddr*>(&kit6), sizeof(kit6), 64, FNS_IF_ADDR_NO_DAD, 0), 0);
    }

    // A kit UDP datagram to `to`:port, from a socket bound to `device` when given.
    int SendUdp(const char* to, uint16_t port, const char* device = nullptr) {
        int err = 0;
        const int s = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &err);
        EXPECT_GT(s, 0) << err;
        if (device != nullptr) fnsSetSockOpt(s, FNS_SOL_SOCKET, FNS_SO_BINDTODEVICE, device, 16, &err);
        const char data[] = "kit datagram";
        sockaddr_in target = KitIpv4(to, port);
        const int sent = fnsSendTo(s, data, sizeof(data), 0, AsAddress(target), sizeof(target), &err);
        const int failure = err;
        fnsClose(s, &err);
        return sent < 0 ? -failure : sent;
    }

    std::unique_ptr<fusionkit::KitTapDriver> driver_;
    std::string tap_, kit_, prefix_, prefix6_;
    uint8_t kitMac_[6] = {};
};

}  // namespace kittap
