#pragma once
// A proxy server: one "proxyServers" entry of the configuration. It listens
// (TCP) or receives (UDP) on one side and has every connection forwarded to
// a fixed destination on the other side by a tProxyServerConnection.
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/thread/thread.hpp>

#include "ipstack/proxy/tProxyServerConnection.h"
#include "ipstack/proxy/tSocketApi.h"
#include "ipstack/shared/tIpStackConfig.h"

namespace nKELVRNIPSTACK_23_8 {

class tProxyServer {
public:
    // Creates and configures the socket and starts the server thread, which
    // binds, listens and accepts. Throws the failing step's status with no
    // socket left open and no thread running.
    tProxyServer(const tIpStackConfig::ProxyServer& entry, const tSocketApi& listenApi, const tSocketApi& forwardApi);
    // Stops accepting, destroys every connection and joins every thread the
    // server started. Never on the server thread or a clean-up thread.
    ~tProxyServer();
    tProxyServer(const tProxyServer&) = delete;
    tProxyServer& operator=(const tProxyServer&) = delete;

    // A connection's forwarding has ended: it is removed and destroyed on a
    // clean-up thread. An id not in the table is ignored.
    void NotifyConnectionClosed(uint64_t id);
    // The same from a forwarding thread; gives up waiting for the table once
    // `abandoned` is set (its connection failed while being registered).
    void NotifyConnectionClosed(uint64_t id, const std::atomic<bool>* abandoned);

    // The ids of the live connections, ascending.
    std::vector<uint64_t> GetConnectionIds();
    // The address the socket is (to be) bound to.
    const qvsockaddr_storage& GetBindAddress() const { return bindAddress; }

private:
    struct tCleanupThread {
        boost::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void Run();
    void AcceptConnections();
    void StartUdpForwarding();
    // Under `connectionsMutex`: the next id and a new connection on `s`.
    void Register(int64_t s, bool* socketTaken);
    bool IsTcp() const { return config.protocol == tIpStackConfig::Protocol::tcp; }
    // The process ends on a failure of the server thread; quietly ends the
    // thread when the server is being stopped.
    void ReportFailure(const kelerr::Status& status);
    void CloseUdpSocket();

    tIpStackConfig::ProxyServer config;
    tSocketApi listenApi;
    tSocketApi forwardApi;
    std::atomic<bool> stopRequested{false};
    std::timed_mutex connectionsMutex;
    // UDP: -1 again once handed to the connection, which closes it.
    int64_t listenSocket = -1;
    std::map<uint64_t, std::unique_ptr<tProxyServerConnection>> connections;
    boost::thread serverThread;
    uint64_t nextConnectionId = 1;
    qvsockaddr_storage bindAddress;
    std::list<tCleanupThread> cleanupThreads;
};

}  // namespace nKELVRNIPSTACK_23_8
