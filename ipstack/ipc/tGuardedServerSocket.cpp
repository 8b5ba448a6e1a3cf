#include "ipstack/ipc/tGuardedServerSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include "ipstack/idl/IpcAcceptHandOff.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcTransport.h"
#include "ipstack/ipc/PeerCredentials.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

using apache::thrift::TConfiguration;
using apache::thrift::transport::TFramedTransport;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;
using apache::thrift::transport::TTransportFactory;
using nKELVRNIPSTACK_LIB_23_8::tAcceptHandOff;
using nKELVRNIPSTACK_LIB_23_8::tHandedOffSocket;
using nKELVRNIPSTACK_LIB_23_8::tHandOffServerSocket;
using tClock = std::chrono::steady_clock;

// Whether an accept failed for want of descriptors or memory: the process
// serves on once connections have ended.
bool IsShortOfResources(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

void PauseMilliseconds(int milliseconds) {
    timespec remaining{0, static_cast<long>(milliseconds) * 1000000L};
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

// The system's largest listen queue: a queue that other users' connections
// fill makes the owner's connect fail, so it is as long as allowed.
int ListenQueueLength() {
    int length = 0;
    std::ifstream limit("/proc/sys/net/core/somaxconn");
    if (!(limit >> length) || length <= 0) length = SOMAXCONN;
    return length;
}

// Whether the peer of an accepted connection has gone: closed (no reply
// could reach it, whatever it sent) or shut down its sending side without
// leaving anything to read. Nothing can be served on such a connection.
bool IsAbandoned(THRIFT_SOCKET descriptor) {
    pollfd polled{descriptor, POLLIN | POLLRDHUP, 0};
    if (::poll(&polled, 1, 0) <= 0) return false;
    if ((polled.revents & POLLHUP) != 0) return true;
    if ((polled.revents & POLLRDHUP) == 0) return false;
    int pending = 0;
    return ::ioctl(descriptor, FIONREAD, &pending) == 0 && pending == 0;
}

// The poll time-out until `deadline`: -1 without one, rounded up.
int PollTimeout(const std::optional<tClock::time_point>& deadline) {
    if (!deadline) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - tClock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// The open accepted connections of one server. Interrupting shuts the
// receiving side of each down, which ends a read blocked on it: a reply
// being written still goes out (within its own time limit). A connection
// accepted after the interrupt is shut down at once, until the socket
// listens again.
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

// An accepted connection, counted for its bounded peer user while it lives.
// A read waits in a poll of this connection alone: it wakes for input only
// (a blocking receive also wakes whenever the peer drains a reply), and no
// interrupt socket shared by all connections is polled with it; the server
// interrupts it through tOpenConnections. A read waits no longer than the
// rest of a begun frame may take, or than an unattached connection may
// live; a write no longer than a reply may take. Its first read waits for
// the serve loop's hand-off.
class tGuardedSocket : public tHandedOffSocket {
public:
    tGuardedSocket(THRIFT_SOCKET descriptor, const tPeerCredentials& peer, std::shared_ptr<tOpenConnections> connections,
                   std::shared_ptr<tPeerLedger> ledger, std::chrono::milliseconds unattachedLife,
                   std::shared_ptr<tAcceptHandOff> handOff)
        : tHandedOffSocket(descriptor, std::move(handOff)),
          m_connections(std::move(connections)),
          m_ledger(std::move(ledger)),
          m_bounded(!peer.IsPrivileged()),
          m_uid(peer.known ? peer.uid : static_cast<uid_t>(-1)) {
        if (unattachedLife.count() > 0) m_unattachedEnd = tClock::now() + unattachedLife;
        m_connections->Add(descriptor);
    }
    ~tGuardedSocket() override {
        close();
        if (m_bounded) m_ledger->ReleaseConnection(m_uid);
    }

    uint32_t read(uint8_t* buffer, uint32_t length) override {
        AwaitHandOff();
        std::optional<tClock::time_point> deadline = m_frameEnd;
        if (!deadline && !m_attached.load()) deadline = m_unattachedEnd;
        // Always a poll, also without a deadline: a receive blocked on the
        // socket is woken each time the peer drains a reply (the freed
        // reply wakes every waiter of the socket), and woken next to the
        // peer, preempts it; a poll for input sleeps through that wake.
        // The receive does not block: a readable socket may hold no data
        // (an out-of-band byte), and the wait goes on in the poll.
        for (;;) {
            WaitFor(POLLIN, deadline, "the peer did not complete its frame or did not attach in time");
            const THRIFT_SOCKET descriptor = getSocketFD();
            if (descriptor == THRIFT_INVALID_SOCKET) throw TTransportException(TTransportException::NOT_OPEN);
            const ssize_t got = ::recv(descriptor, buffer, length, MSG_DONTWAIT);
            if (got >= 0) {
                NoteFrameBytes(static_cast<uint32_t>(got));
                return static_cast<uint32_t>(got);
            }
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) continue;
            if (error == ECONNRESET) return 0;
            throw TTransportException(error == ENOTCONN ? TTransportException::NOT_OPEN : TTransportException::UNKNOWN,
                                      "recv()", error);
        }
    }

    // Sends without blocking, so that a peer that does not read ends the
    // connection once the reply's time is up.
    void write(const uint8_t* buffer, uint32_t length) override {
        const tClock::time_point deadline = tClock::now() + kReplySendTime;
        // A send is tried first; the wait for room comes only when it found none.
        bool wait = false;
        while (length > 0) {
            if (wait) WaitFor(POLLOUT, deadline, "the peer did not take its reply in time");
            const THRIFT_SOCKET descriptor = getSocketFD();
            if (descriptor == THRIFT_INVALID_SOCKET) throw TTransportException(TTransportException::NOT_OPEN);
            const ssize_t sent = ::send(descriptor, buffer, length, MSG_DONTWAIT | MSG_NOSIGNAL);
            wait = sent < 0 || static_cast<uint32_t>(sent) < length;
            if (sent < 0) {
                const int error = errno;
                if (error == EAGAIN || error == EWOULDBLOCK) continue;
                if (error == EINTR) {
                    wait = false;
                    continue;
                }
                throw TTransportException(error == EPIPE || error == ECONNRESET || error == ENOTCONN
                                              ? TTransportException::NOT_OPEN
                                              : TTransportException::UNKNOWN,
                                          "send()", error);
            }
            buffer += sent;
            length -= static_cast<uint32_t>(sent);
        }
    }

    void close() override {
        const THRIFT_SOCKET descriptor = getSocketFD();
        if (descriptor == THRIFT_INVALID_SOCKET) return;
        m_connections->RemoveAndClose(descriptor, [this] { TSocket::close(); });
    }

    // The rest of a frame whose first bytes came is awaited until then.
    void BeginFrame() {
        m_frameEnd = tClock::now() + kFrameCompletionTime;
        m_frameProgress = 0;
    }
    void EndFrame() { m_frameEnd.reset(); }
    void SetAttached(bool attached) { m_attached.store(attached); }

    // Charges and releases frame memory of a bounded peer user.
    bool Charge(uint64_t bytes) { return !m_bounded || bytes == 0 || m_ledger->ChargeFrameBytes(m_uid, bytes); }
    void Release(uint64_t bytes) {
        if (m_bounded && bytes != 0) m_ledger->ReleaseFrameBytes(m_uid, bytes);
    }

private:
    // Each kFrameProgressBytes of a begun frame, counted as they are read,
    // give its rest a new kFrameCompletionTime: the deadline bounds the
    // peer's pace, not the time this process took to read what was sent.
    void NoteFrameBytes(uint32_t bytes) {
        if (!m_frameEnd) return;
        m_frameProgress += bytes;
        if (m_frameProgress < kFrameProgressBytes) return;
        m_frameEnd = tClock::now() + kFrameCompletionTime;
        m_frameProgress = 0;
    }

    // Waits until the connection is ready for `events`; TIMED_OUT after
    // `deadline`, which ends the connection.
    void WaitFor(short events, const std::optional<tClock::time_point>& deadline, const char* late) {
        const THRIFT_SOCKET descriptor = getSocketFD();
        if (descriptor == THRIFT_INVALID_SOCKET) return;
        for (;;) {
            pollfd polled{descriptor, events, 0};
            const int ready = ::poll(&polled, 1, PollTimeout(deadline));
            if (ready > 0) return;
            if (ready == 0) throw TTransportException(TTransportException::TIMED_OUT, late);
            if (errno != EINTR) throw TTransportException(TTransportException::UNKNOWN, "poll()", errno);
        }
    }

    std::shared_ptr<tOpenConnections> m_connections;
    std::shared_ptr<tPeerLedger> m_ledger;
    bool m_bounded;
    uid_t m_uid;
    std::atomic<bool> m_attached{false};
    std::optional<tClock::time_point> m_unattachedEnd;
    std::optional<tClock::time_point> m_frameEnd;
    // Bytes of the begun frame read since its deadline was last set.
    uint64_t m_frameProgress = 0;
};

class tGuardedServerSocket : public tHandOffServerSocket {
public:
    tGuardedServerSocket(const std::string& path, std::shared_ptr<tPeerLedger> ledger,
                         std::chrono::milliseconds unattachedLife)
        : tHandOffServerSocket(path), m_ledger(std::move(ledger)), m_unattachedLife(unattachedLife) {
        // No interrupt socket pair for the children: see tOpenConnections.
        setInterruptableChildren(false);
        setAcceptBacklog(ListenQueueLength());
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw TTransportException(TTransportException::NOT_OPEN, "pipe2()", errno);
        }
    }
    ~tGuardedServerSocket() override {
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }

    void listen() override {
        char drained[16];
        while (::read(m_wake[0], drained, sizeof drained) > 0) {
        }
        m_interrupted.store(false);
        m_connections->Listening();
        tHandOffServerSocket::listen();
        // Accepts are tried first and waited for only when none is pending.
        const int flags = ::fcntl(getSocketFD(), F_GETFL, 0);
        if (flags < 0 || ::fcntl(getSocketFD(), F_SETFL, flags | O_NONBLOCK) != 0) {
            throw TTransportException(TTransportException::NOT_OPEN, "fcntl()", errno);
        }
    }
    void interrupt() override {
        m_interrupted.store(true);
        const char wake = 'i';
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &wake, 1);
        tHandOffServerSocket::interrupt();
    }
    void interruptChildren() override { m_connections->Interrupt(); }

protected:
    // Returns only admitted connections. A refused one, and one whose peer
    // has already gone, is closed right after its accept and the checks,
    // before anything is made for it, so a peer that reconnects fast costs
    // little and the queue empties faster than it fills; a shortage pauses;
    // an interrupt ends the wait.
    std::shared_ptr<TTransport> AcceptNext() override {
        for (;;) {
            if (m_interrupted.load()) throw TTransportException(TTransportException::INTERRUPTED);
            const THRIFT_SOCKET listening = getSocketFD();
            if (listening == THRIFT_INVALID_SOCKET) {
                throw TTransportException(TTransportException::NOT_OPEN, "the server socket is not open");
            }
            const int client = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                const int error = errno;
                if (IsShortOfResources(error)) {
                    PauseMilliseconds(kAcceptShortagePauseMs);
                } else if (error == EAGAIN || error == EWOULDBLOCK) {
                    WaitForConnection(listening);
                } else if (error != EINTR && error != ECONNABORTED) {
                    throw TTransportException(TTransportException::UNKNOWN, "accept()", error);
                }
                continue;
            }
            if (IsAbandoned(client)) {
                ::close(client);
                continue;
            }
            const tPeerCredentials peer = ReadPeerCredentials(client);
            const bool bounded = !peer.IsPrivileged();
            const uid_t uid = peer.known ? peer.uid : static_cast<uid_t>(-1);
            if (bounded && !m_ledger->AdmitConnection(uid)) {
                ::close(client);
                continue;
            }
            try {
                return std::make_shared<tGuardedSocket>(client, peer, m_connections, m_ledger, m_unattachedLife,
                                                        HandOff());
            } catch (...) {
                if (bounded) m_ledger->ReleaseConnection(uid);
                ::close(client);
                throw;
            }
        }
    }

