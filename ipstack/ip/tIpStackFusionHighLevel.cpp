// The kit stack's high-level calls: the four TCP receive modes, the send
// that goes on until everything left, and the UDP receive.
#include <cerrno>
#include <cstring>

#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/ip/FusionNumbers.h"
#include "ipstack/ip/tIpStackFusion.h"
#include "ipstack/tcpip/sockets.h"

namespace nKELVRNIPSTACK_23_8 {

using namespace FusionNumbers;

namespace {

// Gives sockets blocking transfers with a time-out, built from kit calls that do not wait and a
// select in WaitForSocket. recv_tcp_high_level picks one of four receive routines by mode; the
// looping ones, like the send, take a start time once and measure what is left from it, so
// repeated waits share a single time-out. A time-out of -1 means no limit. The outcome travels in
// the status and the byte count, while the three public calls return 0 even on failure, so callers
// must look at the status.
timespec Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

void SleepOneMillisecond() {
    timespec request{0, 1000000};
    // nanosleep writes the unslept time back into the request, so after a signal only the rest is
    // slept.
    while (nanosleep(&request, &request) == -1 && errno == EINTR) {
    }
}

void SetStatus(kelerr::Status& status, int32_t code, const kelerr::SourceLocation& location) {
    status.SetCodeWithLocation(code, location);
}

// The remaining time of a wait: the time-out itself when it is unlimited.
int WaitTime(int timeoutMs, const timespec& start) {
    // -1 has to bypass the subtraction, which would turn it into 0, an expired wait.
    return timeoutMs == -1 ? -1 : tIpStackFusion::RemainingMilliseconds(timeoutMs, start);
}

// The kit failure rule; a failure the kit recorded no error for still ends
// the call, as an internal error.
void Failure(kelerr::Status& status, const kelerr::SourceLocation& location) {
    FusionNumbers::KitFailure(status, location);
    if (!status.IsFatal())
        SetStatus(status, kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
}

bool TimeLeft(int timeoutMs, const timespec& start) {
    return timeoutMs == -1 || tIpStackFusion::RemainingMilliseconds(timeoutMs, start) > 0;
}

}  // namespace

int tIpStackFusion::RemainingMilliseconds(int timeoutMs, const timespec& start) {
    const timespec now = Now();
    // The nanosecond difference may be negative and then corrects the seconds: from 10.9 s to 12.1
    // s gives 2000 - 800 = 1200 ms, which leaves 300 of a 1500 ms time-out.
    const int64_t elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    const int64_t remaining = static_cast<int64_t>(timeoutMs) - elapsed;
    return remaining > 0 ? static_cast<int>(remaining) : 0;
}

void tIpStackFusion::WaitForSocket(int s, SelectMode mode, int timeoutMs, kelerr::Status& status) {
    // The descriptor indexes the bit arrays below, so the range must be checked first. Descriptor
    // 37, for example, is bit 5 of word 1.
    if (s < 0 || s >= static_cast<int>(FNS_FD_SETSIZE)) {
        SetStatus(status, kelvrnipstackErrSocketInvalid, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrSocketInvalid));
        return;
    }
    fns_fd_set wait{};
    fns_fd_set exception{};
    wait.fds_bits[s / 32] = 1u << (s % 32);
    exception.fds_bits[s / 32] = 1u << (s % 32);
    // Split into seconds and microseconds: 2500 ms becomes 2 and 500000. For -1 the value is not
    // used, as select then gets a null pointer and waits without limit.
    fclTimeval time{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int result = nFusion::select(s + 1, mode == SelectMode::kSelectReadable ? &wait : nullptr,
                                       mode == SelectMode::kSelectWritable ? &wait : nullptr, &exception,
                                       timeoutMs == -1 ? nullptr : &time);
    if (result == -1) KitFailure(status, KIT_CALL_LOCATION());
    const uint32_t bit = 1u << (s % 32);
    const bool waited = mode == SelectMode::kSelectReadable || mode == SelectMode::kSelectWritable;
    // An exceptional condition also ends the wait as ready, so that the caller's next kit call can
    // meet the error itself.
    if ((waited && (wait.fds_bits[s / 32] & bit) != 0) || (exception.fds_bits[s / 32] & bit) != 0) return;
    SetStatus(status, kelvrnipstackErrTimeout, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrTimeout));
}

int tIpStackFusion::BytesAvailable(int s, kelerr::Status& status) {
    int32_t value = 0;
    int length = sizeof value;
    if (nFusion::getsockopt(s, FNS_SOL_SOCKET, FNS_SO_RXDATA, &value, &length) == -1) {
        KitFailure(status, KIT_CALL_LOCATION());
        return -1;
    }
    return value;
}

bool tIpStackFusion::CheckBufferAndWait(int s, int len, int timeoutMs, const timespec& start,
                                        kelerr::Status& status) {
    int32_t size = 0;
    int length = sizeof size;
    if (nFusion::getsockopt(s, FNS_SOL_SOCKET, FNS_SO_RCVBUF, &size, &length) == -1) {
        KitFailure(status, KIT_CALL_LOCATION());
        if (status.IsFatal()) return false;
    }
    // Modes 2 and 3 leave the data queued in the kit until enough is there. A request larger than
    // the receive buffer could never be met that way, so it is refused before waiting.
    if (size < len) {
        SetStatus(status, kelvrnipstackErrTooLarge, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrTooLarge));
        return false;
    }
    WaitForSocket(s, SelectMode::kSelectReadable, WaitTime(timeoutMs, start), status);
    return !status.IsFatal();
}

