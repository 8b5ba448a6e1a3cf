// The simulated stack's high-level transfers on host sockets, with time
// limits counted from the start of the request (-1 waits without limit).
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <string_view>

#include "ipstack/idl/IpcStatus.h"
#include "ipstack/stack/OsStack.h"
#include "simulation/stackp/tSimHandlers.h"

namespace kelsim::stackp {

namespace OsStack = nKELVRNIPSTACK_LIB_23_8::OsStack;

namespace {

// The end is fixed once, at construction, so a transfer made of many waits shares one limit; the
// steady clock keeps changes of the wall clock out of it. Negative limits other than -1 are
// clamped to 0 and count as already passed.
class tRequestDeadline {
public:
    explicit tRequestDeadline(int32_t timeoutMs)
        : m_infinite(timeoutMs == -1),
          m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0))) {}
    // Milliseconds left for poll: -1 without limit, 0 once passed.
    int Left() const {
        if (m_infinite) return -1;
        // The cast drops fractions of a millisecond: 149.6 ms left gives 149, and in the last
        // millisecond the result is 0 although Passed() is still false.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_end - std::chrono::steady_clock::now()).count();
        return static_cast<int>(std::max<int64_t>(left, 0));
    }
    bool Passed() const { return !m_infinite && std::chrono::steady_clock::now() >= m_end; }

private:
    bool m_infinite;
    std::chrono::steady_clock::time_point m_end;
};

// Waits for `events`; false when the time limit passed first.
bool WaitFor(int s, short events, const tRequestDeadline& deadline) {
    // Left() is asked again on each pass, so a signal does not restart the limit. With 0 left,
    // poll still looks once, so data already there is delivered even for timeoutMs 0. A hang-up or
    // socket error counts as ready too.
    pollfd entry{s, events, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, deadline.Left());
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return true;  // the receive or send reports the error
    }
}

// Bytes waiting to be read. A failed query gives -1, because 0 is what recv_tcp_high_level takes
// for a closed connection.
int Waiting(int s) {
    int count = 0;
    if (::ioctl(s, FIONREAD, &count) != 0) return -1;
    return count;
}

#define KELSIM_STATUS(status, code) (status).SetCodeWithLocation((code), KELVRNIPSTACKP_LOCATION(code))

// Modes 2 and 3 of recv_tcp_high_level pause this long between looks: poll returns at once while
// unread bytes wait, so without the pause the loop would spin.
constexpr int kPollPauseMs = 1;

}  // namespace

