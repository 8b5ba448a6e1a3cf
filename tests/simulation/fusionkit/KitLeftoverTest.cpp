// Connections charged to an owner (FNS_SO_CHARGE): of what the owner's
// closed sockets leave in the kit, only the number it is given stays, and
// of what all owners' leave only the number given for all together, the
// oldest ending first; what uncharged sockets leave is not touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "KitLoopback.h"
#include "support/Wait.h"

extern "C" {
#include "lwip/priv/tcp_priv.h"
}

namespace kittest {
namespace {

constexpr uint32_t kOwner = 1001;
constexpr uint32_t kOtherOwner = 1002;
constexpr uint32_t kUncharged = 0;
// Room for all owners together that no test fills.
constexpr int kAmple = 1 << 20;

int Charge(int s, uint32_t owner, int leftovers, int together = kAmple) {
    const fns_charge charge{owner, leftovers, together};
    int err = 0;
    return fnsSetSockOpt(s, FNS_SOL_SOCKET, FNS_SO_CHARGE, &charge, sizeof charge, &err) == 0 ? 0 : err;
}

uint16_t LocalPort(int s) {
    sockaddr_in local{};
    int length = sizeof local;
    int err = 0;
    EXPECT_EQ(fnsGetSockName(s, reinterpret_cast<sockaddr*>(&local), &length, &err), 0) << err;
    return ntohs(local.sin_port);
}

// Connections on the kit's lists (TIME-WAIT included) whose local port is
// one of `ports`.
std::set<uint16_t> HeldOf(const std::set<uint16_t>& ports) {
    std::set<uint16_t> held;
    const int state = os_critical();
    for (const tcp_pcb* list : {tcp_active_pcbs, tcp_tw_pcbs}) {
        for (const tcp_pcb* pcb = list; pcb != nullptr; pcb = pcb->next) {
            if (ports.count(pcb->local_port) != 0) held.insert(pcb->local_port);
        }
    }
    os_normal(state);
    return held;
}

class KitLeftoverTest : public ::testing::Test {
protected:
    void SetUp() override { StartKitOnce(); }