// Takes bytes out of the socket as they come and adds them to *received, which must be 0 on entry.
// With len 10, a first read of 4 makes the next one ask for 6 at offset 4. On a time-out or a
// closed connection the count still tells how many bytes are already in the buffer.
void tIpStackFusion::RecvTcpExact(int s, char* buffer, int len, int timeoutMs, int* received,
                                  kelerr::Status& status) {
    const timespec start = Now();
    for (;;) {
        WaitForSocket(s, SelectMode::kSelectReadable, WaitTime(timeoutMs, start), status);
        if (status.IsFatal()) return;
        const int n = nFusion::recvfrom(s, buffer + *received, len - *received, FNS_MSG_DONTWAIT, nullptr, nullptr);
        if (n == -1) {
            Failure(status, KIT_CALL_LOCATION());
            // With a time-out of 0, finding nothing to read is the expected end of a poll, so the
            // kit's error is replaced by the time-out code.
            if (status.GetCode() == -KitErrorToStatus(FNS_EAGAIN, false) && timeoutMs == 0) {
                status = kelerr::Status{};
                SetStatus(status, kelvrnipstackErrTimeout, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrTimeout));
            }
            if (status.IsFatal()) return;
            continue;
        }
        if (n == 0) {
            // The test keeps a request for 0 bytes from being reported as a closed connection.
            if (*received < len)
                SetStatus(status, kelvrnipstackErrConnectionClosed,
                          KELVRNIPSTACKP_LOCATION(kelvrnipstackErrConnectionClosed));
            return;
        }
        *received += n;
        if (*received >= len) return;
    }
}

// All or nothing, unlike RecvTcpExact: until len bytes are queued none is removed, so after a
// time-out *received is 0 and the bytes remain for a later call.
void tIpStackFusion::RecvTcpWhenAvailable(int s, char* buffer, int len, int timeoutMs, int* received,
                                          kelerr::Status& status) {
    const timespec start = Now();
    if (!CheckBufferAndWait(s, len, timeoutMs, start, status)) return;
    for (;;) {
        const int available = BytesAvailable(s, status);
        if (status.IsFatal()) return;
        // The wait reported the socket ready, so an empty queue is taken as the end of the
        // connection.
        if (available == 0) {
            SetStatus(status, kelvrnipstackErrConnectionClosed,
                      KELVRNIPSTACKP_LOCATION(kelvrnipstackErrConnectionClosed));
            return;
        }
        if (available >= len) {
            const int n = nFusion::recvfrom(s, buffer, len, FNS_MSG_DONTWAIT, nullptr, nullptr);
            if (n == -1) KitFailure(status, KIT_CALL_LOCATION());
            else *received = n;
            return;
        }
        // select would return at once while some bytes are queued and cannot wait for more of
        // them, hence the polling. The time is checked after the attempt, so even a time-out of 0
        // looks at the queue once.
        SleepOneMillisecond();
        if (!TimeLeft(timeoutMs, start)) {
            SetStatus(status, kelvrnipstackErrTimeout, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrTimeout));
            return;
        }
    }
}

