#include "ipstack/ipc/tGuardedServerSocket.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcTransport.h"
#include "ipstack/ipc/PeerCredentials.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

using apache::thrift::TConfiguration;
using apache::thrift::transport::TFramedTransport;
using apache::thrift::transport::TServerSocket;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;
using apache::thrift::transport::TTransportFactory;

// Whether an accept failed for want of descriptors or memory: the process
// serves on once connections have ended.
bool IsShortOfResources(const TTransportException& failure) {
    const std::string text = failure.what();
    for (const int error : {EMFILE, ENFILE, ENOBUFS, ENOMEM}) {
        if (text == std::string("accept(): ") + std::strerror(error)) return true;
    }
    return false;
}

void PauseMilliseconds(int milliseconds) {
    timespec remaining{0, static_cast<long>(milliseconds) * 1000000L};
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

// The open accepted connections of one server. Interrupting shuts the
// receiving side of each down, which ends a read blocked on it: a reply
// being written still goes out. A connection accepted after the interrupt
// is shut down at once, until the socket listens again.
class tOpenConnections {
public:
    void Add(THRIFT_SOCKET descriptor) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_descriptors.insert(descriptor);
        if (m_interrupted) ::shutdown(descriptor, SHUT_RD);
    }
    // Closes under the lock, so an interrupt never reaches a reused number.
    template <class Close>
    void RemoveAndClose(THRIFT_SOCKET descriptor, Close&& close) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_descriptors.erase(descriptor);
        close();
    }
    void Interrupt() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interrupted = true;
        for (const THRIFT_SOCKET descriptor : m_descriptors) ::shutdown(descriptor, SHUT_RD);
    }
    void Listening() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interrupted = false;
    }

private:
    std::mutex m_mutex;
    std::set<THRIFT_SOCKET> m_descriptors;
    bool m_interrupted = false;
};

// The serve loop keeps its references to the last accepted connection's
// socket, transports and protocols until it comes back to accept the next
// one. A connection's thread waits for that before its first read: it then
// holds the last references and frees the connection's objects itself,
// after its own last use of them.
class tAcceptHandOff {
public:
    // The number of the accept now running.
    uint64_t Current() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_accepts;
    }
    // The serve loop starts another accept.
    void NextAccept() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_accepts;
        }
        m_changed.notify_all();
    }
    // The serve loop ended or serves again.
    void Serving(bool serving) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_serving = serving;
        }
        m_changed.notify_all();
    }
    // Waits until the serve loop has left the accept numbered `accept`.
    void WaitPast(uint64_t accept) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_serving || m_accepts > accept; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_accepts = 0;
    bool m_serving = true;
};

// An accepted connection, counted for its peer user while it lives. A read
// waits in a poll of this connection alone: it wakes for input only (a
// blocking receive also wakes whenever the peer drains a reply), and no
// interrupt socket shared by all connections is polled with it; the server
// interrupts it through tOpenConnections.
class tGuardedSocket : public TSocket {
public:
    tGuardedSocket(THRIFT_SOCKET descriptor, std::shared_ptr<tOpenConnections> connections,
                   std::shared_ptr<tPeerLedger> ledger, std::shared_ptr<tAcceptHandOff> handOff)
        : TSocket(descriptor),
          m_connections(std::move(connections)),
          m_ledger(std::move(ledger)),
          m_handOff(std::move(handOff)),
          m_accept(m_handOff->Current()) {
        const tPeerCredentials peer = ReadPeerCredentials(descriptor);
        m_bounded = !peer.IsPrivileged();
        m_uid = peer.known ? peer.uid : static_cast<uid_t>(-1);
        m_admitted = !m_bounded || m_ledger->AdmitConnection(m_uid);
        m_connections->Add(descriptor);
    }
    ~tGuardedSocket() override {
        close();
        if (m_bounded && m_admitted) m_ledger->ReleaseConnection(m_uid);
    }

    uint32_t read(uint8_t* buffer, uint32_t length) override {
        if (!m_handedOff) {
            m_handOff->WaitPast(m_accept);
            m_handedOff = true;
        }
        const THRIFT_SOCKET descriptor = getSocketFD();
        if (descriptor != THRIFT_INVALID_SOCKET) {
            pollfd polled{descriptor, POLLIN, 0};
            while (::poll(&polled, 1, -1) < 0 && errno == EINTR) {
            }
        }
        return TSocket::read(buffer, length);
    }

