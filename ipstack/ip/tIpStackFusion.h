#pragma once
// The stack over the TCP/IP kit: every socket-like operation translates the
// public numbering into the kit's, calls the kit through nFusion once (the
// high-level calls loop) and reports a kit failure in the caller's status.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "ipstack/ip/tIpStack.h"
#include "ipstack/ip/tNetIfSettings.h"

namespace boost {
class thread;
}

namespace nKELVRNIPSTACK_23_8 {

// How Initialize makes its interfaces: the port interface of a settings
// record and a VLAN, and a tagged VLAN stacked on an untagged base.
struct tNetIfCreators {
    std::function<std::unique_ptr<iNetIf>(const tNetIfSettings&, const tIpStackConfig::Vlan&)> port;
    std::function<std::unique_ptr<iNetIf>(const std::string& busInterfaceName, const std::string& untaggedBaseName,
                                          const tIpStackConfig::Vlan&)>
        vlan;
};

class tIpStackFusion : public tIpStack {
public:
    // Without creators Initialize refuses (-13000) a configuration that
    // needs an interface; CreateIpStack gives the kit's port interfaces.
    tIpStackFusion();
    explicit tIpStackFusion(tNetIfCreators creators);
    // Stops the clock, then the interfaces; never on the clock thread.
    ~tIpStackFusion() override;

    // Starts the kit, makes, brings up, starts and registers the interfaces,
    // starts the clock thread and enters the static ARP entries. Throws.
    void Initialize(const tIpStackConfig& config) override;
    // Calls ClockTick every 20 ms of the monotonic clock until interrupted.
    void ClockThreadMain();

    // Adds 0x6003 (the kit's socket table, NUL-ended) and 0x6008 (dual mode).
    std::string GetProperty(uint32_t propertyId) override;

    int socket(int domain, int type, int protocol, kelerr::Status& status) override;
    int close(int s, kelerr::Status& status) override;
    int bind(int s, const qvsockaddr* name, int namelen, kelerr::Status& status) override;
    int accept(int s, qvsockaddr* addr, int* addrlen, kelerr::Status& status) override;
    int connect(int s, const qvsockaddr* name, int namelen, kelerr::Status& status) override;
    int listen(int s, int backlog, kelerr::Status& status) override;
    int recvfrom(int s, void* buffer, int len, int flags, qvsockaddr* from, int* fromlen,
                 kelerr::Status& status) override;
    int sendto(int s, const void* data, int len, int flags, const qvsockaddr* to, int tolen,
               kelerr::Status& status) override;
    int setsockopt(int s, int level, int optname, const void* optval, int optlen, kelerr::Status& status) override;
    void ChargeConnection(int s, uint32_t owner, int leftovers, int together) override;
    int getsockopt(int s, int level, int optname, void* optval, int* optlen, kelerr::Status& status) override;
    int getsockname(int s, qvsockaddr* name, int* namelen, kelerr::Status& status) override;
    int getpeername(int s, qvsockaddr* name, int* namelen, kelerr::Status& status) override;
    int shutdown(int s, int how, kelerr::Status& status) override;
    int select(tDescriptorSet* readfds, tDescriptorSet* writefds, tDescriptorSet* exceptfds, const qvtimeval* timeout,
               kelerr::Status& status) override;
    int select_socket(int s, SelectMode mode, const qvtimeval* timeout, kelerr::Status& status) override;
    int recv_tcp_high_level(int s, void* buffer, int len, int mode, int timeoutMs, int* received,
                            kelerr::Status& status) override;
    int sendto_high_level(int s, const void* data, int len, const qvsockaddr* to, int tolen, int timeoutMs, int* sent,
                          kelerr::Status& status) override;
    int recv_udp_high_level(int s, void* buffer, int len, qvsockaddr* from, int* fromlen, int timeoutMs,
                            int* received, kelerr::Status& status) override;
    int getaddrinfo(const char* node, const char* service, const qvaddrinfo* hints,
                    std::unique_ptr<tAddrinfoCAdapter>& result) override;
    int getnameinfo(const qvsockaddr* addr, int addrlen, char* host, int hostlen, char* serv, int servlen, int flags,
                    kelerr::Status& status) override;
    uint32_t inet_addr(const char* text) override;
    std::string inet_ntoa(uint32_t address) override;
    int inet_aton(const char* text, uint32_t* address) override;
    const char* inet_ntop(int family, const void* source, char* buffer, int size, kelerr::Status& status) override;
    int inet_pton(int family, const char* text, void* destination, kelerr::Status& status) override;

    std::string GetType() override { return "fusion"; }

    // Waits until `s` is ready in `mode` (or has an exceptional condition);
    // -13860 in the status when it is not within the time-out (-1: none).
    void WaitForSocket(int s, SelectMode mode, int timeoutMs, kelerr::Status& status);
    // The time-out less the whole milliseconds since `start`, never below 0.
    static int RemainingMilliseconds(int timeoutMs, const timespec& start);

    bool IsDualMode() const { return m_dualMode != 0; }

protected:
    // One tick of the kit's clock (t_clock).
    virtual void ClockTick();

    uint8_t m_dualMode = 0;

private:
    void StartKit(const tIpStackConfig& config);
    std::vector<std::unique_ptr<iNetIf>> CreateNetIfs(const tIpStackConfig& config);
    void StartClockThread();
    void AddStaticArpEntries(const tIpStackConfig& config);

    tNetIfCreators m_creators;
    std::unique_ptr<boost::thread> m_clockThread;

    void RecvTcpExact(int s, char* buffer, int len, int timeoutMs, int* received, kelerr::Status& status);
    void RecvTcpWhenAvailable(int s, char* buffer, int len, int timeoutMs, int* received, kelerr::Status& status);
    void RecvTcpLine(int s, char* buffer, int len, int timeoutMs, int* received, kelerr::Status& status);
    void RecvTcpOnce(int s, char* buffer, int len, int timeoutMs, int* received, kelerr::Status& status);
    // Mode 2 and 3's first steps: the receive buffer holds `len`, then a wait.
    bool CheckBufferAndWait(int s, int len, int timeoutMs, const timespec& start, kelerr::Status& status);
    // Kit option 26 (bytes queued); -1 with the status filled on failure.
    int BytesAvailable(int s, kelerr::Status& status);
};

}  // namespace nKELVRNIPSTACK_23_8