// Peeks at the queued bytes to find the first CR LF, then reads just up to and including it, so
// whatever follows stays queued for the next call. Each turn peeks from the start of the line
// again, so a CR LF split between two arrivals is still found.
void tIpStackFusion::RecvTcpLine(int s, char* buffer, int len, int timeoutMs, int* received,
                                 kelerr::Status& status) {
    const timespec start = Now();
    if (!CheckBufferAndWait(s, len, timeoutMs, start, status)) return;
    for (;;) {
        const int available = BytesAvailable(s, status);
        if (status.IsFatal()) return;
        if (available == 0) {
            SetStatus(status, kelvrnipstackErrConnectionClosed,
                      KELVRNIPSTACKP_LOCATION(kelvrnipstackErrConnectionClosed));
            return;
        }
        const int wanted = available < len ? available : len;
        const int n = nFusion::recvfrom(s, buffer, wanted, FNS_MSG_DONTWAIT | FNS_MSG_PEEK, nullptr, nullptr);
        if (n == -1) {
            KitFailure(status, KIT_CALL_LOCATION());
            if (status.IsFatal()) return;
        }
        int lineLength = 0;
        // Stops at n - 2 because each step also looks at i + 1. For "AB\r\nC" the match is at i =
        // 2 and the line length is 4; "C" stays in the kit.
        for (int i = 0; n >= 2 && i <= n - 2; ++i) {
            if (buffer[i] == '\r' && buffer[i + 1] == '\n') {
                lineLength = i + 2;
                break;
            }
        }
        // A full buffer without CR LF is delivered as it is, since no longer line could fit. With
        // len 4 and "ABCDE" queued the caller gets "ABCD", and must check for the line end itself.
        if (lineLength == 0 && n >= len) lineLength = len;
        if (lineLength > 0) {
            // Now the bytes are really removed. The buffer may hold peeked bytes beyond this
            // length, so only the first *received bytes count as the result.
            const int got = nFusion::recvfrom(s, buffer, lineLength, FNS_MSG_DONTWAIT, nullptr, nullptr);
            if (got == -1) KitFailure(status, KIT_CALL_LOCATION());
            else *received = got;
            return;
        }
        SleepOneMillisecond();
        if (!TimeLeft(timeoutMs, start)) {
            SetStatus(status, kelvrnipstackErrTimeout, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrTimeout));
            return;
        }
    }
}

// One wait and one read of whatever is there, up to len. A read of 0 bytes is no error here,
// whereas modes 1 to 3 report a closed connection.
void tIpStackFusion::RecvTcpOnce(int s, char* buffer, int len, int timeoutMs, int* received,
                                 kelerr::Status& status) {
    WaitForSocket(s, SelectMode::kSelectReadable, timeoutMs, status);
    const int n = nFusion::recvfrom(s, buffer, len, FNS_MSG_DONTWAIT, nullptr, nullptr);
    if (n == -1) KitFailure(status, KIT_CALL_LOCATION());
    if (!status.IsFatal() && n >= 0) *received = n;
}