// The bytes go into the connection's block; the reply carries only their count and the status.
// Mode 1 collects pieces until len bytes are in, mode 2 waits until len bytes are buffered and
// takes them at once, mode 3 also ends at a CRLF, and mode 4 passes on what one receive brings.
// Any other mode reads nothing.
void tSimIpStackHandler::recv_tcp_high_level(thrift::RecvTcpHighLevelOutput& _return, int32_t s, int32_t len,
                                             int32_t tcpRecvMode, int32_t timeoutMs) {
    State().RequireInitialized();
    State().Log("recv_tcp_high_level s=" + std::to_string(s) + " len=" + std::to_string(len) +
                " mode=" + std::to_string(tcpRecvMode) + " timeoutMs=" + std::to_string(timeoutMs));
    RequireFits(len);
    const tRequestDeadline deadline(timeoutMs);
    const tSimSocketCalls::tCall call(State().SocketCalls(), s);
    char* block = m_connection.Block();
    kelerr::Status status;
    int received = 0;
    const auto receive = [&](int count) {
        const ssize_t n = ::recv(s, block + received, static_cast<size_t>(count), 0);
        if (n < 0) OsStack::HostError(status, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
        return n;
    };
    switch (tcpRecvMode) {
        case 1:
            // With len 10 and 4 bytes arriving first, the next pass asks for 6 at block + 4. If
            // the limit passes then, the client gets size 4 together with the timeout status.
            while (received < len && !status.IsFatal()) {
                if (!WaitFor(s, POLLIN, deadline)) {
                    KELSIM_STATUS(status, kelvrnipstackErrTimeout);
                    break;
                }
                const ssize_t n = receive(len - received);
                // At least one byte was asked for, so 0 means that the peer ended the stream.
                if (n == 0) KELSIM_STATUS(status, kelvrnipstackErrConnectionClosed);
                if (n > 0) received += static_cast<int>(n);
            }
            break;
        case 2:
        case 3:
            for (;;) {
                if (!WaitFor(s, POLLIN, deadline)) {
                    KELSIM_STATUS(status, kelvrnipstackErrTimeout);
                    break;
                }
                const int waiting = Waiting(s);
                if (waiting == 0) {
                    KELSIM_STATUS(status, kelvrnipstackErrConnectionClosed);
                    break;
                }
                int take = 0;
                if (tcpRecvMode == 3 && waiting > 0) {
                    // MSG_PEEK leaves the bytes in the socket, so what follows the line end stays
                    // for the next request. With OK, CRLF, AB waiting and len 100, the CRLF is
                    // found at 2, take becomes 4 and AB remains.
                    std::string peek(static_cast<size_t>(std::min(waiting, len)), '\0');
                    const ssize_t n = ::recv(s, peek.data(), peek.size(), MSG_PEEK);
                    const size_t line = std::string_view(peek.data(), n > 0 ? static_cast<size_t>(n) : 0).find("\r\n");
                    if (line != std::string_view::npos) take = static_cast<int>(line + 2);
                }
                // Without a line end, len buffered bytes still complete the request, so mode 3
                // does not keep waiting on a line longer than len.
                if (take == 0 && waiting >= len) take = len;
                if (take > 0) {
                    const ssize_t n = ::recv(s, block, static_cast<size_t>(take), MSG_WAITALL);
                    if (n < 0) OsStack::HostError(status, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
                    if (n > 0) received = static_cast<int>(n);
                    break;
                }
                // Needed besides WaitFor, which returns true as long as some bytes are waiting and
                // so would not notice the limit while a message stays incomplete.
                if (deadline.Passed()) {
                    KELSIM_STATUS(status, kelvrnipstackErrTimeout);
                    break;
                }
                ::poll(nullptr, 0, kPollPauseMs);
            }
            break;
        case 4:
            if (!WaitFor(s, POLLIN, deadline)) {
                KELSIM_STATUS(status, kelvrnipstackErrTimeout);
            } else {
                const ssize_t n = receive(len);
                if (n > 0) received = static_cast<int>(n);
            }
            break;
        default:
            break;
    }
    _return.size = received;
    _return.status = nKELVRNIPSTACK_LIB_23_8::ToThriftStatus(status);
}

// Sends from the connection's block until size bytes are out, the status is fatal or the limit
// passes. One limit covers all partial sends, and sentSize counts what went out even on an error.
void tSimIpStackHandler::sendto_high_level(thrift::SendToHighLevelOutput& _return, int32_t s, int32_t size,
                                           const std::string& to, int32_t timeoutMs) {
    State().RequireInitialized();
    State().Log("sendto_high_level s=" + std::to_string(s) + " size=" + std::to_string(size) +
                " tolen=" + std::to_string(to.size()) + " timeoutMs=" + std::to_string(timeoutMs));
    RequireFits(size);
    const tRequestDeadline deadline(timeoutMs);
    sockaddr_storage address{};
    // Copied because the string's bytes carry no alignment promise for an address structure.
    // Longer input is cut to the structure's size, and an empty `to` becomes a null destination
    // with length 0.
    std::memcpy(&address, to.data(), std::min(to.size(), sizeof address));
    const qvsockaddr* destination = to.empty() ? nullptr : reinterpret_cast<const qvsockaddr*>(&address);
    const int destinationLength = static_cast<int>(std::min(to.size(), sizeof address));
    kelerr::Status status;
    const tSimSocketCalls::tCall call(State().SocketCalls(), s);
    int sent = 0;
    while (sent < size && !status.IsFatal()) {
        if (!WaitFor(s, POLLOUT, deadline)) {
            KELSIM_STATUS(status, kelvrnipstackErrTimeout);
            break;
        }
        const int n = OsStack::sendto(s, m_connection.Block() + sent, size - sent, 0, destination,
                                      destinationLength, status);
        if (n > 0) sent += n;
    }
    _return.sentSize = sent;
    _return.status = nKELVRNIPSTACK_LIB_23_8::ToThriftStatus(status);
}

// One wait and one receive, since a datagram comes whole. An addrlen of 0 or less asks for no
// sender address. After a timeout, addr still holds addrlen zero bytes.
void tSimIpStackHandler::recv_udp_high_level(thrift::RecvUdpHighLevelOutput& _return, int32_t s, int32_t len,
                                             int32_t addrlen, int32_t timeoutMs) {
    State().RequireInitialized();
    State().Log("recv_udp_high_level s=" + std::to_string(s) + " len=" + std::to_string(len) +
                " addrlen=" + std::to_string(addrlen) + " timeoutMs=" + std::to_string(timeoutMs));
    RequireFits(len);
    const tRequestDeadline deadline(timeoutMs);
    kelerr::Status status;
    std::string address(static_cast<size_t>(std::max(addrlen, 0)), '\0');
    int addressLength = static_cast<int>(address.size());
    _return.size = 0;
    const tSimSocketCalls::tCall call(State().SocketCalls(), s);
    if (!WaitFor(s, POLLIN, deadline)) {
        KELSIM_STATUS(status, kelvrnipstackErrTimeout);
    } else {
        const int n = OsStack::recvfrom(s, m_connection.Block(), len, 0,
                                        address.empty() ? nullptr : reinterpret_cast<qvsockaddr*>(address.data()),
                                        address.empty() ? nullptr : &addressLength, status);
        _return.size = std::max(n, 0);
    }
    _return.addr = address;
    _return.addrlenRequired = address.empty() ? 0 : addressLength;
    _return.status = nKELVRNIPSTACK_LIB_23_8::ToThriftStatus(status);
}

}  // namespace kelsim::stackp