    void close() override {
        const THRIFT_SOCKET descriptor = getSocketFD();
        if (descriptor == THRIFT_INVALID_SOCKET) return;
        m_connections->RemoveAndClose(descriptor, [this] { TSocket::close(); });
    }

    bool Admitted() const { return m_admitted; }
    // Charges and releases frame memory of a bounded peer user.
    bool Charge(uint64_t bytes) { return !m_bounded || bytes == 0 || m_ledger->ChargeFrameBytes(m_uid, bytes); }
    void Release(uint64_t bytes) {
        if (m_bounded && bytes != 0) m_ledger->ReleaseFrameBytes(m_uid, bytes);
    }

private:
    std::shared_ptr<tOpenConnections> m_connections;
    std::shared_ptr<tPeerLedger> m_ledger;
    std::shared_ptr<tAcceptHandOff> m_handOff;
    const uint64_t m_accept;
    bool m_handedOff = false;
    bool m_bounded = true;
    bool m_admitted = false;
    uid_t m_uid = 0;
};

class tGuardedServerSocket : public TServerSocket {
public:
    tGuardedServerSocket(const std::string& path, std::shared_ptr<tPeerLedger> ledger)
        : TServerSocket(path), m_ledger(std::move(ledger)) {
        // No interrupt socket pair for the children: see tOpenConnections.
        setInterruptableChildren(false);
    }

    void listen() override {
        m_connections->Listening();
        m_handOff->Serving(true);
        TServerSocket::listen();
    }
    void interruptChildren() override { m_connections->Interrupt(); }
    // The serve loop closes the socket once it has left its loop and let go
    // of the last connection.
    void close() override {
        TServerSocket::close();
        m_handOff->Serving(false);
    }

protected:
    // Returns only connections that are admitted; a shortage pauses, a
    // stop ends the wait as before.
    std::shared_ptr<TTransport> acceptImpl() override {
        m_handOff->NextAccept();
        for (;;) {
            std::shared_ptr<TTransport> accepted;
            try {
                accepted = TServerSocket::acceptImpl();
            } catch (const TTransportException& failure) {
                if (!IsShortOfResources(failure)) throw;
                PauseMilliseconds(kAcceptShortagePauseMs);
                continue;
            }
            const auto guarded = std::dynamic_pointer_cast<tGuardedSocket>(accepted);
            if (guarded == nullptr || guarded->Admitted()) return accepted;
            guarded->close();
        }
    }

    std::shared_ptr<TSocket> createSocket(THRIFT_SOCKET client) override {
        return std::make_shared<tGuardedSocket>(client, m_connections, m_ledger, m_handOff);
    }

private:
    std::shared_ptr<tPeerLedger> m_ledger;
    std::shared_ptr<tOpenConnections> m_connections = std::make_shared<tOpenConnections>();
    std::shared_ptr<tAcceptHandOff> m_handOff = std::make_shared<tAcceptHandOff>();
};

// Frames up to the service's largest request, their memory charged to the
// connection's peer user; a buffer beyond kFrameBufferKeep (read or write)
// is given back once its message is done.
class tGuardedFramedTransport : public TFramedTransport {
public:
    tGuardedFramedTransport(std::shared_ptr<TTransport> inner, std::shared_ptr<TConfiguration> configuration,
                            std::shared_ptr<tGuardedSocket> socket)
        : TFramedTransport(std::move(inner), DEFAULT_BUFFER_SIZE, kFrameBufferKeep, std::move(configuration)),
          m_socket(std::move(socket)) {}
    ~tGuardedFramedTransport() override { Release(rBufSize_); }

