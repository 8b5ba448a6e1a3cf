#pragma once
// One forwarded connection of a proxy server: the socket accepted on the
// listening side (TCP) or the server's bound socket (UDP), a forward socket
// on the other side connected to the destination, and the forwarding
// threads (TCP: one per direction; UDP: towards the destination only).
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <boost/thread/thread.hpp>

#include "ipstack/proxy/tSocketApi.h"
#include "ipstack/shared/tIpStackConfig.h"

namespace nKELVRNIPSTACK_23_8 {

class tProxyServer;
using nKELVRNIPSTACK_LIB_23_8::tIpStackConfig;

class tProxyServerConnection {
public:
    using tTransfer = std::function<int32_t(void* buffer, int32_t length, kelerr::Status& status)>;

    // Connected (TCP) with its threads running on return. Throws the failing
    // call's status; from the forward socket's creation on (`socketTaken`,
    // when given, is then set), both sockets are reset and closed first,
    // else `listenSocket` is left to the caller.
    tProxyServerConnection(tProxyServer* owner, uint64_t id, const tIpStackConfig::ProxyServer& entry,
                           int64_t listenSocket, const tSocketApi& listenApi, const tSocketApi& forwardApi,
                           bool* socketTaken = nullptr);
    // Stops, closes both sockets and joins the threads; never on one of them.
    ~tProxyServerConnection();
    tProxyServerConnection(const tProxyServerConnection&) = delete;
    tProxyServerConnection& operator=(const tProxyServerConnection&) = delete;

    // Body of a forwarding thread.
    void Forward(const tTransfer& receive, const tTransfer& send);
    // Closes the forward socket, then the listening-side socket; abortive
    // resets TCP peers.
    void CloseSockets(bool abortive);

    uint64_t GetId() const { return id; }

private:
    void Construct(bool* socketTaken);
    void ConnectForwardSocket(kelerr::Status& status);
    void StartThreads();
    void SetLinger(const tSocketApi& api, int64_t s, int32_t on);
    // CloseSockets in two steps: linger and shutdown (blocked receives
    // return), then the close of what is open.
    void ShutdownSockets(bool abortive);
    void CloseOpenSockets();
    void JoinThreads();
    bool IsTcp() const { return protocol == static_cast<int32_t>(tIpStackConfig::Protocol::tcp); }

    tProxyServer* owner;
    uint64_t id;
    int32_t protocol;
    int32_t direction;
    // Kept with the entry; forwarding does not need them.
    [[maybe_unused]] std::string listenAddress;
    [[maybe_unused]] uint16_t listenPort;
    std::string forwardingSourceAddress;
    uint16_t forwardingSourcePort;
    std::string forwardingDestinationAddress;
    uint16_t forwardingDestinationPort;
    bool reuseAddress;
    int32_t socketBufferSize;
    int32_t sendReceiveSize;
    int64_t listenSocket;
    tSocketApi listenApi;
    tSocketApi forwardApi;
    int64_t forwardSocket = -1;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> failed{false};
    // Set when construction fails: the threads' notification is dropped.
    std::atomic<bool> abandoned{false};
    boost::thread upstreamThread;
    boost::thread downstreamThread;
    qvsockaddr_storage destination;
    bool connectFailed = false;
};

}  // namespace nKELVRNIPSTACK_23_8
