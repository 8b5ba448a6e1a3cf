// Kit network devices without a wire: a device whose transmit callback
// keeps the packets, frames handed up through kit buffers, the device
// record, interface events, VLAN tags, addresses and routes.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <list>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "simulation/fusionkit/KitInternal.h"
#include "support/Wait.h"
#include "tests/simulation/fusionkit/KitLoopback.h"

using namespace kittest;

namespace {

const uint8_t kDeviceMac[6] = {0x02, 0x00, 0x00, 0x00, 0x10, 0x01};
const uint8_t kPeerMac[6] = {0x02, 0x00, 0x00, 0x00, 0x10, 0x02};

// A device that keeps what the kit sends, completing nothing by itself.
struct Recorder {
    std::vector<fns_packet*> outstanding;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::pair<int, std::vector<uint8_t>>> controls;
    bool throwOnTransmit = false;
    bool throwOnOpen = false;

    static Recorder& Of(const fns_netdev* device) { return *static_cast<Recorder*>(device->ndp_user[0]); }

    static int Open(fns_netdev* device) {
        if (Of(device).throwOnOpen) throw std::runtime_error("open fails");
        return fnsNetDevSetLinkAddress(device, kDeviceMac, 6);
    }
    static int Transmit(fns_packet* packet) {
        Recorder& self = Of(packet->pkt_device);
        if (self.throwOnTransmit) throw std::runtime_error("transmit fails");
        std::vector<uint8_t> frame(packet->pkt_data_start, packet->pkt_data_end);
        for (uint16_t i = 0; i < packet->pkt_frag_count; ++i) {
            frame.insert(frame.end(), packet->pkt_frags[i].frag_data,
                         packet->pkt_frags[i].frag_data + packet->pkt_frags[i].frag_length);
        }
        self.frames.push_back(frame);
        self.outstanding.push_back(packet);
        return 0;
    }
    static int Control(fns_netdev* device, int code, void* argument) {
        const uint8_t* mac = static_cast<const uint8_t*>(argument);
        Of(device).controls.push_back({code, std::vector<uint8_t>(mac, mac + 6)});
        return 0;
    }
    void CompleteAll(fns_netdev* device) {
        for (size_t i = 0; i < outstanding.size(); ++i) EXPECT_EQ(fnsNetDevTxComplete(device), 0);
        outstanding.clear();
    }
};

// Recorders live as long as the kit's devices: until the program ends.
Recorder& NewRecorder() {
    static std::list<Recorder>& recorders = *new std::list<Recorder>;
    return recorders.emplace_back();
}

fns_netdev_desc Descriptor(const char* name, Recorder* recorder) {
    fns_netdev_desc d{};
    std::snprintf(d.nd_name, sizeof(d.nd_name), "%s", name);
    d.nd_link = FNS_NETDEV_LINK_ETHERNET;
    d.nd_user[0] = recorder;
    d.nd_user[1] = &d;  // any second word: the kit only keeps it
    d.nd_type = FNS_NETDEV_TYPE_ETHERNET;
    d.nd_open = Recorder::Open;
    d.nd_link_routine = en_scomm;
    d.nd_transmit = Recorder::Transmit;
    d.nd_control = Recorder::Control;
    return d;
}

sockaddr_in6 KitIpv6(const char* text) {
    sockaddr_in6 in{};
    in.sin6_family = FNS_AF_INET6;
    inet_pton(AF_INET6, text, &in.sin6_addr);
    return in;
}

std::string Text(const fns_ndp_address& entry) {
    char text[INET6_ADDRSTRLEN] = {};
    if (entry.na_flags & FNS_ADDR_IPV4) inet_ntop(AF_INET, &entry.na_address.in4.sin_addr, text, sizeof(text));
    if (entry.na_flags & FNS_ADDR_IPV6) inet_ntop(AF_INET6, &entry.na_address.in6.sin6_addr, text, sizeof(text));
    return text;
}

uint16_t Checksum(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2) sum += uint32_t(data[i]) << 8 | data[i + 1];
    if (size % 2) sum += uint32_t(data[size - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// An ICMP echo request from the peer to `to`, optionally with a VLAN tag.
std::vector<uint8_t> EchoRequest(const char* from, const char* to, int vlanId = -1) {
    std::vector<uint8_t> f(14 + 20 + 8, 0);
    std::memcpy(&f[0], kDeviceMac, 6);
    std::memcpy(&f[6], kPeerMac, 6);
    f[12] = 0x08;
    uint8_t* ip = &f[14];
    ip[0] = 0x45;
    ip[3] = 28;
    ip[8] = 64;
    ip[9] = 1;
    inet_pton(AF_INET, from, ip + 12);
    inet_pton(AF_INET, to, ip + 16);
    const uint16_t ipSum = Checksum(ip, 20);
    ip[10] = uint8_t(ipSum >> 8);
    ip[11] = uint8_t(ipSum);
    uint8_t* icmp = ip + 20;
    icmp[0] = 8;
    icmp[7] = 1;
    const uint16_t icmpSum = Checksum(icmp, 8);
    icmp[2] = uint8_t(icmpSum >> 8);
    icmp[3] = uint8_t(icmpSum);
    if (vlanId >= 0) {
        const uint8_t tag[4] = {0x81, 0x00, uint8_t(vlanId >> 8), uint8_t(vlanId)};
        f.insert(f.begin() + 12, tag, tag + 4);
    }
    return f;
}

// Hands a frame up as the device would; the kit's result.
int Receive(fns_netdev* device, const std::vector<uint8_t>& frame) {
    fusionkit::KitLockGuard lock;
    int err = 0;
    void* buffer = fnsNetDevAllocBuffer(device, 1600, &err);
    if (buffer == nullptr) return err;
    std::memcpy(buffer, frame.data(), frame.size());
    const int result = fnsNetDevUpcall(device, buffer, static_cast<int>(frame.size()));
    if (result != 0) fnsNetDevFreeBuffer(device, buffer);
    return result;
}

std::vector<int> gEvents;
void RecordEvent(const char*, int event) { gEvents.push_back(event); }
void ThrowingEvent(const char*, int) { throw std::runtime_error("event handler fails"); }

// A started device named `name` with address `ipv4`/24 and the peer's
// permanent ARP entry for `peer`.
class KitDeviceTest : public ::testing::Test {
 protected:
    void Make(const char* name, const char* ipv4, const char* peer) {
        StartKitOnce();
        fns_netdev_desc d = Descriptor(name, &recorder_);
        int err = 0;
        device_ = fnsNetDevCreate(&d, &err);
        ASSERT_NE(device_, nullptr) << err;
        name_ = name;
        fns_if_params params{};
        params.ifp_mtu = 1400;
        ASSERT_EQ(fnsIfBringUp(name, FNS_IF_NO_AUTOCONF, RecordEvent, &params), 0);
        ASSERT_EQ(fnsNetDevIsUp(device_), 0);
        sockaddr_in address = KitIpv4(0, ipv4);
        ASSERT_EQ(fnsIfAddAddress(name, AsAddress(address), sizeof(address), 24, FNS_IF_ADDR_NO_DAD, 0), 0);
        uint32_t peerAddress = fnsInetAddr(peer);
        ASSERT_EQ(fnsArpCacheAddPermanent(name, kPeerMac, FNS_AF_INET, &peerAddress, 4), 0);
        // What the kit announced of itself so far is not the test's.
        recorder_.CompleteAll(device_);
        recorder_.frames.clear();
    }
    void TearDown() override {
        if (device_ == nullptr) return;
        recorder_.CompleteAll(device_);
        fnsIfBringDown(name_.c_str(), 0);
        fnsNetDevIsDown(device_);
    }
    // Sends a UDP datagram of `size` bytes from the kit to `to`:9.
    int SendUdp(const char* to, size_t size, int* err) {
        const int s = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, err);
        EXPECT_GT(s, 0);
        std::vector<uint8_t> data(size, 0x5A);
        sockaddr_in target = KitIpv4(9, to);
        const int sent = fnsSendTo(s, data.data(), static_cast<int>(size), 0, AsAddress(target), sizeof(target), err);
        int ignored = 0;
        fnsClose(s, &ignored);
        return sent;
    }

    Recorder& recorder_ = NewRecorder();
    fns_netdev* device_ = nullptr;
    std::string name_;
};

TEST(KitDevice, CreationChecksTheDescriptorAndTheName) {
    StartKitOnce();
    Recorder& recorder = NewRecorder();
    int err = 0;
    fns_netdev_desc d = Descriptor("devcheck", &recorder);
    d.nd_transmit = nullptr;
    EXPECT_EQ(fnsNetDevCreate(&d, &err), nullptr);
    EXPECT_EQ(err, FNS_EINVAL);
    d = Descriptor("devcheck", &recorder);
    d.nd_link_routine = nullptr;
    EXPECT_EQ(fnsNetDevCreate(nullptr, &err), nullptr);
    EXPECT_EQ(err, FNS_EINVAL);

    // 20 characters: the first 15 are the name.
    d = Descriptor("", &recorder);
    std::memcpy(d.nd_name, "abcdefghijklmnopqrst", 20);
    fns_netdev* device = fnsNetDevCreate(&d, &err);
    ASSERT_NE(device, nullptr) << err;
    EXPECT_STREQ(device->ndp_name, "abcdefghijklmno");
    EXPECT_EQ(ll_dev_2_ndp("abcdefghijklmno"), device);
    EXPECT_EQ(ll_dev_2_ndp("nosuchdevice"), nullptr);
    EXPECT_EQ(device->ndp_user[0], &recorder);
    EXPECT_EQ(device->ndp_index, fnsIfNameToIndex("abcdefghijklmno", &err));
    EXPECT_EQ(device->ndp_mtu, 1500u);
    EXPECT_EQ(device->ndp_state, FNS_IF_STATE_DOWN);
    EXPECT_EQ(fnsNetDevCreate(&d, &err), nullptr);
    EXPECT_EQ(err, FNS_ENOMEM) << "the name is taken";
}

TEST_F(KitDeviceTest, PacketsStayTheKitsUntilCompletedInOrder) {
    Make("devtx", "192.0.2.1", "192.0.2.2");
    int err = 0;
    ASSERT_EQ(SendUdp("192.0.2.2", 100, &err), 100) << err;
    ASSERT_EQ(SendUdp("192.0.2.2", 200, &err), 200) << err;
    ASSERT_EQ(recorder_.outstanding.size(), 2u) << "no ARP request: the entry is permanent";
    for (size_t i = 0; i < 2; ++i) {
        const std::vector<uint8_t>& frame = recorder_.frames[i];
        ASSERT_EQ(frame.size(), 14u + 20 + 8 + (i + 1) * 100);
        EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 6), std::vector<uint8_t>(kPeerMac, kPeerMac + 6));
        EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 6, frame.begin() + 12),
                  std::vector<uint8_t>(kDeviceMac, kDeviceMac + 6));
        EXPECT_EQ(frame.back(), 0x5A);
        EXPECT_EQ(recorder_.outstanding[i]->pkt_device, device_);
    }
    // The datagram's data is a fragment after the headers.
    EXPECT_GE(recorder_.outstanding[0]->pkt_frag_count, 1);
    EXPECT_EQ(fnsNetDevTxComplete(device_), 0);
    EXPECT_EQ(recorder_.outstanding[1]->pkt_data_start[0], kPeerMac[0]) << "the second is still the kit's";
    EXPECT_EQ(fnsNetDevTxComplete(device_), 0);
    EXPECT_EQ(fnsNetDevTxComplete(device_), FNS_EINVAL) << "nothing outstanding";
    recorder_.outstanding.clear();

    recorder_.throwOnTransmit = true;
    EXPECT_EQ(SendUdp("192.0.2.2", 10, &err), -1);
    EXPECT_EQ(fnsNetDevTxComplete(device_), FNS_EINVAL) << "a refused packet is not outstanding";
}

