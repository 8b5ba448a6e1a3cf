// Transmits through the kit device's callback, as the kit makes them, on
// ENET1 wired to the TAP: direct writes, runs held back by the disabled
// flag and written in one request, the statistics they leave, and write
// requests the board refuses.
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hwmanager/ae/proxy/tAeRequestRecords.h"
#include "ipstack/ip/tNetIfFusion.h"
#include "kelvornStatus.h"
#include "simulation/fusionkit/fusionkit.h"
#include "simulation/kerneldriver/ae/AeSystem.h"
#include "tests/ipstack/ip/netif/NetIfTapFixture.h"

namespace nKELVRNIPSTACK_23_8 {
namespace {

using namespace netiftest;
using tBytes = std::vector<uint8_t>;

constexpr uint16_t kEtherType = 0x88B5;

// Frames of kEtherType that arrive on an interface (none it sends itself).
class tWireTap {
public:
    explicit tWireTap(const char* interfaceName)
        : m_socket(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(kEtherType))) {
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(kEtherType);
        at.sll_ifindex = int(if_nametoindex(interfaceName));
        EXPECT_EQ(::bind(m_socket, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << std::strerror(errno);
        // Room for a whole transmit queue leaving at once: a full socket
        // would drop frames of the burst, the one a test waits for too.
        const int room = 8 << 20;
        if (::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
            ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    }
    ~tWireTap() { ::close(m_socket); }
    tWireTap(const tWireTap&) = delete;
    tWireTap& operator=(const tWireTap&) = delete;

    // What arrives within `milliseconds`, at most `count` frames.
    std::vector<tBytes> Take(size_t count, int milliseconds) {
        std::vector<tBytes> frames;
        tBytes buffer(2048);
        for (int waited = 0; frames.size() < count && waited <= milliseconds; waited += 10) {
            for (;;) {
                sockaddr_ll from{};
                socklen_t length = sizeof from;
                const ssize_t n =
                    ::recvfrom(m_socket, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (n < 0) break;
                if (from.sll_pkttype != PACKET_OUTGOING) frames.emplace_back(buffer.begin(), buffer.begin() + n);
            }
            if (frames.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return frames;
    }

private:
    int m_socket;
};

// A kit packet over a broadcast frame of 60 bytes whose payload is
// `marker` repeated; split, its header is the head part and its payload
// one fragment.
struct tKitFrame {
    tBytes bytes;
    fns_packet packet{};
    fns_packet_frag fragment{};

    tKitFrame(const tMacBytes& source, uint8_t marker, bool split, fns_netdev* device) : bytes(60, marker) {
        std::memset(bytes.data(), 0xFF, 6);
        std::memcpy(bytes.data() + 6, source.data(), 6);
        bytes[12] = uint8_t(kEtherType >> 8);
        bytes[13] = uint8_t(kEtherType);
        packet.pkt_head = packet.pkt_data_start = bytes.data();
        packet.pkt_device = device;
        if (split) {
            packet.pkt_head_length = 14;
            fragment = {bytes.data() + 14, uint32_t(bytes.size() - 14)};
            packet.pkt_frags = &fragment;
            packet.pkt_frag_count = 1;
        } else {
            packet.pkt_data_end = bytes.data() + bytes.size();
        }
    }
};

std::vector<int> Markers(const std::vector<tBytes>& frames) {
    std::vector<int> markers;
    for (const tBytes& frame : frames) markers.push_back(frame.size() > 14 ? frame[14] : -1);
    return markers;
}

// A port started but not brought up in the kit: the kit sends nothing of
// its own, every transmit is the test's.
class NetIfTransmitTest : public NetIfTapTest {
protected:
    tNetIfFusion& Started(const std::string& name) {
        m_netIf = std::make_unique<tNetIfFusion>(Settings(), Vlan(name, false));
        m_netIf->Start();
        return *m_netIf;
    }
    // Frames `first` to `last` through the transmit callback; frame 8 is
    // made of a head part and a fragment.
    void Transmit(int first, int last) {
        for (int marker = first; marker <= last; ++marker) EXPECT_EQ(TransmitOne(marker), 0) << marker;
    }
    // The callback's answer for frame `marker`.
    int TransmitOne(int marker) {
        m_frames.push_back(
            std::make_unique<tKitFrame>(m_netIf->Mac(), uint8_t(marker), marker == 8, m_netIf->KitDevice()));
        return tNetIfFusion::OnTransmit(&m_frames.back()->packet);
    }
    const tBytes& FrameOf(int marker) const { return m_frames.at(size_t(marker - 1))->bytes; }
    void Disabled(bool on) { m_netIf->SetProperty(0x515, std::string(1, on ? '\1' : '\0')); }

    std::vector<std::unique_ptr<tKitFrame>> m_frames;
};

TEST_F(NetIfTransmitTest, TenTransmitsOverFourWriteRequestsAverageTwoAndAHalf) {
    tNetIfFusion& netIf = Started("kn20");
    tWireTap wire(kTap);
    // Two written at once, one request each.
    Transmit(1, 2);
    std::vector<tBytes> seen = wire.Take(2, 3000);
    EXPECT_EQ(Markers(seen), (std::vector<int>{1, 2}));
    // Two runs of four held back while disabled, each written in one request
    // when the flag clears.
    for (int first : {3, 7}) {
        Disabled(true);
        Transmit(first, first + 3);
        EXPECT_TRUE(wire.Take(1, 300).empty()) << first;
        Disabled(false);
        const std::vector<tBytes> run = wire.Take(4, 3000);
        EXPECT_EQ(Markers(run), (std::vector<int>{first, first + 1, first + 2, first + 3}));
        seen.insert(seen.end(), run.begin(), run.end());
    }
    ASSERT_EQ(seen.size(), 10u);
    // Whole frames on the wire, the one made of a head part and a fragment too.
    for (int marker = 1; marker <= 10; ++marker) EXPECT_EQ(seen[size_t(marker - 1)], FrameOf(marker)) << marker;
    EXPECT_TRUE(wire.Take(1, 300).empty());

    const std::string statistics = netIf.GetProperty(0x506);
    EXPECT_EQ(statistics.rfind("Avg Tx: 2.5; Avg Rx: ", 0), 0u) << statistics;
    EXPECT_TRUE(statistics.ends_with("; Max TxQ: 4")) << statistics;
}

TEST_F(NetIfTransmitTest, QueuedRunWithDroppedPacketsIsWrittenOnce) {
    tNetIfFusion& netIf = Started("kn24");
    tWireTap wire(kTap);
    const uint32_t interval = 2, burst = 1;
    netIf.SetProperty(0x518, std::string(reinterpret_cast<const char*>(&interval), 4));
    netIf.SetProperty(0x519, std::string(reinterpret_cast<const char*>(&burst), 4));
    Disabled(true);
    Transmit(1, 4);
    Disabled(false);
    // Every second packet dropped; the rest written once, none left queued
    // for the port thread to send again.
    EXPECT_EQ(Markers(wire.Take(2, 3000)), (std::vector<int>{1, 3}));
    EXPECT_TRUE(wire.Take(1, 500).empty());
}

// The board answers the next write request with `code` (0: no fault).
void FailNextWrite(int32_t code) {
    kelsim::ae::tAeFaultSetup faults;
    faults.clear = true;
    if (code != 0) {
        faults.errorCode = code;
        faults.errorCount = 1;
        faults.errorRequest = kelvrnhm_ae_1_0::requests::kWriteDescriptors;
    }
    kelsim::cSimSystem system(e2etest::SimulatedBusFixture::Root());
    std::string error;
    ASSERT_TRUE(kelsim::ae::SetAeFaults(system, e2etest::kEthernetBoard, faults, error)) << error;
}

TEST_F(NetIfTransmitTest, PartialWriteCountsAsWrittenOtherWriteFailuresRefuseThePacket) {
    Started("kn27");
    tWireTap wire(kTap);
    struct Case {
        int32_t code;
        int result;
    };
    int marker = 0;
    for (const Case c : {Case{kelvornErrEnetWritePartial, 0}, Case{kelvornErrBadArgument, 5}}) {
        FailNextWrite(c.code);
        EXPECT_EQ(TransmitOne(++marker), c.result) << c.code;
    }
    FailNextWrite(0);
    // Nothing was left queued: the next one goes out alone, at once.
    EXPECT_EQ(TransmitOne(++marker), 0);
    EXPECT_EQ(Markers(wire.Take(2, 1000)), (std::vector<int>{marker}));
}

// A queue that cannot leave (the port disabled) holds up to its limit; each
// packet beyond is refused, so the kit frees it, and counted. The queue
// leaves whole once the port is enabled and takes packets again.
TEST_F(NetIfTransmitTest, AFullTransmitQueueRefusesAndCountsThePacketsBeyondItsLimit) {
    tNetIfFusion& netIf = Started("kn29");
    tWireTap wire(kTap);
    constexpr size_t kBeyond = 3;
    constexpr int kQueued = 200, kLast = 7;
    Disabled(true);
    std::vector<int> answers;
    for (size_t i = 0; i < tNetIfFusion::kTxQueueLimit + kBeyond; ++i) answers.push_back(TransmitOne(kQueued));
    std::vector<int> expected(tNetIfFusion::kTxQueueLimit, 0);
    expected.resize(expected.size() + kBeyond, 5);
    EXPECT_EQ(answers, expected);
    Disabled(false);
    EXPECT_TRUE(netIf.GetProperty(0x506).ends_with("; Max TxQ: " + std::to_string(tNetIfFusion::kTxQueueLimit) +
                                                    "; TxQ drops: " + std::to_string(kBeyond)))
        << netIf.GetProperty(0x506);
    EXPECT_EQ(TransmitOne(kLast), 0);
    // The queued ones went first, the last one once.
    const std::vector<int> markers = Markers(wire.Take(tNetIfFusion::kTxQueueLimit + 1, 3000));
    ASSERT_FALSE(markers.empty());
    EXPECT_EQ(markers.back(), kLast);
    EXPECT_EQ(std::count(markers.begin(), markers.end(), kQueued), ptrdiff_t(markers.size() - 1));
}

}  // namespace
}  // namespace nKELVRNIPSTACK_23_8
