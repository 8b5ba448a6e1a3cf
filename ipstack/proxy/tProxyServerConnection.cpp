/*
 * Carries the data of one connection between a listening-side socket and a forward socket it opens
 * itself. Construct resolves the addresses, takes over the given socket, binds and for TCP
 * connects the forward socket, then StartThreads runs Forward once per direction in use. The first
 * thread to end notifies the owner, which has this object destroyed on another thread, so both
 * directions end together. The atomic flags link the parts: stopRequested ends the loops, failed
 * selects a reset instead of an orderly end, and abandoned frees a thread waiting for the owner's
 * lock. Teardown order is shutdown, join, close.
 */
#include "ipstack/proxy/tProxyServerConnection.h"

#include <cstring>
#include <vector>

#include "ipstack/proxy/ProxyProcess.h"
#include "ipstack/proxy/ProxyServerUtilities.h"
#include "ipstack/proxy/ProxySocketOptions.h"
#include "ipstack/proxy/tProxyServer.h"
#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/shared/RealtimeThread.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

using namespace nProxySocket;

// Upper limit of the wait for a TCP connect. The server accepts no other client meanwhile.
constexpr int64_t kConnectWaitSeconds = 5;

const qvsockaddr* AsAddress(const qvsockaddr_storage& address) {
    return reinterpret_cast<const qvsockaddr*>(&address);
}

}  // namespace

tProxyServerConnection::tProxyServerConnection(tProxyServer* owner_, uint64_t id_,
                                               const tIpStackConfig::ProxyServer& entry, int64_t listenSocket_,
                                               const tSocketApi& listenApi_, const tSocketApi& forwardApi_,
                                               bool* socketTaken)
    : owner(owner_),
      id(id_),
      protocol(static_cast<int32_t>(entry.protocol)),
      direction(static_cast<int32_t>(entry.direction)),
      listenAddress(entry.listenAddress),
      listenPort(entry.listenPort),
      forwardingSourceAddress(entry.forwardingSourceAddress),
      forwardingSourcePort(entry.forwardingSourcePort),
      forwardingDestinationAddress(entry.forwardingDestinationAddress),
      forwardingDestinationPort(entry.forwardingDestinationPort),
      reuseAddress(entry.reuseAddress),
      socketBufferSize(static_cast<int32_t>(entry.socketBufferSize)),
      sendReceiveSize(static_cast<int32_t>(entry.sendReceiveSize)),
      listenSocket(listenSocket_),
      listenApi(listenApi_),
      forwardApi(forwardApi_) {
    std::memset(&destination, 0, sizeof destination);
    Construct(socketTaken);
}

void tProxyServerConnection::Construct(bool* socketTaken) {
    // Resolution by the forwarding side's resolver; the accepted socket is
    // still the caller's when it fails.
    destination = forwardApi.ResolveAddress(forwardingDestinationAddress);
    // Any family other than IPv6 is treated as IPv4, so the forward socket is created with 2 or
    // 10.
    if (destination.ss_family != kFamilyIpv6) destination.ss_family = kFamilyIpv4;
    SetPort(destination, forwardingDestinationPort);
    qvsockaddr_storage source = forwardApi.ResolveAddress(forwardingSourceAddress);
    if (source.ss_family == 0) {
        // No usable source address: bind to the wildcard address, in the destination's family
        // because the socket is created with that family.
        std::memset(&source, 0, sizeof source);
        source.ss_family = destination.ss_family;
    }
    SetPort(source, forwardingSourcePort);

    // Set before the first step that the handler below cleans up after. From here on the caller
    // must not close the socket, even if this throws.
    if (socketTaken != nullptr) *socketTaken = true;
    try {
        {
            kelerr::StatusThrowGuard status;
            const int32_t type = IsTcp() ? 1 : 2;
            const int32_t transport = IsTcp() ? 6 : 8;
            forwardSocket = forwardApi.socket(destination.ss_family, type, transport, status);
        }
        SetInt(forwardApi, forwardSocket, kSocketLevel, kReceiveBuffer, socketBufferSize);
        SetInt(forwardApi, forwardSocket, kSocketLevel, kSendBuffer, socketBufferSize);
        if (IsTcp()) SetInt(forwardApi, forwardSocket, kTcpLevel, kNoDelay, 1);
        SetInt(forwardApi, forwardSocket, kSocketLevel, kReuseAddress, reuseAddress ? 1 : 0);
        if (IsTcp()) {
            // Off for both sockets, so a normal close does not reset. For the accepted socket this
            // reverses the reset setting made on the server's listening socket; ShutdownSockets
            // turns it on again after a failure.
            SetLinger(forwardApi, forwardSocket, 0);
            SetLinger(listenApi, listenSocket, 0);
        }
        WaitForAddress(forwardApi, forwardingSourceAddress, GetProxyAddressWait());
        {
            kelerr::StatusThrowGuard status;
            forwardApi.bind(forwardSocket, AsAddress(source), kAddressLength, status);
        }
        if (IsTcp()) {
            // Non-blocking just for the connect, so that its duration can be limited.
            SetInt(forwardApi, forwardSocket, kSocketLevel, kNonBlocking, 1);
            kelerr::Status connectStatus;
            ConnectForwardSocket(connectStatus);
            // Recorded before the throw because ShutdownSockets reads it in the handler. The
            // client's socket is then not shut down first, and its close, with linger on at zero
            // seconds, resets the client.
            connectFailed = connectStatus.IsFatal();
            if (connectFailed) throw kelerr::Exception(std::move(connectStatus));
        }
        // The forwarding loops have no wait of their own and rely on receives that block.
        SetInt(forwardApi, forwardSocket, kSocketLevel, kNonBlocking, 0);
        StartThreads();
    } catch (...) {
        // Both flags come before the join. The server's lock is held by the thread running this
        // constructor, so a forwarding thread already in NotifyConnectionClosed gets out only by
        // seeing abandoned.
        stopRequested = true;
        abandoned = true;
        // A downstream thread started before the upstream one failed.
        ShutdownSockets(true);
        JoinThreads();
        CloseOpenSockets();
        throw;
    }
}

