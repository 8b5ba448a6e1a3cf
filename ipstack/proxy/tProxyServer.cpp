/*
 * Accepts TCP connections, or takes over one UDP socket, and manages the lifetime of the
 * connection objects that forward the data. The constructor prepares the socket and starts a
 * thread at Run, which binds and then either loops in AcceptConnections or hands the socket over
 * in StartUdpForwarding. Forwarding threads report their end through NotifyConnectionClosed, which
 * moves the destruction to a clean-up thread because a connection's destructor joins the reporting
 * thread. connectionsMutex guards the connection table, the clean-up list and the steps that must
 * not overlap with a stop. The destructor sets the flag, wakes and joins the server thread, then
 * empties both containers.
 */
#include "ipstack/proxy/tProxyServer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>

#include "ipstack/proxy/AcceptFailure.h"
#include "ipstack/proxy/ProxyProcess.h"
#include "ipstack/proxy/ProxyServerUtilities.h"
#include "ipstack/proxy/ProxySocketOptions.h"
#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/shared/ProcessFailure.h"
#include "ipstack/shared/RealtimeThread.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

using namespace nProxySocket;

// Clients queue here while the accept loop is busy: Register connects to the destination on the
// server thread, which can take seconds per client.
constexpr int32_t kBacklog = 20;