    uint32_t readEnd() override {
        const uint32_t held = rBufSize_;
        const uint32_t bytes = TFramedTransport::readEnd();
        if (rBufSize_ < held) Release(held - rBufSize_);
        return bytes;
    }

protected:
    bool readFrame() override {
        uint8_t header[4];
        uint32_t have = 0;
        while (have < sizeof header) {
            const uint32_t got = transport_->read(header + have, static_cast<uint32_t>(sizeof header) - have);
            if (got == 0) {
                if (have == 0) return false;
                throw TTransportException(TTransportException::END_OF_FILE,
                                          "No more data to read after partial frame header.");
            }
            have += got;
        }
        const uint32_t size = static_cast<uint32_t>(header[0]) << 24 | static_cast<uint32_t>(header[1]) << 16 |
                              static_cast<uint32_t>(header[2]) << 8 | static_cast<uint32_t>(header[3]);
        if (size > maxFrameSize_) {
            throw TTransportException(TTransportException::CORRUPTED_DATA, "Received an oversized frame");
        }
        if (size > rBufSize_) {
            const uint64_t more = size - rBufSize_;
            if (!Charge(more)) {
                throw TTransportException(TTransportException::CORRUPTED_DATA,
                                          "Frames of the peer user beyond their bound");
            }
            try {
                rBuf_.reset(new uint8_t[size]);
            } catch (...) {
                Release(more);
                throw;
            }
            rBufSize_ = size;
        }
        transport_->readAll(rBuf_.get(), size);
        setReadBuffer(rBuf_.get(), size);
        return true;
    }

private:
    bool Charge(uint64_t bytes) { return m_socket == nullptr || m_socket->Charge(bytes); }
    void Release(uint64_t bytes) {
        if (m_socket != nullptr) m_socket->Release(bytes);
    }

    std::shared_ptr<tGuardedSocket> m_socket;
};

class tGuardedTransportFactory : public TTransportFactory {
public:
    explicit tGuardedTransportFactory(uint32_t maxFrameSize) : m_maxFrameSize(maxFrameSize) {}

    std::shared_ptr<TTransport> getTransport(std::shared_ptr<TTransport> transport) override {
        std::shared_ptr<TConfiguration> configuration = nKELVRNIPSTACK_LIB_23_8::MakeIpcConfiguration();
        configuration->setMaxFrameSize(static_cast<int>(m_maxFrameSize));
        auto socket = std::dynamic_pointer_cast<tGuardedSocket>(transport);
        return std::make_shared<tGuardedFramedTransport>(nKELVRNIPSTACK_LIB_23_8::MakeReadAheadTransport(transport),
                                                         std::move(configuration), std::move(socket));
    }

private:
    uint32_t m_maxFrameSize;
};

}  // namespace

uint32_t MaxConnectionsPerPeerUser() {
    rlimit limit{};
    rlim_t files = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) files = limit.rlim_cur;
    return static_cast<uint32_t>(std::clamp<rlim_t>(files / 4, 8, 256));
}

bool tPeerLedger::AdmitConnection(uid_t uid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    tUse& use = m_uses[uid];
    if (use.connections >= MaxConnectionsPerPeerUser()) return false;
    ++use.connections;
    return true;
}

void tPeerLedger::ReleaseConnection(uid_t uid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto use = m_uses.find(uid);
    if (use == m_uses.end()) return;
    if (use->second.connections > 0) --use->second.connections;
    DropIfUnused(use);
}

bool tPeerLedger::ChargeFrameBytes(uid_t uid, uint64_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto use = m_uses.try_emplace(uid).first;
    if (bytes > kMaxFrameBytesPerPeerUser - use->second.frameBytes) {
        DropIfUnused(use);
        return false;
    }
    use->second.frameBytes += bytes;
    return true;
}

void tPeerLedger::ReleaseFrameBytes(uid_t uid, uint64_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto use = m_uses.find(uid);
    if (use == m_uses.end()) return;
    use->second.frameBytes -= std::min(bytes, use->second.frameBytes);
    DropIfUnused(use);
}

uint32_t tPeerLedger::ConnectionsOf(uid_t uid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto use = m_uses.find(uid);
    return use == m_uses.end() ? 0 : use->second.connections;
}

void tPeerLedger::DropIfUnused(std::map<uid_t, tUse>::iterator use) {
    if (use->second.connections == 0 && use->second.frameBytes == 0) m_uses.erase(use);
}

tGuardedServerTransports MakeGuardedServerTransports(const std::string& endpointName, uint32_t maxFrameSize) {
    tGuardedServerTransports transports;
    transports.ledger = std::make_shared<tPeerLedger>();
    transports.socket = std::make_shared<tGuardedServerSocket>(
        nKELVRNIPSTACK_LIB_23_8::AbstractSocketPath(endpointName), transports.ledger);
    transports.transportFactory = std::make_shared<tGuardedTransportFactory>(maxFrameSize);
    return transports;
}

}  // namespace nKELVRNIPSTACK_23_8
