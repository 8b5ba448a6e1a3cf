#include "ipstack/idl/IpcServerGuard.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <string_view>

#include <thrift/TOutput.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include "foundation/host/CallCancellation.h"
#include "foundation/host/HostDescriptor.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/shared/ConfigReport.h"
#include "ipstack/shared/InternalError.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

using apache::thrift::transport::TTransportException;

namespace {

// The text of a refusal of the server's user, before the user's number.
constexpr char kUntrustedServer[] = "its server runs as user ";

}  // namespace

bool IsUntrustedServerRefusal(const TTransportException& failure) {
    return failure.getType() == TTransportException::UNKNOWN &&
           std::string_view(failure.what()).find(kUntrustedServer) != std::string_view::npos;
}

void AppendUnreachedServer(kelerr::Status& status, const TTransportException& failure, const char* notRunningTerm,
                           const char* untrustedTerm) {
    AppendInternalError(status, static_cast<int>(failure.getType()), failure.what(), "thrift");
    const char* term = failure.getType() == TTransportException::NOT_OPEN ? notRunningTerm
                       : IsUntrustedServerRefusal(failure)                ? untrustedTerm
                                                                          : nullptr;
    if (term != nullptr) AppendReportElaboration(status, term);
}

namespace {

std::atomic<int> g_replyTimeoutMs{kReplyTimeoutMs};

}  // namespace

// It is there once the probe's connect succeeded, unless its question got
// no reply within the bound or a broken one.
tProbeOutcome ProbeServer(const tServerProbe& probe) {
    // A cancellation waits until the probe ended: what ends the probe, an
    // answer or not, is caught below, the cancellation's unwinding too.
    int cancelState = 0;
    ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
    struct tRestore {
        int state;
        ~tRestore() { ::pthread_setcancelstate(state, nullptr); }
    } restore{cancelState};
    std::function<void()> question;
    try {
        question = probe();
    } catch (const TTransportException& failure) {
        return IsUntrustedServerRefusal(failure) ? tProbeOutcome::kUntrusted : tProbeOutcome::kUnreached;
    } catch (...) {
        return tProbeOutcome::kUnreached;
    }
    try {
        question();
    } catch (const TTransportException& failure) {
        const bool closed = failure.getType() == TTransportException::END_OF_FILE ||
                            failure.getType() == TTransportException::NOT_OPEN;
        return closed ? tProbeOutcome::kClosed : tProbeOutcome::kNoReply;
    } catch (const apache::thrift::protocol::TProtocolException&) {
        return tProbeOutcome::kNoReply;
    } catch (...) {
        // Any other outcome (a refusal, a status) is an answer.
    }
    return tProbeOutcome::kAnswered;
}

int ReplyTimeoutMs() { return g_replyTimeoutMs.load(); }

void SetReplyTimeoutMs(int milliseconds) { g_replyTimeoutMs.store(milliseconds); }

bool IsTrustedServerUser(uid_t serverUid) { return serverUid == 0 || serverUid == ::geteuid(); }

void CheckServerCredentials(int socketDescriptor, const std::string& endpointName) {
    sockaddr_storage peerAddress{};
    socklen_t addressLength = sizeof peerAddress;
    if (::getpeername(socketDescriptor, reinterpret_cast<sockaddr*>(&peerAddress), &addressLength) != 0) {
        throw TTransportException(TTransportException::NOT_OPEN,
                                  "not connected to \"" + endpointName + "\": its listen queue stayed full");
    }
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        throw TTransportException(TTransportException::UNKNOWN,
                                  "refused \"" + endpointName + "\": the server's user cannot be read");
    }
    if (!IsTrustedServerUser(credentials.uid)) {
        throw TTransportException(TTransportException::UNKNOWN,
                                  "refused \"" + endpointName + "\": " + kUntrustedServer +
                                      std::to_string(credentials.uid) + ", neither root nor user " +
                                      std::to_string(::geteuid()) + " of this process");
    }
}

tCheckedSocket::tCheckedSocket(const std::string& path, std::shared_ptr<apache::thrift::TConfiguration> configuration,
                               std::string endpointName)
    : TSocket(path, std::move(configuration)), m_endpointName(std::move(endpointName)), m_boundMs(ReplyTimeoutMs()) {
    // The send time-out also bounds a connect waiting in a full listen
    // queue; the socket then comes back unconnected, which the check tells.
    setSendTimeout(m_boundMs);
    setRecvTimeout(m_boundMs);
}

