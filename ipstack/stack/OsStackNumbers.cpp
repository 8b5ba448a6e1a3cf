// Translation of the API's numbering into the host's, and of host errno
// values into status codes with their detail.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "ipstack/stack/OsStack.h"

namespace nKELVRNIPSTACK_LIB_23_8::OsStack {

namespace {

// strerror_r comes in two flavours; both give the text.
[[maybe_unused]] const char* ErrnoText(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
// The GNU flavour may return a constant string and leave the buffer untouched. The buffer's first
// byte tells which one holds the text, so the caller must pass it zeroed. Overload resolution
// picks the flavour by strerror_r's return type.
[[maybe_unused]] const char* ErrnoText(const char* result, const char* buffer) {
    return buffer[0] != '\0' ? buffer : result;
}

// Status code of socket error number 13800 + n.
constexpr int32_t SocketError(int n) { return kelvrnipstackErrSocketFirst - n; }

}  // namespace

// Hot: on the datagram path of the exports.
[[gnu::hot]] int TranslateFamily(int family) {
    // The API's numbers equal Linux's own (AF_INET is 2, AF_INET6 is 10), so the same switch also
    // serves to translate host families back.
    switch (family) {
        case 0: return AF_UNSPEC;
        case 2: return AF_INET;
        case 10: return AF_INET6;
        default: return -1;
    }
}

int TranslateSocketType(int type) {
    switch (type) {
        case 1: return SOCK_STREAM;
        case 2: return SOCK_DGRAM;
        case 3: return SOCK_RAW;
        default: return -1;
    }
}

// UDP is 8 here but 17 on the host, and IPv6 12 but 41, so the way back needs a table of its own,
// TranslateProtocolToApi. A protocol added to one must be added to the other.
int TranslateProtocolToHost(int protocol) {
    switch (protocol) {
        case 0: return 0;
        case 6: return IPPROTO_TCP;
        case 8: return IPPROTO_UDP;
        case 12: return IPPROTO_IPV6;
        default: return -1;
    }
}

int TranslateProtocolToApi(int protocol) {
    switch (protocol) {
        case 0: return 0;
        case IPPROTO_TCP: return 6;
        case IPPROTO_UDP: return 8;
        case IPPROTO_IPV6: return 12;
        // Host protocols without an API number, such as ICMP, end up here.
        default: return -1;
    }
}

int TranslateLevel(int level) {
    switch (level) {
        case 0: return IPPROTO_IP;
        case 6: return IPPROTO_TCP;
        case 8: return IPPROTO_UDP;
        case 12: return IPPROTO_IPV6;
        case 13: return SOL_SOCKET;
        default: return -1;
    }
}

// Level and option must both match: {12, 16} gives IPV6_V6ONLY, while {6, 16} gives -1. Pass the
// level before TranslateLevel has changed it, since 13 is the key for SOL_SOCKET options.
int TranslateSocketOption(int level, int option) {
    struct Entry {
        int level, option, host;
    };
    static constexpr Entry kOptions[] = {
        {0, 3, IP_ADD_MEMBERSHIP},      {0, 4, IP_DROP_MEMBERSHIP},    {0, 5, IP_MULTICAST_IF},
        {0, 6, IP_MULTICAST_TTL},       {6, 1, TCP_NODELAY},           {12, 12, IPV6_ADD_MEMBERSHIP},
        {12, 13, IPV6_DROP_MEMBERSHIP}, {12, 14, IPV6_MULTICAST_IF},   {12, 15, IPV6_MULTICAST_HOPS},
        {12, 16, IPV6_V6ONLY},          {13, 258, SO_RCVBUF},          {13, 259, SO_SNDBUF},
        {13, 261, SO_BINDTODEVICE},     {13, 262, SO_ERROR},           {13, 263, SO_LINGER},
        {13, 264, SO_REUSEADDR},
    };
    for (const Entry& entry : kOptions)
        if (entry.level == level && entry.option == option) return entry.host;
    return -1;
}

int TranslateShutdown(int how) {
    switch (how) {
        case 0: return SHUT_RD;
        case 1: return SHUT_WR;
        case 2: return SHUT_RDWR;
        default: return -1;
    }
}

// Hot: on the datagram path of the exports.
[[gnu::hot]] int TranslateFlags(int flags) { return (flags & 2) != 0 ? MSG_WAITALL : 0; }

// ECONNREFUSED, for example, becomes socket error 61, the code -13861. An errno without a case,
// such as EBADF, becomes the internal error, and its number survives only in the detail that
// AppendErrnoDetail adds.
int32_t ErrnoToCode(int errnum) {
    switch (errnum) {
        case EAGAIN: return SocketError(37);
        case ENOSPC: return SocketError(28);
        case EAFNOSUPPORT: return SocketError(22);
        case EADDRINUSE: return SocketError(49);
        case EADDRNOTAVAIL: return SocketError(50);
        case ENETUNREACH: return SocketError(52);
        case ECONNRESET: return SocketError(55);
        case ECONNREFUSED: return SocketError(61);
        case EHOSTUNREACH: return SocketError(64);
        case EINPROGRESS: return SocketError(38);
        default: return kelvrnipstackErrInternal;
    }
}

void AppendErrnoDetail(kelerr::Status& status, int errnum) {
    // Zeroed so that ErrnoText can tell whether strerror_r wrote to it.
    char buffer[256] = {};
    const char* text = ErrnoText(strerror_r(errnum, buffer, sizeof buffer), buffer);
    const kelerr::GrowContext grow = status.MakeGrowContext();
    // Each append continues at the position the previous one returned, so the fields land inside
    // the new object and their order matters.
    char* position = kelerrJson_AppendObjectGrow(status.ReserveJson(2), "internal_error", grow);
    position = kelerrJson_AppendStringGrow(position, "api", "errno", grow);
    position = kelerrJson_AppendIntGrow(position, "code", errnum, grow);
    // The text is optional: when strerror_r gives none, the detail carries just "api" and "code".
    if (text != nullptr && text[0] != '\0') kelerrJson_AppendStringGrow(position, "string", text, grow);
}

void HostError(kelerr::Status& status, const kelerr::SourceLocation& location) {
    // Saved before anything else, because the calls below may change errno.
    const int errnum = errno;
    if (errnum == 0) return;
    // The detail is added only when the status accepted the code, so a refused code leaves no
    // errno detail behind.
    if (status.SetCodeWithLocation(ErrnoToCode(errnum), location)) AppendErrnoDetail(status, errnum);
}

}  // namespace nKELVRNIPSTACK_LIB_23_8::OsStack