private:
    // Until a connection is pending or an interrupt came.
    void WaitForConnection(THRIFT_SOCKET listening) {
        pollfd polled[2] = {{listening, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(polled, 2, -1) < 0) {
            if (errno == EINTR) return;
            throw TTransportException(TTransportException::UNKNOWN, "poll()", errno);
        }
        if ((polled[0].revents & (POLLERR | POLLNVAL)) != 0) {
            throw TTransportException(TTransportException::UNKNOWN, "the server socket failed");
        }
    }

    std::shared_ptr<tPeerLedger> m_ledger;
    std::chrono::milliseconds m_unattachedLife;
    std::atomic<bool> m_interrupted{false};
    std::shared_ptr<tOpenConnections> m_connections = std::make_shared<tOpenConnections>();
    // Written by an interrupt, read by the accept wait.
    int m_wake[2] = {-1, -1};
};

// Frames up to the service's largest request, their memory charged to the
// connection's peer user: a request's while it is read and until its reply
// is written (its arguments live that long), a reply's while it is built
// and written. A buffer beyond kFrameBufferKeep (read or write) is given
// back once its message is done.
class tGuardedFramedTransport : public TFramedTransport {
public:
    tGuardedFramedTransport(std::shared_ptr<TTransport> inner, std::shared_ptr<TConfiguration> configuration,
                            std::shared_ptr<tGuardedSocket> socket)
        : TFramedTransport(std::move(inner), DEFAULT_BUFFER_SIZE, kFrameBufferKeep, std::move(configuration)),
          m_socket(std::move(socket)) {}
    ~tGuardedFramedTransport() override { Release(m_readCharged + m_callCharged + m_writeCharged); }