// nanosleep stores the unslept time back into its argument, so a signal only splits the pause. The
// argument must stay below 1000: 999 gives 999000000 ns, while 1000 would exceed the valid
// nanosecond range and end the loop without sleeping.
void Pause(long milliseconds) {
    timespec remaining{0, milliseconds * 1000000L};
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace

tProxyServer::tProxyServer(const tIpStackConfig::ProxyServer& entry, const tSocketApi& listenApi_,
                           const tSocketApi& forwardApi_)
    : config(entry), listenApi(listenApi_), forwardApi(forwardApi_) {
    std::memset(&bindAddress, 0, sizeof bindAddress);
    bindAddress = listenApi.ResolveAddress(config.listenAddress);
    int32_t family = kFamilyIpv4;
    if (bindAddress.ss_family == kFamilyIpv6) {
        family = kFamilyIpv6;
    } else if (bindAddress.ss_family == 0) {
        // Family 0 means the listen address gave no usable address. The zeroed structure with just
        // a family set is that family's wildcard address.
        family = listenApi.dualMode != 0 ? kFamilyIpv6 : kFamilyIpv4;
        std::memset(&bindAddress, 0, sizeof bindAddress);
        bindAddress.ss_family = static_cast<uint16_t>(family);
    }
    SetPort(bindAddress, config.listenPort);
    try {
        {
            kelerr::StatusThrowGuard status;
            listenSocket = listenApi.socket(family, IsTcp() ? 1 : 2, IsTcp() ? 6 : 8, status);
            // Keeps the handler below from closing a number that was never a valid socket.
            if (status.IsFatal()) listenSocket = -1;
        }
        const auto bufferSize = static_cast<int32_t>(config.socketBufferSize);
        SetInt(listenApi, listenSocket, kSocketLevel, kReceiveBuffer, bufferSize);
        SetInt(listenApi, listenSocket, kSocketLevel, kSendBuffer, bufferSize);
        // Blocking mode: the server thread sleeps inside accept, so a stop has to wake it through
        // the socket itself.
        SetInt(listenApi, listenSocket, kSocketLevel, kNonBlocking, 0);
        if (IsTcp()) SetInt(listenApi, listenSocket, kTcpLevel, kNoDelay, 1);
        SetInt(listenApi, listenSocket, kSocketLevel, kReuseAddress, config.reuseAddress ? 1 : 0);
        if (IsTcp()) {
            // The pair is on/off and seconds. On with zero seconds makes a close reset the
            // connection; each connection turns this off again on its accepted socket.
            const int32_t reset[2] = {1, 0};
            kelerr::StatusThrowGuard status;
            listenApi.setsockopt(listenSocket, kSocketLevel, kLinger, reset, sizeof reset, status);
        }
        // Last step, because Run may use the members before this constructor returns.
        serverThread = nKELVRNIPSTACK_LIB_23_8::StartRealtimeThread(false, [this] { Run(); });
    } catch (...) {
        // The destructor does not run when a constructor throws, so the socket has to be closed
        // here.
        if (listenSocket != -1) {
            kelerr::Status ignored;
            listenApi.close(listenSocket, ignored);
        }
        throw;
    }
}

void tProxyServer::Run() {
    try {
        // Waits without the lock, so the destructor can take it and set the flag that this wait is
        // given.
        WaitForAddress(listenApi, config.listenAddress, GetProxyAddressWait(), &stopRequested);
        {
            // The destructor closes a TCP socket once the flag is set: never
            // bind a handle that may be closed (or reused) meanwhile.
            std::lock_guard<std::timed_mutex> lock(connectionsMutex);
            if (stopRequested) {
                if (!IsTcp()) CloseUdpSocket();
                return;
            }
            kelerr::StatusThrowGuard status;
            listenApi.bind(listenSocket, reinterpret_cast<const qvsockaddr*>(&bindAddress), kAddressLength, status);
        }
        // The bind block has released the lock by now; both branches take it again, and the mutex
        // is not recursive.
        if (IsTcp()) {
            AcceptConnections();
        } else {
            StartUdpForwarding();
        }
    } catch (const kelerr::ExceptionBase& e) {
        ReportFailure(e.GetStatus());
    } catch (const std::exception& e) {
        kelerr::Status status;
        status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
        status.AppendString("std_exception_what", e.what());
        ReportFailure(status);
    }
}

void tProxyServer::ReportFailure(const kelerr::Status& status) {
    // During a stop, an error may simply come from the socket being closed under this thread.
    if (stopRequested) return;
    nKELVRNIPSTACK_LIB_23_8::EndProcessWithStatus(status);
}

void tProxyServer::AcceptConnections() {
    {
        std::lock_guard<std::timed_mutex> lock(connectionsMutex);
        if (stopRequested) return;
        kelerr::StatusThrowGuard status;
        listenApi.listen(listenSocket, kBacklog, status);
    }
    for (;;) {
        if (stopRequested) return;
        kelerr::Status status;
        int64_t s = -1;
        try {
            s = listenApi.accept(listenSocket, nullptr, nullptr, status);
        } catch (const std::exception&) {
            // Only the status counts.
        }
        // A socket accepted just as the stop came in is not dropped: it is registered below, so
        // the destructor finds it in the table and closes it.
        if (stopRequested) {
            if (status.IsFatal() || s == -1) return;
        } else if (status.IsFatal()) {
            // A fatal failure goes up to Run and ends the process; the others retry, one kind
            // after a pause and the rest at once.
            const tAcceptFailure failure = ClassifyAcceptFailure(status);
            if (failure == tAcceptFailure::fatal) throw kelerr::Exception(std::move(status));
            if (failure == tAcceptFailure::retryAfterPause) Pause(kAcceptPauseMilliseconds);
            continue;
        } else if (s == -1) {
            continue;
        }
        // Tells who closes s after a failure. If it is still false, for example because the
        // destination could not be resolved, the socket belongs to this loop. Either way just this
        // client is lost and accepting goes on.
        bool socketTaken = false;
        try {
            // Held for the whole construction, including the connect, so notifications,
            // GetConnectionIds and a stop wait until it ends.
            std::lock_guard<std::timed_mutex> lock(connectionsMutex);
            Register(s, &socketTaken);
        } catch (const std::exception&) {
            if (!socketTaken) {
                const int32_t reset[2] = {1, 0};
                kelerr::Status ignored;
                listenApi.setsockopt(s, kSocketLevel, kLinger, reset, sizeof reset, ignored);
                ignored = kelerr::Status();
                listenApi.close(s, ignored);
            }
        }
        if (stopRequested) return;
    }
}

void tProxyServer::Register(int64_t s, bool* socketTaken) {
    // An id is used up even when construction fails: if 3 fails, the next connection gets 4, and a
    // late notification for 3 cannot hit it.
    const uint64_t id = nextConnectionId++;
    // The entry first: once the connection runs, storing it cannot fail.
    const auto entry = connections.emplace(id, nullptr).first;
    try {
        entry->second =
            std::make_unique<tProxyServerConnection>(this, id, config, s, listenApi, forwardApi, socketTaken);
    } catch (...) {
        connections.erase(entry);
        throw;
    }
}

void tProxyServer::StartUdpForwarding() {
    std::lock_guard<std::timed_mutex> lock(connectionsMutex);
    if (stopRequested) {
        CloseUdpSocket();
        return;
    }
    bool socketTaken = false;
    try {
        Register(listenSocket, &socketTaken);
    } catch (...) {
        // The connection has already closed the socket. Closing the number again could hit a
        // socket opened since.
        if (socketTaken) {
            listenSocket = -1;
        } else {
            CloseUdpSocket();
        }
        throw;
    }
    // The connection closes it from now on.
    listenSocket = -1;
}

void tProxyServer::CloseUdpSocket() {
    kelerr::Status ignored;
    listenApi.close(listenSocket, ignored);
    listenSocket = -1;
}

void tProxyServer::NotifyConnectionClosed(uint64_t id) { NotifyConnectionClosed(id, nullptr); }

// The lock may be held by Register while a failing constructor joins this very thread. A plain
// lock would then deadlock, so the wait is cut into 1 ms tries with a look at the flag between
// them.
void tProxyServer::NotifyConnectionClosed(uint64_t id, const std::atomic<bool>* abandoned) {
    std::unique_lock<std::timed_mutex> lock(connectionsMutex, std::defer_lock);
    // Timed on the system clock: that wait (pthread_mutex_timedlock) is one
    // thread checkers see, unlike the steady clock's.
    while (!lock.try_lock_until(std::chrono::system_clock::now() + std::chrono::milliseconds(1))) {
        if (abandoned != nullptr && abandoned->load()) return;
    }
    auto found = connections.find(id);
    // Normal for TCP: both forwarding threads report, and the second finds the entry gone. The
    // destructor may also have taken it first.
    if (found == connections.end()) return;
    std::unique_ptr<tProxyServerConnection> connection = std::move(found->second);
    connections.erase(found);
    // Clean-up threads that have finished are dropped here.
    for (auto it = cleanupThreads.begin(); it != cleanupThreads.end();) {
        // The flag is the thread's last action, so this join hardly waits.
        if (it->done->load()) {
            it->thread.join();
            it = cleanupThreads.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    tProxyServerConnection* raw = connection.get();
    try {
        boost::thread cleanup([raw, done] {
            delete raw;
            done->store(true);
        });
        // Given up only after the thread has started. If the start throws, the pointer still owns
        // the connection and the handler puts it back.
        connection.release();
        cleanupThreads.push_back(tCleanupThread{std::move(cleanup), std::move(done)});
    } catch (const std::exception&) {
        // Left for the destructor.
        connections.emplace(id, std::move(connection));
    }
}

std::vector<uint64_t> tProxyServer::GetConnectionIds() {
    std::lock_guard<std::timed_mutex> lock(connectionsMutex);
    std::vector<uint64_t> ids;
    for (const auto& entry : connections) ids.push_back(entry.first);
    return ids;
}

tProxyServer::~tProxyServer() {
    {
        std::lock_guard<std::timed_mutex> lock(connectionsMutex);
        stopRequested = true;
    }
    // A UDP socket is left alone until the join, since the server thread may be handing it to a
    // connection right now.
    if (IsTcp()) {
        kelerr::Status ignored;
        listenApi.shutdown(listenSocket, kShutdownBoth, ignored);
        ignored = kelerr::Status();
        listenApi.close(listenSocket, ignored);
    }
    if (serverThread.joinable()) serverThread.join();
    // A UDP socket the server thread neither handed over nor closed.
    if (!IsTcp() && listenSocket != -1) CloseUdpSocket();
    for (;;) {
        std::unique_ptr<tProxyServerConnection> connection;
        std::list<tCleanupThread> finishing;
        {
            std::lock_guard<std::timed_mutex> lock(connectionsMutex);
            if (!connections.empty()) {
                connection = std::move(connections.begin()->second);
                connections.erase(connections.begin());
            } else if (!cleanupThreads.empty()) {
                finishing.swap(cleanupThreads);
            } else {
                break;
            }
        }
        // Destroyed outside the lock: the destructor joins forwarding threads that may be waiting
        // for that lock in NotifyConnectionClosed. Such a thread can no longer find its id and
        // returns. The outer loop then looks again, until both containers are empty.
        connection.reset();
        for (tCleanupThread& cleanup : finishing) cleanup.thread.join();
    }
}

}  // namespace nKELVRNIPSTACK_23_8