TEST_F(KitDeviceTest, ReceivedFramesGoUpWithoutCopyAndBadOnesAreRefused) {
    Make("devrx", "192.0.2.11", "192.0.2.12");
    ASSERT_EQ(Receive(device_, EchoRequest("192.0.2.12", "192.0.2.11")), 0);
    ASSERT_EQ(recorder_.frames.size(), 1u) << "the kit answers the echo request";
    const std::vector<uint8_t>& reply = recorder_.frames[0];
    ASSERT_GE(reply.size(), 14u + 20 + 8);
    EXPECT_EQ(reply[14 + 9], 1);
    EXPECT_EQ(reply[14 + 20], 0) << "echo reply";

    fusionkit::KitLockGuard lock;
    int err = 0;
    void* buffer = fnsNetDevAllocBuffer(device_, 64, &err);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(fnsNetDevUpcall(device_, buffer, 65), FNS_EINVAL) << "longer than the buffer";
    EXPECT_EQ(fnsNetDevUpcall(device_, buffer, 10), FNS_EINVAL) << "shorter than a header";
    char foreign[64] = {};
    EXPECT_EQ(fnsNetDevUpcall(device_, foreign, 60), FNS_EINVAL) << "not a kit buffer";
    fnsNetDevFreeBuffer(device_, buffer);
    EXPECT_EQ(fnsNetDevUpcall(device_, buffer, 60), FNS_EINVAL) << "freed";
    EXPECT_EQ(fnsNetDevAllocBuffer(device_, 0, &err), nullptr);
    EXPECT_EQ(err, FNS_EINVAL);
}