    uint32_t readEnd() override {
        const uint32_t bytes = TFramedTransport::readEnd();
        if (rBufSize_ < m_readCharged) {
            m_callCharged += m_readCharged - rBufSize_;
            m_readCharged = rBufSize_;
        }
        return bytes;
    }

    void flush() override {
        try {
            TFramedTransport::flush();
        } catch (...) {
            EndCall();
            throw;
        }
        EndCall();
    }

protected:
    bool readFrame() override {
        // A request that got no reply is done once the next one comes.
        Release(m_callCharged);
        m_callCharged = 0;
        uint8_t header[4];
        uint32_t have = 0;
        while (have < sizeof header) {
            const uint32_t got = transport_->read(header + have, static_cast<uint32_t>(sizeof header) - have);
            if (got == 0) {
                if (have == 0) return false;
                throw TTransportException(TTransportException::END_OF_FILE,
                                          "No more data to read after partial frame header.");
            }
            if (have == 0 && m_socket != nullptr) m_socket->BeginFrame();
            have += got;
        }
        const uint32_t size = static_cast<uint32_t>(header[0]) << 24 | static_cast<uint32_t>(header[1]) << 16 |
                              static_cast<uint32_t>(header[2]) << 8 | static_cast<uint32_t>(header[3]);
        if (size > maxFrameSize_) {
            throw TTransportException(TTransportException::CORRUPTED_DATA, "Received an oversized frame");
        }
        if (size > rBufSize_) {
            const uint64_t more = size - m_readCharged;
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
            m_readCharged = size;
            rBufSize_ = size;
        }
        transport_->readAll(rBuf_.get(), size);
        if (m_socket != nullptr) m_socket->EndFrame();
        setReadBuffer(rBuf_.get(), size);
        return true;
    }

