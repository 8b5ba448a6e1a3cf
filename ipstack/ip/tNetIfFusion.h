#pragma once
// The kit network device of a port: frames between the port's objects and
// the TCP/IP kit in batches, transmit direct or queued, the kit's control
// codes, interface properties, statistics and fault injection.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipstack/ip/tNetIf.h"
#include "ipstack/shared/tIpStackConfig.h"

struct fns_netdev;
struct fns_packet;

namespace nKELVRNIPSTACK_23_8 {

using nKELVRNIPSTACK_LIB_23_8::tIpStackConfig;

// Receive descriptor of the port's ReadFrames (40 bytes).
struct tRxDescriptor {
    uint64_t buffer = 0;
    int32_t length = 0;
    int32_t flags = 0;
    uint8_t reserved[24] = {};
};
static_assert(sizeof(tRxDescriptor) == 40);

// Transmit descriptor of the port's WriteFrames (32 bytes).
struct tTxDescriptor {
    uint64_t data = 0;
    int32_t length = 0;
    uint16_t zero = 0;
    uint8_t reserved[18] = {};
};
static_assert(sizeof(tTxDescriptor) == 32);

// Drops every interval-th item and the burst - 1 after it; off unless both
// are non-zero.
struct tFaultInjection {
    std::atomic<uint32_t> interval{0};
    std::atomic<uint32_t> burst{0};
    uint64_t counter = 0;
    uint32_t dropCount = 0;
    bool dropping = false;

    // Counts the item; true when it is dropped.
    bool Drop();
};

// Answers the kit interface properties 0x500, 0x501, 0x508-0x509, 0x50B-0x510
// of the named kit interface; false for any other id.
bool GetKitInterfaceProperty(const char* kitName, uint32_t propertyId, std::string& value);

class tNetIfFusion : public tNetIf {
public:
    // Packets the transmit queue holds at most, as Linux's default
    // txqueuelen: beyond it a packet is refused (the kit frees it) and
    // counted in the statistics text.
    static constexpr size_t kTxQueueLimit = 1000;

    // Builds the port part, registers the kit device and joins the VLAN when
    // the record is tagged. Throws kelerr::Exception.
    tNetIfFusion(const tNetIfSettings& settings, const tIpStackConfig::Vlan& vlan);
    ~tNetIfFusion() override;

    void BringUp() override;
    void BringDown() override;
    std::string GetProperty(uint32_t propertyId) override;
    void SetProperty(uint32_t propertyId, const std::string& value) override;
    std::unique_ptr<iIPsec> CreateIPsec() override;

    void Receive() override;
    void LinkChanged(bool up) override;
    void Poll() override;

    fns_netdev* KitDevice() const { return m_device; }

    // The kit device's callbacks: 0 done, 5 refused or failed; they find
    // their interface through the device's first user word.
    static int OnOpen(fns_netdev* device);
    static int OnClose(fns_netdev* device);
    static int OnTransmit(fns_packet* packet);
    static int OnControl(fns_netdev* device, int code, void* argument);
    // The statistics text of 0x506.
    std::string StatisticsText() const;

private:
    void ReceiveBatch();
    int Transmit(fns_packet* packet);
    // Writes up to `count` packets; `count` comes back as written.
    void WriteFrames(fns_packet* const* packets, uint32_t& count);
    void FlushTransmitQueue();
    int Control(int code, const void* argument);
    int SetLinkAddress();

    fns_netdev* m_device = nullptr;
    tIpStackConfig::Vlan m_vlan;
    std::vector<tRxDescriptor> m_batch;
    std::vector<tRxDescriptor> m_spares;

    std::atomic<uint64_t> m_txPackets{0};
    std::atomic<uint64_t> m_writeRequests{0};
    std::atomic<uint64_t> m_readRequests{0};
    std::atomic<uint64_t> m_framesRead{0};
    std::atomic<uint64_t> m_maxTxQueue{0};
    std::atomic<uint64_t> m_txQueueDrops{0};
    std::atomic<double> m_interruptsPerSecond{0.0};
    int64_t m_lastPollNs = 0;
    uint64_t m_lastInterruptCount = 0;

    std::atomic<bool> m_transmitHeld{false};
    std::mutex m_txMutex;
    std::deque<fns_packet*> m_txQueue;
    std::vector<std::unique_ptr<uint8_t[]>> m_copyBuffers;
    std::vector<tTxDescriptor> m_txDescriptors;

    bool m_hidden = false;
    std::atomic<bool> m_disabled{false};
    tFaultInjection m_rxFault;
    tFaultInjection m_txFault;
};

}  // namespace nKELVRNIPSTACK_23_8