// A thread that feeds received frames with no pause between its turns
// under the lock, as a flood keeps a device's receive thread busy: a call
// on another thread gets the lock within the feeder's next turn or two
// (the lock went to whoever asked first, and the feeder always did).
TEST_F(KitDeviceTest, AFeederOfReceivedFramesLetsAWaitingCallIn) {
    static int run = 0;  // a fresh device each run (a name stays the kit's)
    Make(("kd-feed" + std::to_string(run++)).c_str(), "10.9.0.1", "10.9.0.2");
    ASSERT_FALSE(HasFatalFailure());
    std::vector<uint8_t> frame(60, 0);
    std::memcpy(&frame[0], kDeviceMac, 6);
    std::memcpy(&frame[6], kPeerMac, 6);
    frame[12] = 0x88;  // a type no protocol of the stack takes: dropped
    frame[13] = 0xB5;
    std::atomic<bool> stop{false};
    std::atomic<unsigned> turns{0};
    std::thread feeder([&] {
        while (!stop) {
            const fusionkit::KitLockGuard turn;
            for (int i = 0; i < 100; ++i) Receive(device_, frame);
            ++turns;
        }
    });
    EXPECT_TRUE(keltest::waitFor([&] { return turns >= 3; }));
    unsigned most = 0;
    for (int call = 0; call < 2000; ++call) {
        const unsigned before = turns;
        const int state = os_critical();
        most = std::max(most, turns - before);
        os_normal(state);
    }
    stop = true;
    feeder.join();
    std::printf("the most feeder turns while a call waited: %u\n", most);
    EXPECT_LE(most, 2u) << "feeder turns while a call waited";
}