    // The reply's buffer grows as TFramedTransport grows it, charged first.
    void writeSlow(const uint8_t* buffer, uint32_t length) override {
        const uint64_t needed = static_cast<uint64_t>(wBase_ - wBuf_.get()) + length;
        uint64_t grown = wBufSize_;
        while (grown < needed) grown = grown > 0 ? grown * 2 : 1;
        if (grown > wBufSize_ && needed <= 0x7fffffff) {
            if (!Charge(grown - wBufSize_)) {
                throw TTransportException(TTransportException::CORRUPTED_DATA,
                                          "Replies of the peer user beyond their bound");
            }
            m_writeCharged += grown - wBufSize_;
        }
        const uint32_t before = wBufSize_;
        try {
            TFramedTransport::writeSlow(buffer, length);
        } catch (...) {
            if (grown > before && needed <= 0x7fffffff) {
                Release(grown - before);
                m_writeCharged -= grown - before;
            }
            throw;
        }
    }

private:
    // After a reply: the request's charge goes, and the reply's when its
    // buffer was given back.
    void EndCall() {
        Release(m_callCharged);
        m_callCharged = 0;
        if (wBufSize_ <= DEFAULT_BUFFER_SIZE) {
            Release(m_writeCharged);
            m_writeCharged = 0;
        }
    }
    bool Charge(uint64_t bytes) { return m_socket == nullptr || m_socket->Charge(bytes); }
    void Release(uint64_t bytes) {
        if (m_socket != nullptr) m_socket->Release(bytes);
    }

    std::shared_ptr<tGuardedSocket> m_socket;
    // Charged for the read buffer as it is, for a request whose buffer was
    // given back and whose reply is not out yet, and for the write buffer
    // beyond its first size.
    uint64_t m_readCharged = 0;
    uint64_t m_callCharged = 0;
    uint64_t m_writeCharged = 0;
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

tGuardedServerTransports MakeGuardedServerTransports(const std::string& endpointName, uint32_t maxFrameSize,
                                                     std::chrono::milliseconds unattachedLife) {
    tGuardedServerTransports transports;
    transports.ledger = std::make_shared<tPeerLedger>();
    transports.socket = std::make_shared<tGuardedServerSocket>(
        nKELVRNIPSTACK_LIB_23_8::AbstractSocketPath(endpointName), transports.ledger, unattachedLife);
    transports.transportFactory = std::make_shared<tGuardedTransportFactory>(maxFrameSize);
    return transports;
}

std::function<void(bool)> AttachedMarkOf(const std::shared_ptr<TTransport>& transport) {
    std::weak_ptr<tGuardedSocket> socket = std::dynamic_pointer_cast<tGuardedSocket>(transport);
    return [socket](bool attached) {
        if (const std::shared_ptr<tGuardedSocket> live = socket.lock()) live->SetAttached(attached);
    };
}

}  // namespace nKELVRNIPSTACK_23_8
