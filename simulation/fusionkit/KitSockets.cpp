// Socket calls of the kit over lwIP's sockets: kit numbering in, lwIP's
// result out, failures as kit error numbers in *err.
#include "simulation/fusionkit/KitInternal.h"
#include "simulation/fusionkit/KitOptions.h"

#include <fcntl.h>
#include <netinet/in.h>

#include <cerrno>

extern "C" {
#include "lwip/api.h"
#include "lwip/priv/sockets_priv.h"
#include "lwip/sockets.h"
#include "lwip/tcp.h"
}

namespace fusionkit {
namespace {

// Whether the kit runs; sets ENETDOWN when it does not.
bool Running(int* err) {
  *err = 0;
  if (CurrentStartMode() == StartMode::kNone) {
    *err = FNS_ENETDOWN;
    return false;
  }
  return true;
}

// lwIP's result, with errno as the kit error when it failed.
int Result(int result, int* err) {
  *err = result < 0 ? KitErrorFromErrno(errno) : 0;
  return result;
}

int Refuse(int error, int* err) {
  *err = error;
  return -1;
}

int LinuxFlags(int kitFlags) {
  int flags = 0;
  if (kitFlags & FNS_MSG_PEEK) flags |= MSG_PEEK;
  if (kitFlags & FNS_MSG_WAITALL) flags |= MSG_WAITALL;
  if (kitFlags & FNS_MSG_DONTWAIT) flags |= MSG_DONTWAIT;
  return flags;
}

bool Blocks(int s, int kitFlags) {
  if (kitFlags & FNS_MSG_DONTWAIT) {
    return false;
  }
  const int fl = lwip_fcntl(s, F_GETFL, 0);
  return fl >= 0 && (fl & O_NONBLOCK) == 0;
}

// Checks domain, type and protocol as the kit accepts them.
int CheckSocketKind(int domain, int type, int protocol) {
  if (domain != FNS_AF_INET && domain != FNS_AF_INET6) {
    return FNS_EINVAL;
  }
  if (domain == FNS_AF_INET6 && CurrentStartMode() != StartMode::kDual) {
    return FNS_EINVAL;
  }
  switch (type) {
    case FNS_SOCK_STREAM:
      return (protocol == 0 || protocol == FNS_IPPROTO_TCP) ? 0 : FNS_EPROTONOSUPPORT;
    case FNS_SOCK_DGRAM:
      return (protocol == 0 || protocol == FNS_IPPROTO_UDP) ? 0 : FNS_EPROTONOSUPPORT;
    case FNS_SOCK_RAW:
      return (protocol >= 0 && protocol <= 255) ? 0 : FNS_EPROTONOSUPPORT;
    default:
      return FNS_ESOCKTNOSUPPORT;
  }
}

}  // namespace

int* ErrorSlot(int* err) {
  thread_local int ignored = 0;
  return err != nullptr ? err : &ignored;
}

}  // namespace fusionkit

using namespace fusionkit;