TEST_F(KitDeviceTest, RecordFollowsTheInterface) {
    Make("devrec", "192.0.2.21", "192.0.2.22");
    EXPECT_EQ(device_->ndp_mtu, 1400u) << "from the bring-up parameters";
    EXPECT_EQ(std::memcmp(device_->ndp_link_address, kDeviceMac, 6), 0) << "set by the open callback";
    EXPECT_EQ(device_->ndp_link_address_length, 6);
    EXPECT_EQ(device_->ndp_state, FNS_IF_STATE_DOWN) << "until the up event reached the callback";
    t_clock();
    EXPECT_EQ(device_->ndp_state, FNS_IF_STATE_UP);
    EXPECT_EQ(device_->ndp_autoip, nullptr);
    fnsNetDevIsDown(device_);
    EXPECT_EQ(device_->ndp_state, FNS_IF_STATE_DOWN);
    fnsNetDevIsUp(device_);
    EXPECT_EQ(device_->ndp_state, FNS_IF_STATE_DOWN);
    t_clock();
    EXPECT_EQ(device_->ndp_state, FNS_IF_STATE_UP);
    // The record begins with the name: the device stands for its interface.
    const char* asName = reinterpret_cast<const char*>(device_);
    EXPECT_EQ(fnsIfBringDown(asName, 0), 0);
    EXPECT_EQ(device_->ndp_state, FNS_IF_STATE_DOWN);
    EXPECT_EQ(fnsIfBringUp(asName, FNS_IF_NO_AUTOCONF, nullptr, nullptr), 0);
    EXPECT_EQ(device_->ndp_state, FNS_IF_STATE_UP);
}

TEST_F(KitDeviceTest, AddressTableHoldsOneIpv4AndTheIpv6Addresses) {
    Make("devaddr", "10.1.0.5", "10.1.0.6");
    const fns_netdev* r = ll_dev_2_ndp("devaddr");
    ASSERT_TRUE(keltest::waitFor([&] {
        t_clock();
        return r->ndp_addresses[1].na_flags == (FNS_ADDR_IPV6 | FNS_ADDR_LINK_LOCAL);
    })) << "the own link-local address is checked first";
    sockaddr_in6 global = KitIpv6("2001:db8::5");
    sockaddr_in6 local = KitIpv6("fe80::5");
    ASSERT_EQ(fnsIfAddAddress("devaddr", reinterpret_cast<sockaddr*>(&global), 28, 64, FNS_IF_ADDR_NO_DAD, 0), 0);
    ASSERT_EQ(fnsIfAddAddress("devaddr", reinterpret_cast<sockaddr*>(&local), 28, 10, 0, 0), 0);
    EXPECT_EQ(fnsIfAddAddress("devaddr", reinterpret_cast<sockaddr*>(&local), 28, 10, 0, 0), FNS_EADDRINUSE);
    sockaddr_in second = KitIpv4(0, "10.1.0.7");
    EXPECT_EQ(fnsIfAddAddress("devaddr", AsAddress(second), sizeof(second), 24, 0, 0), FNS_ENOMEM)
        << "one IPv4 address per interface";
    sockaddr_in same = KitIpv4(0, "10.1.0.5");
    EXPECT_EQ(fnsIfAddAddress("devaddr", AsAddress(same), sizeof(same), 16, 0, 0), 0) << "the same one again";
    EXPECT_EQ(fnsIfAddAddress("nosuchif", AsAddress(same), sizeof(same), 16, 0, 0), 6);
    EXPECT_EQ(fnsIfAddAddress("devaddr", AsAddress(same), sizeof(same), 33, 0, 0), FNS_EINVAL);

    struct Expected {
        const char* text;
        uint16_t flags;
        uint8_t prefix;
        uint32_t scope;
    };
    // IPv4 first, then lwIP's IPv6 slots: the interface's own link-local
    // address (from its link address) takes the first.
    const Expected expected[] = {
        {"10.1.0.5", FNS_ADDR_IPV4, 16, 0},
        {"fe80::ff:fe00:1001", FNS_ADDR_IPV6 | FNS_ADDR_LINK_LOCAL, 64, r->ndp_index},
        {"2001:db8::5", FNS_ADDR_IPV6, 64, 0},
        {"fe80::5", FNS_ADDR_IPV6 | FNS_ADDR_TENTATIVE, 10, r->ndp_index},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(Text(r->ndp_addresses[i]), expected[i].text);
        EXPECT_EQ(r->ndp_addresses[i].na_flags, expected[i].flags);
        EXPECT_EQ(r->ndp_addresses[i].na_prefix_length, expected[i].prefix);
        EXPECT_EQ(FamilyOf(&r->ndp_addresses[i].na_address), (i == 0 ? FNS_AF_INET : FNS_AF_INET6));
        if (i > 0) {
            EXPECT_EQ(r->ndp_addresses[i].na_address.in6.sin6_scope_id, expected[i].scope);
        }
    }
    EXPECT_EQ(r->ndp_addresses[4].na_flags, 0);

    EXPECT_EQ(fnsIfRemoveAddress("devaddr", reinterpret_cast<sockaddr*>(&global), 28, 64, 0), 0);
    EXPECT_EQ(fnsIfRemoveAddress("devaddr", reinterpret_cast<sockaddr*>(&global), 28, 64, 0), FNS_EADDRNOTAVAIL);
    EXPECT_EQ(fnsIfRemoveAddress("devaddr", AsAddress(same), sizeof(same), 16, 0), 0);
    EXPECT_EQ(Text(r->ndp_addresses[1]), "fe80::5");
    EXPECT_EQ(r->ndp_addresses[2].na_flags, 0);
    // Duplicate detection ends on lwIP's timers: the address is no longer tentative.
    EXPECT_TRUE(keltest::waitFor([&] {
        t_clock();
        return r->ndp_addresses[1].na_flags == FNS_ADDR_IPV6;
    }));
}