int tIpStackFusion::recv_tcp_high_level(int s, void* buffer, int len, int mode, int timeoutMs, int* received,
                                        kelerr::Status& status) {
    int count = 0;
    // Callers may pass no counter; the local one spares the receive routines a null test. It is
    // zeroed before the switch because RecvTcpExact adds to it.
    int* out = received != nullptr ? received : &count;
    *out = 0;
    char* bytes = static_cast<char*>(buffer);
    switch (mode) {
        case 1: RecvTcpExact(s, bytes, len, timeoutMs, out, status); break;
        case 2: RecvTcpWhenAvailable(s, bytes, len, timeoutMs, out, status); break;
        case 3: RecvTcpLine(s, bytes, len, timeoutMs, out, status); break;
        case 4: RecvTcpOnce(s, bytes, len, timeoutMs, out, status); break;
        default: break;
    }
    return 0;
}

int tIpStackFusion::sendto_high_level(int s, const void* data, int len, const qvsockaddr* to, int tolen,
                                      int timeoutMs, int* sent, kelerr::Status& status) {
    int count = 0;
    int* out = sent != nullptr ? sent : &count;
    *out = 0;
    uint8_t copy[128];
    int kitLength = tolen;
    const sockaddr* destination = static_cast<const sockaddr*>(AddressToKit(to, kitLength, copy));
    const timespec start = Now();
    const char* bytes = static_cast<const char*>(data);
    for (int turn = 1;; ++turn) {
        // Sending is tried before any wait, and a partial send moves the offset: if 600 of 1000
        // bytes go, the next turn offers the remaining 400.
        const int n = nFusion::sendto(s, bytes + *out, len - *out, FNS_MSG_DONTWAIT, destination, kitLength);
        if (n >= 0) {
            *out += n;
        } else {
            const int error = nFusion::getlasterror(nullptr, nullptr);
            const int32_t code = KitErrorToStatus(error, false);
            // Both errors are treated as a lack of room for now, so the send is retried after a
            // wait; other errors end the call.
            if (code == KitErrorToStatus(FNS_EAGAIN, false) || code == KitErrorToStatus(FNS_ENOSPC, false)) {
                const int remaining = WaitTime(timeoutMs, start);
                // An unlimited wait gives -1 here and so never expires. With a time-out of 0 the
                // first refusal ends the call.
                if (remaining == 0) {
                    SetStatus(status, kelvrnipstackErrTimeout, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrTimeout));
                } else {
                    WaitForSocket(s, SelectMode::kSelectWritable, remaining, status);
                    // For sends with a destination, the pause from the second turn on keeps the
                    // loop from spinning when select reports the socket writable but the kit still
                    // refuses the data.
                    if (!status.IsFatal() && turn >= 2 && to != nullptr) SleepOneMillisecond();
                }
            } else {
                Failure(status, KIT_CALL_LOCATION());
            }
        }
        // Tested at the end, so a length of 0 still makes one send. After a failure *out keeps the
        // bytes already accepted.
        if (status.IsFatal() || *out >= len) break;
    }
    return 0;
}

// Receives at most once, after one wait for readability. If that wait fails, the buffer and the
// address are left untouched and the count is 0.
int tIpStackFusion::recv_udp_high_level(int s, void* buffer, int len, qvsockaddr* from, int* fromlen, int timeoutMs,
                                        int* received, kelerr::Status& status) {
    int count = 0;
    int* out = received != nullptr ? received : &count;
    *out = 0;
    WaitForSocket(s, SelectMode::kSelectReadable, timeoutMs, status);
    if (status.IsFatal()) return 0;
    const int n = nFusion::recvfrom(s, buffer, len, FNS_MSG_DONTWAIT, reinterpret_cast<sockaddr*>(from), fromlen);
    if (n == -1) KitFailure(status, KIT_CALL_LOCATION());
    // The kit wrote its own form of address into the caller's storage, so it is translated in
    // place.
    AddressFromKit(from);
    // An empty datagram is a success with a count of 0, so callers must tell it from a failure by
    // the status.
    if (!status.IsFatal() && n >= 0) *out = n;
    return 0;
}

}  // namespace nKELVRNIPSTACK_23_8