    // A loopback connection whose both ends are charged to `owner` (none
    // for kUncharged), closed by the connecting side first, which is left
    // in the kit; its local port.
    uint16_t Round(uint32_t owner, int leftovers, int together = kAmple) {
        const Listener listener = Listen();
        const TcpPair pair = Connect(listener);
        if (owner != kUncharged) {
            EXPECT_EQ(Charge(pair.client, owner, leftovers, together), 0);
            EXPECT_EQ(Charge(pair.server, owner, leftovers, together), 0);
        }
        const uint16_t port = LocalPort(pair.client);
        CloseAll({pair.client, pair.server, listener.fd});
        return port;
    }
    std::vector<uint16_t> Rounds(int count, uint32_t owner, int leftovers, int together = kAmple) {
        std::vector<uint16_t> ports;
        for (int i = 0; i < count; ++i) ports.push_back(Round(owner, leftovers, together));
        return ports;
    }
    // Charges fresh sockets of `owner` until what it left is within
    // `leftovers` (a connection still finishing is not ended) or the wait
    // runs out.
    bool SettleWithin(uint32_t owner, int leftovers, const std::set<uint16_t>& ports, int together = kAmple) {
        return keltest::waitFor([&] {
            int err = 0;
            const int s = fnsSocket(FNS_AF_INET, FNS_SOCK_STREAM, 0, &err);
            const bool charged = s > 0 && Charge(s, owner, leftovers, together) == 0;
            CloseAll({s});
            return charged && HeldOf(ports).size() <= static_cast<size_t>(std::min(leftovers, together));
        });
    }
};

TEST_F(KitLeftoverTest, AnOwnersClosedConnectionsStayWithinItsNumberTheOldestEndingFirst) {
    constexpr int kKept = 4;
    const std::vector<uint16_t> ports = Rounds(3 * kKept, kOwner, kKept);
    const std::set<uint16_t> all(ports.begin(), ports.end());
    ASSERT_TRUE(SettleWithin(kOwner, kKept, all)) << HeldOf(all).size() << " left";
    const std::set<uint16_t> held = HeldOf(all);
    EXPECT_EQ(held.count(ports.front()), 0u) << "the oldest stayed";
    EXPECT_EQ(held.count(ports.back()), 1u) << "the newest ended";
}

TEST_F(KitLeftoverTest, NoneStaysForAnOwnerGivenNoRoom) {
    const std::vector<uint16_t> ports = Rounds(3, kOwner, 0);
    const std::set<uint16_t> all(ports.begin(), ports.end());
    EXPECT_TRUE(SettleWithin(kOwner, 0, all)) << HeldOf(all).size() << " left";
}

TEST_F(KitLeftoverTest, WhatOthersLeftStays) {
    const std::vector<uint16_t> other = Rounds(3, kOtherOwner, 100);
    const std::vector<uint16_t> uncharged = Rounds(3, kUncharged, 0);
    const std::vector<uint16_t> owners = Rounds(6, kOwner, 0);
    const std::set<uint16_t> ownPorts(owners.begin(), owners.end());
    ASSERT_TRUE(SettleWithin(kOwner, 0, ownPorts)) << HeldOf(ownPorts).size() << " left";
    for (const auto& [name, ports] : {std::pair{"another owner's", other}, std::pair{"uncharged", uncharged}}) {
        const std::set<uint16_t> left(ports.begin(), ports.end());
        EXPECT_EQ(HeldOf(left), left) << name << " connections ended";
    }
}

// Owners each within their own number still stay within the number for
// all together: many owners' TIME-WAITs would otherwise hold every port of
// the kit's ephemeral range, and another's connect would find none.
TEST_F(KitLeftoverTest, AllOwnersTogetherStayWithinTheirNumberTheOldestEndingFirst) {
    constexpr int kTogether = 4;
    constexpr int kOwners = 3;
    std::vector<uint16_t> ports;
    for (uint32_t owner = kOwner; owner < kOwner + kOwners; ++owner) {
        const std::vector<uint16_t> own = Rounds(kTogether, owner, 100, kAmple);
        ports.insert(ports.end(), own.begin(), own.end());
    }
    const std::set<uint16_t> all(ports.begin(), ports.end());
    ASSERT_EQ(HeldOf(all).size(), all.size()) << "ended before the bound for all";
    ASSERT_TRUE(SettleWithin(kOwner + kOwners, 100, all, kTogether)) << HeldOf(all).size() << " left";
    const std::set<uint16_t> held = HeldOf(all);
    EXPECT_EQ(held.count(ports.front()), 0u) << "the oldest stayed";
    EXPECT_EQ(held.count(ports.back()), 1u) << "the newest ended";
}

// 64 owners, each leaving its 256 closed connections in TIME-WAIT, would
// hold all 16,384 ports of the kit's ephemeral range (lwIP reuses no port
// in TIME-WAIT, whatever the peer): another's connect then failed, after
// searching the range for seconds under the kit lock. Within a number for
// all of them together, ports are left. Only the connecting ends are
// charged, as with peers outside the kit.
TEST_F(KitLeftoverTest, OwnersEachAtTheirNumberLeaveEphemeralPortsForAnother) {
    constexpr int kOwners = 64;
    constexpr int kEach = 256;
    constexpr int kTogether = 512;
    const Listener listener = Listen();
    const sockaddr_in to = KitIpv4(listener.port);
    for (uint32_t owner = kOwner; owner < kOwner + kOwners; ++owner) {
        for (int i = 0; i < kEach; ++i) {
            int err = 0;
            const int client = fnsSocket(FNS_AF_INET, FNS_SOCK_STREAM, 0, &err);
            ASSERT_GT(client, 0) << err;
            ASSERT_EQ(Charge(client, owner, kEach, kTogether), 0);
            // A port whose last connection to the listener waits in
            // TIME-WAIT there may be refused: lwIP's TIME-WAIT answers no SYN.
            if (fnsConnect(client, AsAddress(to), sizeof to, &err) != 0) {
                CloseAll({client});
                continue;
            }
            const int server = fnsAccept(listener.fd, nullptr, nullptr, &err);
            CloseAll({client, server});
        }
    }
    // Another listener: no earlier connection's end waits there.
    const Listener other = Listen();
    const TcpPair pair = Connect(other);
    EXPECT_GT(LocalPort(pair.client), 0);
    CloseAll({pair.client, pair.server, other.fd, listener.fd});
}

TEST_F(KitLeftoverTest, ChargesAreRefusedWhereTheyNameNothing) {
    int err = 0;
    const int udp = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &err);
    ASSERT_GT(udp, 0) << err;
    EXPECT_EQ(Charge(udp, kOwner, 1), 0) << "a socket without connection";
    const fns_charge charge{kOwner, 1, 1};
    struct tRow {
        const char* name;
        int s;
        uint32_t owner;
        int length;
        int error;
    };
    for (const tRow& row : {tRow{"no owner", udp, 0, sizeof charge, FNS_EINVAL},
                            tRow{"short value", udp, kOwner, sizeof charge - 1, FNS_EINVAL},
                            tRow{"closed socket", 1000, kOwner, sizeof charge, 9}}) {
        const fns_charge value{row.owner, 1, 1};
        EXPECT_EQ(fnsSetSockOpt(row.s, FNS_SOL_SOCKET, FNS_SO_CHARGE, &value, row.length, &err), -1) << row.name;
        EXPECT_EQ(err, row.error) << row.name;
    }
    CloseAll({udp});
}

}  // namespace
}  // namespace kittest