extern "C" {

int fnsSocket(int domain, int type, int protocol, int* err) {
  err = ErrorSlot(err);
  if (!Running(err)) return -1;
  if (const int refused = CheckSocketKind(domain, type, protocol); refused != 0) {
    return Refuse(refused, err);
  }
  return Result(lwip_socket(LinuxFamilyFromKit(domain), type, protocol), err);
}

int fnsClose(int s, int* err) {
  err = ErrorSlot(err);
  if (!Running(err)) return -1;
  ForgetSocketOptions(s);
  {
    // A listening socket closes without a reset whatever its linger: lwIP
    // cannot abort a listening connection.
    KitLockGuard lock;
    const lwip_sock* sock = lwip_socket_dbg_get_socket(s);
    if (sock != nullptr && sock->conn != nullptr && NETCONNTYPE_GROUP(sock->conn->type) == NETCONN_TCP &&
        sock->conn->pcb.tcp != nullptr && sock->conn->pcb.tcp->state == LISTEN) {
      sock->conn->linger = -1;
    }
  }
  return Result(lwip_close(s), err);
}

int fnsBind(int s, const sockaddr* address, int length, int* err) {
  err = ErrorSlot(err);
  if (!Running(err)) return -1;
  LinuxAddress converted;
  if (address == nullptr || ToLinuxAddress(address, length, converted) != 0) {
    return Refuse(FNS_EINVAL, err);
  }
  return Result(lwip_bind(s, converted.Get(), converted.length), err);
}

int fnsConnect(int s, const sockaddr* address, int length, int* err) {
  err = ErrorSlot(err);
  if (!Running(err)) return -1;
  LinuxAddress converted;
  if (address == nullptr || ToLinuxAddress(address, length, converted) != 0) {
    return Refuse(FNS_EINVAL, err);
  }
  const int result = Result(lwip_connect(s, converted.Get(), converted.length), err);
  if (*err == FNS_ECONNRESET) {
    *err = FNS_ECONNREFUSED;  // a reset answering the connection request
  }
  return result;
}

int fnsAccept(int s, sockaddr* address, int* length, int* err) {
  err = ErrorSlot(err);
  if (!Running(err)) return -1;
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof(peer);
  const bool wantPeer = address != nullptr && length != nullptr;
  QueueUse use(s, Queue::kReceive, Blocks(s, 0));
  const int result = Result(
      lwip_accept(s, wantPeer ? reinterpret_cast<sockaddr*>(&peer) : nullptr, wantPeer ? &peerLength : nullptr),
      err);
  if (result >= 0 && wantPeer) {
    ToKitAddress(peer, peerLength, address, length);
  }
  return result;
}

int fnsListen(int s, int backlog, int* err) {
  err = ErrorSlot(err);
  if (!Running(err)) return -1;
  return Result(lwip_listen(s, backlog), err);
}

int fnsRecvFromTo(int s, void* buffer, int length, int flags, sockaddr* from, int* fromLength, sockaddr* to,
                  int* toLength, int* err) {
  err = ErrorSlot(err);
  if (!Running(err)) return -1;
  if (length < 0 || (buffer == nullptr && length > 0)) {
    return Refuse(FNS_EINVAL, err);
  }
  sockaddr_storage source{};
  socklen_t sourceLength = sizeof(source);
  const bool wantSource = from != nullptr && fromLength != nullptr;
  int result;
  {
    QueueUse use(s, Queue::kReceive, Blocks(s, flags));
    result = Result(lwip_recvfrom(s, buffer, static_cast<size_t>(length), LinuxFlags(flags),
                                  wantSource ? reinterpret_cast<sockaddr*>(&source) : nullptr,
                                  wantSource ? &sourceLength : nullptr),
                    err);
  }
  if (result >= 0 && wantSource) {
    ToKitAddress(source, sourceLength, from, fromLength);
  }
  if (result >= 0 && to != nullptr && toLength != nullptr) {
    // The destination is the socket's own address.
    sockaddr_storage local{};
    socklen_t localLength = sizeof(local);
    if (lwip_getsockname(s, reinterpret_cast<sockaddr*>(&local), &localLength) == 0) {
      ToKitAddress(local, localLength, to, toLength);
    } else {
      *toLength = 0;
    }
  }
  return result;
}

int fnsSendTo(int s, const void* data, int length, int flags, const sockaddr* to, int toLength, int* err) {
  err = ErrorSlot(err);
  if (!Running(err)) return -1;
  if (length < 0 || (data == nullptr && length > 0)) {
    return Refuse(FNS_EINVAL, err);
  }
  LinuxAddress converted;
  if (to != nullptr && ToLinuxAddress(to, toLength, converted) != 0) {
    return Refuse(FNS_EINVAL, err);
  }
  QueueUse use(s, Queue::kSend, Blocks(s, flags));
  return Result(lwip_sendto(s, data, static_cast<size_t>(length), LinuxFlags(flags),
                            to != nullptr ? converted.Get() : nullptr, to != nullptr ? converted.length : 0),
                err);
}

int fnsGetSockName(int s, sockaddr* address, int* length, int* err) {
  err = ErrorSlot(err);
  if (!Running(err)) return -1;
  if (address == nullptr || length == nullptr || *length < 0) {
    return Refuse(FNS_EINVAL, err);
  }
  sockaddr_storage local{};
  socklen_t localLength = sizeof(local);
  const int result = Result(lwip_getsockname(s, reinterpret_cast<sockaddr*>(&local), &localLength), err);
  if (result == 0) {
    ToKitAddress(local, localLength, address, length);
  }
  return result;
}

int fnsGetPeerName(int s, sockaddr* address, int* length, int* err) {
  err = ErrorSlot(err);
  if (!Running(err)) return -1;
  if (address == nullptr || length == nullptr || *length < 0) {
    return Refuse(FNS_EINVAL, err);
  }
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof(peer);
  const int result = Result(lwip_getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLength), err);
  if (result == 0) {
    ToKitAddress(peer, peerLength, address, length);
  }
  return result;
}

int fnsShutdown(int s, int how, int* err) {
  err = ErrorSlot(err);
  if (!Running(err)) return -1;
  if (how < FNS_SHUT_RD || how > FNS_SHUT_RDWR) {
    return Refuse(FNS_EINVAL, err);
  }
  KitLockGuard lock;
  const int result = Result(lwip_shutdown(s, how), err);
  if (*err == FNS_ENOTCONN) {
    // lwIP refuses a shut-down while the connection is being made; the kit
    // reports that as still in progress.
    const lwip_sock* sock = lwip_socket_dbg_get_socket(s);
    if (sock != nullptr && sock->conn != nullptr && sock->conn->state == NETCONN_CONNECT) {
      *err = FNS_EINPROGRESS;
    }
  }
  return result;
}

int fnsSockAtMark(int s, int* err) {
  err = ErrorSlot(err);
  if (!Running(err)) return -1;
  // lwIP has no out-of-band data: a valid socket is never at the mark.
  return lwip_fcntl(s, F_GETFL, 0) < 0 ? Result(-1, err) : 0;
}

int fnsIoctl(int s, int request, void* argument, int argumentLength, int extra, int* err) {
  (void)extra;
  err = ErrorSlot(err);
  if (!Running(err)) return -1;
  if (argument == nullptr || argumentLength < static_cast<int>(sizeof(int))) {
    return Refuse(FNS_EINVAL, err);
  }
  switch (request) {
    case FNS_FIONBIO:
      return Result(lwip_ioctl(s, FIONBIO, argument), err);
    case FNS_FIONREAD:
      return Result(lwip_ioctl(s, FIONREAD, argument), err);
    default:
      return Refuse(FNS_EINVAL, err);
  }
}

}  // extern "C"