TEST(KitMasks, PrefixLengthsAndMasksBothWays) {
    struct Case {
        int family;
        int prefix;
        std::vector<uint8_t> mask;
    };
    const Case cases[] = {
        {FNS_AF_INET, 0, {0, 0, 0, 0}},
        {FNS_AF_INET, 24, {255, 255, 255, 0}},
        {FNS_AF_INET, 21, {255, 255, 248, 0}},
        {FNS_AF_INET, 32, {255, 255, 255, 255}},
        {FNS_AF_INET6, 65, {255, 255, 255, 255, 255, 255, 255, 255, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {FNS_AF_INET6, 128, std::vector<uint8_t>(16, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        uint8_t mask[16];
        std::memset(mask, 0xEE, sizeof(mask));
        int err = -1;
        fnsIpMaskFromPrefixLen(c.family, mask, 16, c.prefix, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(std::vector<uint8_t>(mask, mask + c.mask.size()), c.mask);
        EXPECT_EQ(fnsIpMaskToPrefixLen(c.family, c.mask.data(), &err), c.prefix);
        EXPECT_EQ(err, 0);
    }
    uint8_t mask[16];
    int err = 0;
    fnsIpMaskFromPrefixLen(FNS_AF_INET, mask, 16, 33, &err);
    EXPECT_EQ(err, FNS_EINVAL);
    fnsIpMaskFromPrefixLen(FNS_AF_INET6, mask, 8, 64, &err);
    EXPECT_EQ(err, FNS_EINVAL) << "no room";
    const uint8_t holes[4] = {255, 0, 255, 0};
    EXPECT_EQ(fnsIpMaskToPrefixLen(FNS_AF_INET, holes, &err), -1);
    EXPECT_EQ(err, FNS_EINVAL);
    EXPECT_EQ(fnsIpMaskToPrefixLen(7, holes, &err), -1);
}

TEST_F(KitDeviceTest, EventsArriveFromTheClockOncePerChange) {
    Make("devev", "192.0.2.31", "192.0.2.32");
    gEvents.clear();
    t_clock();
    EXPECT_EQ(gEvents, std::vector<int>({FNS_IF_EVENT_UP}));
    fnsNetDevIsDown(device_);
    fnsNetDevIsDown(device_);
    t_clock();
    fnsNetDevIsUp(device_);
    t_clock();
    t_clock();
    EXPECT_EQ(gEvents, std::vector<int>({FNS_IF_EVENT_UP, FNS_IF_EVENT_DOWN, FNS_IF_EVENT_UP}));

    // A handler's exception leaves t_clock with the lock released.
    ASSERT_EQ(fnsIfBringUp("devev", FNS_IF_NO_AUTOCONF, ThrowingEvent, nullptr), 0);
    fnsNetDevIsDown(device_);
    EXPECT_THROW(t_clock(), std::runtime_error);
    EXPECT_FALSE(fusionkit::HoldsKitLock());
    fnsNetDevIsUp(device_);
    // Bringing the interface down ends its events.
    gEvents.clear();
    ASSERT_EQ(fnsIfBringDown("devev", 0), 0);
    EXPECT_NO_THROW(t_clock());
    EXPECT_TRUE(gEvents.empty());
}

TEST_F(KitDeviceTest, CallbackExceptionsAndMulticastReachTheDevice) {
    Make("devctl", "192.0.2.41", "192.0.2.42");
    int err = 0;
    const int s = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &err);
    ip_mreq join{};
    inet_pton(AF_INET, "239.1.2.3", &join.imr_multiaddr);
    inet_pton(AF_INET, "192.0.2.41", &join.imr_interface);
    recorder_.controls.clear();
    ASSERT_EQ(fnsSetSockOpt(s, FNS_SOL_IP, FNS_IP_ADD_MEMBERSHIP, &join, sizeof(join), &err), 0) << err;
    ASSERT_EQ(fnsSetSockOpt(s, FNS_SOL_IP, FNS_IP_DROP_MEMBERSHIP, &join, sizeof(join), &err), 0) << err;
    const std::vector<uint8_t> group{0x01, 0x00, 0x5E, 0x01, 0x02, 0x03};
    ASSERT_GE(recorder_.controls.size(), 2u);
    EXPECT_EQ(recorder_.controls[0], std::make_pair(int{FNS_NETDEV_ADD_MULTICAST}, group));
    EXPECT_EQ(recorder_.controls.back(), std::make_pair(int{FNS_NETDEV_DELETE_MULTICAST}, group));
    fnsClose(s, &err);

    ASSERT_EQ(fnsIfBringDown("devctl", 0), 0);
    recorder_.throwOnOpen = true;
    EXPECT_EQ(fnsIfBringUp("devctl", 0, nullptr, nullptr), 5);
}

TEST_F(KitDeviceTest, VlanFramesCarryTheTagAndTaggedFramesReachTheVlan) {
    Make("devvl", "192.0.2.51", "192.0.2.52");
    EXPECT_EQ(fnsIfJoin802_1Q_VLAN("devvl.5", 5, 3, 0, "nosuchif"), 6);
    EXPECT_EQ(fnsIfJoin802_1Q_VLAN("devvl", 5, 3, 0, "devvl"), FNS_ENOMEM) << "the name exists";
    EXPECT_EQ(fnsIfJoin802_1Q_VLAN("devvl.x", 4095, 3, 0, "devvl"), FNS_EINVAL);
    ASSERT_EQ(fnsIfJoin802_1Q_VLAN("devvl.5", 5, 3, 0, "devvl"), 0);
    EXPECT_EQ(fnsIfJoin802_1Q_VLAN("devvl.5b", 5, 1, 0, "devvl"), FNS_EADDRINUSE) << "id 5 is taken";
    ASSERT_EQ(fnsIfBringUp("devvl.5", FNS_IF_NO_AUTOCONF, nullptr, nullptr), 0);
    EXPECT_EQ(ll_dev_2_ndp("devvl.5")->ndp_state, FNS_IF_STATE_UP) << "the parent's link";
    sockaddr_in address = KitIpv4(0, "198.18.5.1");
    ASSERT_EQ(fnsIfAddAddress("devvl.5", AsAddress(address), sizeof(address), 24, FNS_IF_ADDR_NO_DAD, 0), 0);
    uint32_t peer = fnsInetAddr("198.18.5.2");
    ASSERT_EQ(fnsArpCacheAddPermanent("devvl.5", kPeerMac, FNS_AF_INET, &peer, 4), 0);
    recorder_.CompleteAll(device_);
    recorder_.frames.clear();  // the VLAN's gratuitous ARP

    int err = 0;
    ASSERT_EQ(SendUdp("198.18.5.2", 20, &err), 20) << err;
    ASSERT_EQ(recorder_.frames.size(), 1u);
    const std::vector<uint8_t>& frame = recorder_.frames[0];
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 12, frame.begin() + 16),
              std::vector<uint8_t>({0x81, 0x00, 0x60, 0x05}))
        << "priority 3, id 5";
    EXPECT_EQ(recorder_.outstanding[0]->pkt_device, device_) << "sent through the parent's device";

    ASSERT_EQ(Receive(device_, EchoRequest("198.18.5.2", "198.18.5.1", 5)), 0);
    ASSERT_EQ(recorder_.frames.size(), 2u) << "the VLAN answers";
    EXPECT_EQ(recorder_.frames[1][13], 0x00);
    EXPECT_EQ(recorder_.frames[1][15], 0x05);
    ASSERT_EQ(Receive(device_, EchoRequest("198.18.5.2", "198.18.5.1", 6)), 0);
    EXPECT_EQ(recorder_.frames.size(), 2u) << "no interface has VLAN 6";
    ASSERT_EQ(Receive(device_, EchoRequest("192.0.2.52", "192.0.2.51", 0)), 0);
    ASSERT_EQ(recorder_.frames.size(), 3u) << "priority-tagged (id 0): for the untagged interface";
    EXPECT_EQ(recorder_.frames[2][12] << 8 | recorder_.frames[2][13], 0x0800) << "answered untagged";
    fnsIfBringDown("devvl.5", 0);
}

TEST_F(KitDeviceTest, AnInterfaceOnItsOwnVlanTagsAndTakesOnlyItsTag) {
    Make("devself", "198.18.7.1", "198.18.7.2");
    EXPECT_EQ(fnsIfJoin802_1Q_VLAN("nosuchif", 7, 2, 0, nullptr), 6);
    ASSERT_EQ(fnsIfJoin802_1Q_VLAN("devself", 7, 2, 0, nullptr), 0);
    int err = 0;
    ASSERT_EQ(SendUdp("198.18.7.2", 4, &err), 4) << err;
    ASSERT_EQ(recorder_.frames.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(recorder_.frames[0].begin() + 12, recorder_.frames[0].begin() + 16),
              std::vector<uint8_t>({0x81, 0x00, 0x40, 0x07}));
    ASSERT_EQ(Receive(device_, EchoRequest("198.18.7.2", "198.18.7.1")), 0);
    EXPECT_EQ(recorder_.frames.size(), 1u) << "untagged: not for this interface";
    ASSERT_EQ(Receive(device_, EchoRequest("198.18.7.2", "198.18.7.1", 7)), 0);
    EXPECT_EQ(recorder_.frames.size(), 2u) << "tagged 7: answered";
}

TEST_F(KitDeviceTest, StaticRoutesAndTheRoutingTable) {
    Make("devrt", "192.0.2.61", "192.0.2.62");
    sockaddr_in any = KitIpv4(0, "0.0.0.0");
    sockaddr_in gateway = KitIpv4(0, "192.0.2.62");
    sockaddr_in net = KitIpv4(0, "203.0.113.0");
    sockaddr_in netGateway = KitIpv4(0, "192.0.2.63");
    ASSERT_EQ(fnsIpInstallStaticRoute("devrt", AsAddress(any), 16, 0, AsAddress(gateway), 16, 7, 0, 0), 0);
    ASSERT_EQ(fnsIpInstallStaticRoute("devrt", AsAddress(net), 16, 24, AsAddress(netGateway), 16, 2, 0, 0), 0);
    EXPECT_EQ(fnsIpInstallStaticRoute("devrt", AsAddress(any), 16, 0, AsAddress(gateway), 16, 9, 0, 0), 17);
    EXPECT_EQ(fnsIpInstallStaticRoute("nosuchif", AsAddress(any), 16, 0, AsAddress(gateway), 16, 1, 0, 0), 6);

    fns_route_table table{};
    ASSERT_EQ(fnsIpGetRoutingTable(&table), 0);
    ASSERT_GE(table.rt_count, 3);
    std::vector<fns_route_entry> entries(static_cast<size_t>(table.rt_count));
    table.rt_entries = entries.data();
    ASSERT_EQ(fnsIpGetRoutingTable(&table), 0);
    int found = 0;
    for (int i = 0; i < table.rt_count; ++i) {
        const fns_route_entry& e = entries[static_cast<size_t>(i)];
        if (std::strcmp(e.rt_interface, "devrt") != 0) continue;
        const std::string destination = fnsInetNtoa(e.rt_destination.in4.sin_addr.s_addr);
        const std::string via = fnsInetNtoa(e.rt_gateway.in4.sin_addr.s_addr);
        if (e.rt_kind == FNS_ROUTE_STATIC && destination == "0.0.0.0") {
            EXPECT_EQ(via, "192.0.2.62");
            EXPECT_EQ(e.rt_metric, 7);
            EXPECT_EQ(e.rt_prefix_length, 0);
            ++found;
        } else if (e.rt_kind == FNS_ROUTE_STATIC) {
            EXPECT_EQ(destination, "203.0.113.0");
            EXPECT_EQ(via, "192.0.2.63");
            EXPECT_EQ(e.rt_prefix_length, 24);
            ++found;
        } else {
            EXPECT_EQ(e.rt_kind, FNS_ROUTE_INTERFACE);
            EXPECT_EQ(destination, "192.0.2.0");
            EXPECT_EQ(e.rt_prefix_length, 24);
            ++found;
        }
    }
    EXPECT_EQ(found, 3);
    fnsIpFreeRoutingTable(&table);

    // Off-subnet traffic: the more specific route first, else the default.
    uint32_t hop = fnsInetAddr("192.0.2.63");
    ASSERT_EQ(fnsArpCacheAddPermanent("devrt", kDeviceMac, FNS_AF_INET, &hop, 4), 0);
    int err = 0;
    ASSERT_EQ(SendUdp("203.0.113.9", 8, &err), 8) << err;
    ASSERT_EQ(SendUdp("198.51.100.9", 8, &err), 8) << err;
    ASSERT_EQ(recorder_.frames.size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(recorder_.frames[0].begin(), recorder_.frames[0].begin() + 6),
              std::vector<uint8_t>(kDeviceMac, kDeviceMac + 6));
    EXPECT_EQ(std::vector<uint8_t>(recorder_.frames[1].begin(), recorder_.frames[1].begin() + 6),
              std::vector<uint8_t>(kPeerMac, kPeerMac + 6));

    sockaddr_in peer = KitIpv4(0, "198.51.100.9");
    sockaddr_in6 source{};
    int length = sizeof(source);
    ASSERT_EQ(fnsDnsRslvSelectSource(AsAddress(peer), reinterpret_cast<sockaddr*>(&source), &length), 0);
    EXPECT_EQ(length, 16);
    EXPECT_STREQ(fnsInetNtoa(reinterpret_cast<sockaddr_in*>(&source)->sin_addr.s_addr), "192.0.2.61");

    ASSERT_EQ(fnsIfDeleteRouters("devrt", 0), 0);
    EXPECT_EQ(SendUdp("198.51.100.9", 8, &err), -1) << "no default route any more";
    EXPECT_EQ(fnsIpRemoveStaticRoute("devrt", AsAddress(any), 16, 0, AsAddress(gateway), 16, 0, 0),
              FNS_EADDRNOTAVAIL);
    EXPECT_EQ(fnsIpRemoveStaticRoute("devrt", AsAddress(net), 16, 24, AsAddress(netGateway), 16, 0, 0), 0);

    // A full table refuses with 28 (no space).
    std::vector<sockaddr_in> added;
    int result = 0;
    for (int i = 1; i < 1000 && result == 0; ++i) {
        sockaddr_in host = KitIpv4(0, ("203.0." + std::to_string(i / 250) + "." + std::to_string(i % 250)).c_str());
        result = fnsIpInstallStaticRoute("devrt", AsAddress(host), 16, 32, AsAddress(netGateway), 16, 1, 0, 0);
        if (result == 0) added.push_back(host);
    }
    EXPECT_EQ(result, FNS_ENOSPC);
    EXPECT_FALSE(added.empty());
    for (const sockaddr_in& host : added) {
        EXPECT_EQ(fnsIpRemoveStaticRoute("devrt", AsAddress(host), 16, 32, AsAddress(netGateway), 16, 0, 0), 0);
    }
}

TEST_F(KitDeviceTest, Ipv6DefaultRouteAsksForTheGateway) {
    Make("devrt6", "192.0.2.81", "192.0.2.82");
    sockaddr_in6 own = KitIpv6("2001:db8:6::1");
    ASSERT_EQ(fnsIfAddAddress("devrt6", reinterpret_cast<sockaddr*>(&own), 28, 64, FNS_IF_ADDR_NO_DAD, 0), 0);
    sockaddr_in6 any = KitIpv6("::");
    sockaddr_in6 gateway = KitIpv6("fe80::99");
    ASSERT_EQ(fnsIpInstallStaticRoute("devrt6", reinterpret_cast<sockaddr*>(&any), 28, 0,
                                      reinterpret_cast<sockaddr*>(&gateway), 28, 1, 0, 0),
              0);
    sockaddr_in6 peer = KitIpv6("2001:db8:99::5");
    sockaddr_in6 source{};
    int length = sizeof(source);
    ASSERT_EQ(fnsDnsRslvSelectSource(reinterpret_cast<sockaddr*>(&peer), reinterpret_cast<sockaddr*>(&source), &length),
              0);
    EXPECT_EQ(length, 28);
    EXPECT_EQ(std::memcmp(&source.sin6_addr, &own.sin6_addr, 16), 0);

    // Neighbours are asked from the link-local address, once it is no longer tentative.
    const fns_netdev* r = ll_dev_2_ndp("devrt6");
    ASSERT_TRUE(keltest::waitFor([&] {
        t_clock();
        return r->ndp_addresses[1].na_flags == (FNS_ADDR_IPV6 | FNS_ADDR_LINK_LOCAL);
    }));
    int err = 0;
    const int s = fnsSocket(FNS_AF_INET6, FNS_SOCK_DGRAM, 0, &err);
    peer.sin6_port = htons(9);
    ASSERT_EQ(fnsSendTo(s, "v6", 2, 0, reinterpret_cast<sockaddr*>(&peer), sizeof(peer), &err), 2) << err;
    // A neighbour solicitation for the gateway goes out first.
    bool solicited = false;
    for (const std::vector<uint8_t>& f : recorder_.frames) {
        solicited = solicited || (f.size() >= 14u + 40 + 24 && (f[12] << 8 | f[13]) == 0x86DD && f[14 + 6] == 58 &&
                                  f[14 + 40] == 135 && std::memcmp(&f[14 + 40 + 8], &gateway.sin6_addr, 16) == 0);
    }
    EXPECT_TRUE(solicited);

    ASSERT_EQ(fnsIfDeleteRouters("devrt6", 0), 0);
    EXPECT_EQ(fnsSendTo(s, "v6", 2, 0, reinterpret_cast<sockaddr*>(&peer), sizeof(peer), &err), -1);
    EXPECT_EQ(fnsDnsRslvSelectSource(reinterpret_cast<sockaddr*>(&peer), reinterpret_cast<sockaddr*>(&source), &length),
              FNS_ENETUNREACH);
    fnsClose(s, &err);
}

}  // namespace

namespace kittest {
namespace {

int Join(int s, uint32_t group, bool join = true) {
    ip_mreq m{};
    m.imr_multiaddr.s_addr = htonl(group);
    inet_pton(AF_INET, "192.0.2.71", &m.imr_interface);
    int err = 0;
    const int option = join ? FNS_IP_ADD_MEMBERSHIP : FNS_IP_DROP_MEMBERSHIP;
    return fnsSetSockOpt(s, FNS_SOL_IP, option, &m, sizeof m, &err) == 0 ? 0 : err;
}

}  // namespace

// A socket holds at most 20 group memberships (Linux's default
// igmp_max_memberships; ENOBUFS beyond), so that the sockets of one
// program cannot take the kit's shared table of them: 60 sockets' 1,200
// memberships leave room for another socket's.
TEST_F(KitDeviceTest, ASocketsGroupMembershipsAreBoundedAsOnLinux) {
    Make("devmb", "192.0.2.71", "192.0.2.72");
    constexpr uint32_t kGroups = 0xEF030000u;
    int err = 0;
    std::vector<int> sockets;
    for (int i = 0; i < 60; ++i) {
        sockets.push_back(fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &err));
        ASSERT_GT(sockets.back(), 0) << err;
        for (uint32_t g = 0; g < 20; ++g) ASSERT_EQ(Join(sockets.back(), kGroups + 20 * i + g), 0) << i << " " << g;
    }
    const int first = sockets.front();
    EXPECT_EQ(Join(first, kGroups + 5000), FNS_ENOBUFS) << "a 21st membership";
    EXPECT_EQ(Join(first, kGroups + 5000, false), FNS_EADDRNOTAVAIL) << "leaving a group not joined";
    EXPECT_EQ(Join(first, kGroups + 5000), FNS_ENOBUFS) << "a failed leave freed nothing";
    EXPECT_EQ(Join(first, kGroups, false), 0);
    EXPECT_EQ(Join(first, kGroups + 5000), 0) << "the room a leave freed";
    const int other = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &err);
    EXPECT_EQ(Join(other, kGroups + 6000), 0) << "another socket's first membership";
    // A closed socket's memberships are gone with it; its number's next
    // socket starts with none.
    fnsClose(first, &err);
    const int again = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &err);
    for (uint32_t g = 0; g < 20; ++g) EXPECT_EQ(Join(again, kGroups + 7000 + g), 0) << g;
    sockets.front() = again;
    sockets.push_back(other);
    for (int s : sockets) fnsClose(s, &err);
    ASSERT_EQ(fnsIfBringDown("devmb", 0), 0);
}

}  // namespace kittest