// Leaves connectStatus clean on success and fatal on a refused or failed connect. Errors of the
// helper calls are thrown instead.
void tProxyServerConnection::ConnectForwardSocket(kelerr::Status& connectStatus) {
    if (forwardApi.connect(forwardSocket, AsAddress(destination), kAddressLength, connectStatus) != -1) return;
    const int32_t code = connectStatus.GetCode();
    // Other codes are final and stay in connectStatus for the caller; these two only say that the
    // connect is still under way.
    if (code != kelvrnipstackErrSocketInProgress && code != kelvrnipstackErrSocketWouldBlock) return;
    connectStatus = kelerr::Status();
    {
        kelerr::StatusThrowGuard status;
        // A non-blocking connect makes the socket writable when it ends, whether it succeeded or
        // not. The pending error read next tells which.
        forwardApi.select_socket(forwardSocket, nKELVRNIPSTACK_LIB_23_8::kSelectWritable,
                                 qvtimeval{kConnectWaitSeconds, 0}, status);
    }
    int32_t lastSocketError = 0;
    int32_t length = sizeof lastSocketError;
    {
        kelerr::StatusThrowGuard status;
        forwardApi.getsockopt(forwardSocket, kSocketLevel, kPendingError, &lastSocketError, &length, status);
    }
    if (lastSocketError == 0) return;
    // Positive: a product code without its sign; negative: no product code.
    const int32_t failure = lastSocketError > 0 ? -1 * lastSocketError : kelvrnipstackErrInternal;
    // A pending error of 1234 is reported as -1234, and one of -7 as kelvrnipstackErrInternal.
    connectStatus.SetCodeWithLocation(failure, kelerr::SourceLocation{__FILE__, __LINE__,
                                                                      nKELVRNIPSTACK_LIB_23_8::kStackProcessComponent,
                                                                      "-1 * lastSocketError"});
}

void tProxyServerConnection::StartThreads() {
    // The threads get copies of the numbers, because the destructor may set listenSocket to -1
    // while they still run.
    const int64_t listening = listenSocket;
    const int64_t forwarding = forwardSocket;
    // UDP has no thread for the way back: replies from the destination are not forwarded.
    if (IsTcp()) {
        downstreamThread = nKELVRNIPSTACK_LIB_23_8::StartRealtimeThread(false, [this, listening, forwarding] {
            Forward(
                [this, forwarding](void* buffer, int32_t length, kelerr::Status& status) {
                    return forwardApi.recvfrom(forwarding, buffer, length, 0, nullptr, nullptr, status);
                },
                [this, listening](void* data, int32_t length, kelerr::Status& status) {
                    return listenApi.sendto(listening, data, length, 0, nullptr, 0, status);
                });
        });
    }
    upstreamThread = nKELVRNIPSTACK_LIB_23_8::StartRealtimeThread(false, [this, listening, forwarding] {
        Forward(
            [this, listening](void* buffer, int32_t length, kelerr::Status& status) {
                return listenApi.recvfrom(listening, buffer, length, 0, nullptr, nullptr, status);
            },
            [this, forwarding](void* data, int32_t length, kelerr::Status& status) {
                if (IsTcp()) return forwardApi.sendto(forwarding, data, length, 0, nullptr, 0, status);
                // The UDP forward socket is not connected, so each datagram names its destination.
                // The member is final before the threads start, so reading it needs no lock.
                return forwardApi.sendto(forwarding, data, length, 0, AsAddress(destination), kAddressLength, status);
            });
    });
}