namespace {

// The first and the longest pause before a refused connect is tried again.
constexpr int kRefusedConnectFirstPauseMs = 1;
constexpr int kRefusedConnectLongestPauseMs = 32;

}  // namespace

// Thrift's own open makes the socket without close-on-exec, so a program
// another thread starts meanwhile would hold the connection: the socket is
// made here, close-on-exec from the start, and connected blocking (the
// send time-out bounds a wait in a full listen queue); failures read as
// Thrift's own. A connect that a listening socket of the name refused (a
// server that accepts too slowly) is tried again with growing pauses until
// the bound is spent; a name nothing listens on fails at once.
void tCheckedSocket::open() {
    if (isOpen()) return;
    const std::string path = getPath();
    sockaddr_un address{};
    if (path.empty() || path.size() > sizeof address.sun_path)
        throw TTransportException(TTransportException::NOT_OPEN, " Unix Domain socket path too long");
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    const int descriptor = KeepAboveStandardDescriptors(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (descriptor < 0) throw TTransportException(TTransportException::NOT_OPEN, "socket()", errno);
    socket_ = descriptor;
    setSendTimeout(m_boundMs);
    setRecvTimeout(m_boundMs);
    using tClock = std::chrono::steady_clock;
    const tClock::time_point deadline = tClock::now() + std::chrono::milliseconds(m_boundMs);
    int pauseMs = kRefusedConnectFirstPauseMs;
    int result = 0;
    int error = 0;
    for (;;) {
        do {
            result = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), length);
        } while (result != 0 && errno == EINTR);
        error = result == 0 ? 0 : errno;
        if (error != ECONNREFUSED) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - tClock::now()).count();
        if (left <= pauseMs || !IsAbstractPathListening(path)) break;
        PauseMilliseconds(pauseMs);
        // The wait in the listen queue takes no more than the rest.
        setSendTimeout(static_cast<int>(left) - pauseMs);
        pauseMs = std::min(2 * pauseMs, kRefusedConnectLongestPauseMs);
    }
    setSendTimeout(m_boundMs);
    // A connect that timed out in the listen queue is told by the check.
    if (result != 0 && error != EAGAIN && error != EINPROGRESS) {
        apache::thrift::GlobalOutput.perror("TSocket::open() connect() " + getSocketInfo(), error);
        close();
        throw TTransportException(TTransportException::NOT_OPEN, "connect() failed", error);
    }
    try {
        CheckServerCredentials(getSocketFD(), m_endpointName);
    } catch (...) {
        close();
        throw;
    }
}

// Puts a socket time-out shortened for the rest of a wait back to its
// full bound once the send ends, however it ends.
class tCheckedSocket::tRestOfBound {
public:
    tRestOfBound(tCheckedSocket& socket, int option, int bound)
        : m_socket(socket), m_option(option), m_bound(bound), m_start(std::chrono::steady_clock::now()) {}
    ~tRestOfBound() {
        if (m_shortened) m_socket.SetTimeout(m_option, m_bound);
    }
    tRestOfBound(const tRestOfBound&) = delete;
    tRestOfBound& operator=(const tRestOfBound&) = delete;

    // After a wait that ended without data (a signal, the time-out): true
    // when some of the bound is left, which the socket's time-out is then
    // set to; false when the bound has passed. Without a bound the wait
    // goes on after a signal only.
    bool Shorten(int error) {
        if (m_bound <= 0) return error == EINTR;
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
        const int64_t left = m_bound - spent;
        if (left <= 0) return false;
        m_socket.SetTimeout(m_option, static_cast<int>(left));
        m_shortened = true;
        return true;
    }

private:
    tCheckedSocket& m_socket;
    int m_option;
    int m_bound;
    std::chrono::steady_clock::time_point m_start;
    bool m_shortened = false;
};

