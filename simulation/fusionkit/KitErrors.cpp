// Kit error numbers: lwIP's Linux errno values in the kit's numbering, and
// the kit's texts for them.
#include "simulation/fusionkit/KitInternal.h"

#include <cerrno>

namespace fusionkit {

// The case labels are the platform's errno values and the results are the kit's numbers. The same
// name can stand for different values on the two sides, so an errno must pass through here exactly
// once before it reaches the kit's user.
int KitErrorFromErrno(int e) {
  switch (e) {
    case 0: return 0;
    case EAGAIN: return FNS_EAGAIN;
    // An unsupported address family has no number of its own here and is reported as an invalid
    // argument.
    case EAFNOSUPPORT: return FNS_EINVAL;
    case EINPROGRESS: return FNS_EINPROGRESS;
    case EALREADY: return FNS_EALREADY;
    // The kit makes no difference between a descriptor that is no socket and a bad one: both give
    // EBADF, for which fclStrerror has the text under 9.
    case ENOTSOCK: return EBADF;
    case EDESTADDRREQ: return FNS_EDESTADDRREQ;
    case EMSGSIZE: return FNS_EMSGSIZE;
    case EPROTOTYPE: return FNS_EPROTOTYPE;
    case ENOPROTOOPT: return FNS_ENOPROTOOPT;
    case EPROTONOSUPPORT: return FNS_EPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return FNS_ESOCKTNOSUPPORT;
    case EOPNOTSUPP: return FNS_EOPNOTSUPP;
    case EPFNOSUPPORT: return FNS_EPFNOSUPPORT;
    case EADDRINUSE: return FNS_EADDRINUSE;
    case EADDRNOTAVAIL: return FNS_EADDRNOTAVAIL;
    case ENETDOWN: return FNS_ENETDOWN;
    case ENETUNREACH: return FNS_ENETUNREACH;
    case ENETRESET: return FNS_ENETRESET;
    case ECONNABORTED: return FNS_ECONNABORTED;
    case ECONNRESET: return FNS_ECONNRESET;
    case ENOBUFS: return FNS_ENOBUFS;
    case EPIPE: return FNS_EPIPE;
    case EISCONN: return FNS_EISCONN;
    case ENOTCONN: return FNS_ENOTCONN;
    case ESHUTDOWN: return FNS_ESHUTDOWN;
    case ETIMEDOUT: return FNS_ETIMEDOUT;
    case ECONNREFUSED: return FNS_ECONNREFUSED;
    case EHOSTDOWN: return FNS_EHOSTDOWN;
    case EHOSTUNREACH: return FNS_EHOSTUNREACH;
    // For example 2 comes back as 2, while 30 or -1 gives FNS_EINVAL. EAGAIN is 11 on Linux and
    // would pass through unchanged, so it needs its own case above.
    default:
      // The classic numbers below 30 keep their meaning; anything else is
      // an invalid request from the kit's point of view.
      return (e > 0 && e < 30) ? e : FNS_EINVAL;
  }
}

}  // namespace fusionkit

// Expects a kit number, not an errno. The texts are string literals: the caller must not free
// them, and the result is never null. Bare numbers and FNS_ constants share one switch, so two
// labels with the same value would not compile.
extern "C" const char* fclStrerror(int error) {
  switch (error) {
    case 0: return "no error";
    // Also what a failing device callback and unlisted lwIP results are turned into.
    case 5: return "input/output error";
    // The interface functions return this when FindDevice knows no device of the given name.
    case 6: return "no such interface";
    case 17: return "already exists";
    case 9: return "bad socket descriptor";
    // Not only for memory: a device name already taken and a second IPv4 address on an interface
    // return this number too.
    case FNS_ENOMEM: return "out of memory";
    case 14: return "bad address";
    case 19: return "no such device";
    case FNS_EINVAL: return "invalid argument";
    case FNS_ENFILE: return "too many open sockets";
    case 24: return "too many open files";
    case FNS_ENOSPC: return "no space left";
    case FNS_EPIPE: return "broken pipe";
    case FNS_EAGAIN: return "operation would block";
    case FNS_EINPROGRESS: return "operation in progress";
    case FNS_EALREADY: return "operation already in progress";
    case FNS_EDESTADDRREQ: return "destination address required";
    case FNS_EMSGSIZE: return "message too long";
    case FNS_EPROTOTYPE: return "protocol wrong type for socket";
    case FNS_ENOPROTOOPT: return "protocol option not available";
    case FNS_EPROTONOSUPPORT: return "protocol not supported";
    case FNS_ESOCKTNOSUPPORT: return "socket type not supported";
    case FNS_EOPNOTSUPP: return "operation not supported";
    case FNS_EPFNOSUPPORT: return "protocol family not supported";
    // Covers more than sockets: an IPv6 address the interface already has, and a VLAN id already
    // used on the same parent.
    case FNS_EADDRINUSE: return "address already in use";
    case FNS_EADDRNOTAVAIL: return "address not available";
    case FNS_ENETDOWN: return "network is down";
    case FNS_ENETUNREACH: return "network unreachable";
    case FNS_ENETRESET: return "network dropped connection on reset";
    case FNS_ECONNABORTED: return "connection aborted";
    case FNS_ECONNRESET: return "connection reset by peer";
    case FNS_ENOBUFS: return "no buffer space available";
    case FNS_EISCONN: return "socket is already connected";
    case FNS_ENOTCONN: return "socket is not connected";
    case FNS_ESHUTDOWN: return "socket has been shut down";
    case FNS_ETIMEDOUT: return "connection timed out";
    case FNS_ECONNREFUSED: return "connection refused";
    case FNS_EHOSTDOWN: return "host is down";
    case FNS_EHOSTUNREACH: return "host unreachable";
    case FNS_EIPSEC_UNAVAILABLE: return "IPsec traffic is not available in this build";
    default: return "unknown error";
  }
}