// Receive and send share one status, so a fatal error in either ends the loop at its next check.
// Ending through an error marks the connection failed; the peer's orderly close does not.
void tProxyServerConnection::Forward(const tTransfer& receive, const tTransfer& send) {
    std::vector<char> buffer(sendReceiveSize > 0 ? static_cast<size_t>(sendReceiveSize) : 0);
    kelerr::Status status;
    for (;;) {
        if (stopRequested || status.IsFatal()) break;
        const int32_t received = receive(buffer.data(), static_cast<int32_t>(buffer.size()), status);
        // On TCP a length of 0 means the peer has finished sending. It ends the loop with failed
        // unset, so the sockets are shut down without a reset.
        if (received == 0) {
            // An empty datagram is a datagram like any other.
            if (IsTcp() || stopRequested || status.IsFatal()) break;
            send(buffer.data(), 0, status);
            continue;
        }
        // Goes back to the top, where a stop or a fatal status ends the loop; a negative result
        // without either is simply tried again.
        if (stopRequested || received < 0) continue;
        int32_t offset = 0;
        for (;;) {
            const int32_t sent = send(buffer.data() + offset, received - offset, status);
            // A send may take part of the data: with 1000 received and 600 sent, the next call
            // passes the remaining 400 from offset 600. After -1 the offset stays, so the same
            // bytes are sent again unless the status is fatal.
            if (sent != -1) offset += sent;
            if (stopRequested) break;
            if (offset >= received || status.IsFatal()) break;
        }
    }
    // Stored before the notification, since the destructor may run right after it and reads the
    // flag to choose between reset and orderly end.
    if (status.IsFatal()) failed.store(true, std::memory_order_seq_cst);
    owner->NotifyConnectionClosed(id, &abandoned);
}

void tProxyServerConnection::SetLinger(const tSocketApi& api, int64_t s, int32_t on) {
    const int32_t linger[2] = {on, 0};
    kelerr::StatusThrowGuard status;
    api.setsockopt(s, kSocketLevel, kLinger, linger, sizeof linger, status);
}

// Does its best on both sockets: results are dropped, and the status is renewed between calls so
// that one failure is not carried into the next. Linger is set before the shutdown, but its reset
// takes effect at the later close.
void tProxyServerConnection::ShutdownSockets(bool abortive) {
    const int32_t reset[2] = {1, 0};
    kelerr::Status status;
    if (forwardSocket != -1) {
        if (IsTcp() && abortive) forwardApi.setsockopt(forwardSocket, kSocketLevel, kLinger, reset, sizeof reset, status);
        status = kelerr::Status();
        forwardApi.shutdown(forwardSocket, kShutdownBoth, status);
    }
    if (listenSocket == -1) return;
    status = kelerr::Status();
    if (IsTcp() && abortive) listenApi.setsockopt(listenSocket, kSocketLevel, kLinger, reset, sizeof reset, status);
    if (!connectFailed) {
        status = kelerr::Status();
        listenApi.shutdown(listenSocket, kShutdownBoth, status);
    }
}

// The numbers become -1, so a repeated call closes nothing twice.
void tProxyServerConnection::CloseOpenSockets() {
    kelerr::Status status;
    if (forwardSocket != -1) forwardApi.close(forwardSocket, status);
    forwardSocket = -1;
    status = kelerr::Status();
    if (listenSocket != -1) listenApi.close(listenSocket, status);
    listenSocket = -1;
}

void tProxyServerConnection::CloseSockets(bool abortive) {
    ShutdownSockets(abortive);
    CloseOpenSockets();
}

void tProxyServerConnection::JoinThreads() {
    // A thread that was never started is not joinable: downstream for UDP, or either one when
    // construction failed early.
    if (upstreamThread.joinable()) upstreamThread.join();
    if (downstreamThread.joinable()) downstreamThread.join();
}

// The threads use the socket numbers until they end, and a closed number
// may be given to another socket of the process at once: shut down (a
// blocked receive returns), join, and only then close.
tProxyServerConnection::~tProxyServerConnection() {
    // Set before the shutdown, so that a receive woken by it finds the flag and leaves the loop.
    stopRequested = true;
    // Read before the shutdown, because errors that the shutdown causes in the threads also set
    // failed and would turn an orderly end into a reset.
    const bool abortive = failed.load();
    ShutdownSockets(abortive);
    if (!IsTcp() && direction == static_cast<int32_t>(tIpStackConfig::Direction::inbound) && listenSocket != -1) {
        // The kit stack does not shut datagram sockets down: a receive on
        // one returns only at its close.
        kelerr::Status status;
        listenApi.close(listenSocket, status);
        listenSocket = -1;
    }
    JoinThreads();
    // Closes what is still open; a listening-side socket closed above is -1 by now and is skipped.
    CloseOpenSockets();
}

}  // namespace nKELVRNIPSTACK_23_8