// The wait is a poll, not a blocking receive: a receive blocked on the
// socket is also woken each time the server takes a request off it (the
// freed request wakes every waiter of the socket), a context switch per call
// for nothing; a poll for input sleeps through that wake. A receive comes
// first: the reply is often there once the send returns (the server ran
// meanwhile), and then it is the only system call of the wait.
uint32_t tCheckedSocket::read(uint8_t* buffer, uint32_t length) {
    if (socket_ == THRIFT_INVALID_SOCKET) throw TTransportException(TTransportException::NOT_OPEN, "read on a closed socket");
    const auto start = std::chrono::steady_clock::now();
    for (bool first = true;; first = false) {
        if (!first) WaitForInput(start);
        const ssize_t got = ::recv(socket_, buffer, length, MSG_DONTWAIT);
        if (got >= 0) {
            m_received += static_cast<uint64_t>(got);
            return static_cast<uint32_t>(got);
        }
        const int error = errno;
        if (error == ECONNRESET) return 0;
        if (error == ENOTCONN) throw TTransportException(TTransportException::NOT_OPEN, "recv()", error);
        if (error != EINTR && error != EAGAIN && error != EWOULDBLOCK) {
            throw TTransportException(TTransportException::UNKNOWN, "recv()", error);
        }
    }
}

void tCheckedSocket::WaitForInput(std::chrono::steady_clock::time_point start) {
    const int bound = recvTimeout_;
    int wait = -1;
    if (bound > 0) {
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        wait = static_cast<int>(std::max<int64_t>(bound - spent, 0));
    }
    pollfd polled{socket_, POLLIN, 0};
    const int ready = ::poll(&polled, 1, wait);
    if (ready == 0) {
        throw TTransportException(TTransportException::TIMED_OUT, "no data within " + std::to_string(bound) + " ms");
    }
    if (ready < 0 && errno != EINTR) throw TTransportException(TTransportException::UNKNOWN, "poll()", errno);
}

uint32_t tCheckedSocket::write_partial(const uint8_t* buffer, uint32_t length) {
    if (socket_ == THRIFT_INVALID_SOCKET) throw TTransportException(TTransportException::NOT_OPEN, "write on a closed socket");
    tRestOfBound rest(*this, SO_SNDTIMEO, sendTimeout_);
    for (;;) {
        const ssize_t sent = ::send(socket_, buffer, length, MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<uint32_t>(sent);
        const int error = errno;
        if (error == EPIPE || error == ECONNRESET || error == ENOTCONN) {
            throw TTransportException(TTransportException::NOT_OPEN, "send()", error);
        }
        if (error != EINTR && error != EAGAIN && error != EWOULDBLOCK) {
            throw TTransportException(TTransportException::UNKNOWN, "send()", error);
        }
        // Nothing sent within the bound: the caller reports the time-out.
        if (!rest.Shorten(error)) return 0;
    }
}

void tCheckedSocket::SetTimeout(int option, int milliseconds) {
    timeval bound{milliseconds / 1000, static_cast<suseconds_t>((milliseconds % 1000) * 1000)};
    ::setsockopt(socket_, SOL_SOCKET, option, &bound, sizeof bound);
}

tReplyWait::tReplyWait(std::shared_ptr<apache::thrift::transport::TSocket> socket)
    : m_socket(std::move(socket)), m_checked(dynamic_cast<tCheckedSocket*>(m_socket.get())), m_bound(ReplyTimeoutMs()) {}

void tReplyWait::ReadReply(const std::function<void()>& read) {
    for (;;) {
        // A test may have changed the bound since the socket was made.
        const int bound = ReplyTimeoutMs();
        if (bound != m_bound) {
            m_socket->setRecvTimeout(bound);
            m_bound = bound;
        }
        const uint64_t before = m_checked != nullptr ? m_checked->Received() : 0;
        try {
            // A call that blocks by design waits here as its POSIX
            // counterpart would: a cancellation may end it.
            const tCancellableWait cancellable(m_mayBlock);
            read();
            return;
        } catch (const TTransportException& e) {
            const bool nothingCame = m_checked != nullptr && m_checked->Received() == before;
            if (e.getType() != TTransportException::TIMED_OUT || !nothingCame) throw;
        }
        if (!m_mayBlock || !m_probe) {
            throw TTransportException(TTransportException::TIMED_OUT,
                                      "no reply within " + std::to_string(bound) + " ms");
        }
        if (!ServerAnswered(ProbeServer(m_probe))) {
            throw TTransportException(TTransportException::TIMED_OUT,
                                      "no reply, and the server answers nothing else either");
        }
    }
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
