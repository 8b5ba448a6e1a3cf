#pragma once
// An interface bound to an Ethernet port: finds and opens the port's
// device, chooses the MAC, opens the receive and transmit objects with their
// stream buffers, keeps the receive filter and runs the port thread, which
// receives on every turn and checks the link every 500 ms.
#include <pthread.h>
#include <thread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ipstack/ip/ReceiveFilter.h"
#include "ipstack/ip/iNetIf.h"
#include "ipstack/ip/tNetIfSettings.h"

namespace kelvrnhm_ae_1_0 {
class iInterfaceProxy_ae;
}

namespace nKELVRNIPSTACK_23_8 {

// Handle of the port itself in property requests.
inline constexpr uint32_t kPortHandle = 0xFFFFFFFF;

class tNetIf : public iNetIf {
public:
    // Opens and configures everything; throws kelerr::Exception (the lookup's,
    // a device request's, -13004 for an MTU the port cannot carry).
    explicit tNetIf(const tNetIfSettings& settings);
    // Closes the objects; the owner stops the interface first.
    ~tNetIf() override;
    tNetIf(const tNetIf&) = delete;
    tNetIf& operator=(const tNetIf&) = delete;

    void Start() override;
    void Stop() override;
    // 0x500, 0x501, 0x507, 0x50A, 0x512, 0x513; empty for any other id.
    std::string GetProperty(uint32_t propertyId) override;
    // 0x507 and 0x514; any other id throws -13001.
    void SetProperty(uint32_t propertyId, const std::string& value) override;
    std::unique_ptr<iIPsec> CreateIPsec() override { return nullptr; }
    iIPsec* GetIPsec() override { return m_ipsec.get(); }

    // One receive turn of the port thread.
    virtual void Receive() = 0;
    virtual void LinkChanged(bool up) = 0;
    // Every 500 ms from the port thread.
    virtual void Poll() {}

    // Multicast join (0) or leave (1), then the filter is written again.
    void UpdateMulticastFilter(const tMacBytes& group, uint32_t operation);

    const tMacBytes& Mac() const { return m_mac; }
    uint32_t Mtu() const { return m_mtu; }

protected:
    uint32_t GetPortProperty(uint32_t handle, uint32_t propertyId);
    void SetPortProperty(uint32_t handle, uint32_t propertyId, const uint8_t (&value)[16]);
    void CheckLink();
    // Builds, compiles and writes the filter of the MAC and the groups.
    void ApplyReceiveFilter();
    bool StopRequested() const { return m_stop.load(); }
    // Whether the calling thread is this interface's port thread.
    bool OnPortThread() const;

    tNetIfSettings m_settings;
    std::unique_ptr<kelvrnhm_ae_1_0::iInterfaceProxy_ae> m_proxy;
    uint32_t m_port = 0;
    std::optional<pthread_t> m_portThread;
    std::atomic<bool> m_stop{true};
    bool m_linkUp = false;
    uint32_t m_maxPayload = 0;
    uint32_t m_rxHandle = kPortHandle;
    uint32_t m_txHandle = kPortHandle;
    std::vector<uint8_t> m_rxStreamBuffer;
    std::vector<uint8_t> m_txStreamBuffer;
    tMacBytes m_mac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::mutex m_filterMutex;
    tMulticastSet m_multicast;
    uint32_t m_mtu = 0;
    std::unique_ptr<iIPsec> m_ipsec;
    std::atomic<int32_t> m_faultMode{0};

private:
    void Open();
    void Close() noexcept;
    void PortThreadMain();
    void PortThreadLoop();
};

}  // namespace nKELVRNIPSTACK_23_8
