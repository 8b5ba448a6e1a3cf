// Socket calls of the kit over lwIP's sockets: kit numbering in, lwIP's
// result out, failures as kit error numbers in *err.
#include "simulation/fusionkit/KitInternal.h"
#include "simulation/fusionkit/KitOptions.h"

#include <fcntl.h>
#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

extern "C" {
#include "lwip/api.h"
#include "lwip/netif.h"
#include "lwip/priv/api_msg.h"
#include "lwip/priv/sockets_priv.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/sockets.h"
#include "lwip/tcp.h"
#include "lwip/prot/ip4.h"
#include "lwip/prot/ip6.h"
#include "lwip/prot/udp.h"
#include "lwip/udp.h"

// lwIP's message that wakes a call waiting on a closed connection's queue.
extern const u8_t netconn_deleted;
#if defined(__SANITIZE_THREAD__)
void AnnotateIgnoreWritesBegin(const char* file, int line);
void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif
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

// The peer's address of an accepted connection `s`; once a reset has ended
// it, lwIP keeps none and it reads as the unspecified address of the
// listener's family, port 0.
bool PeerAddressOf(int s, int listener, sockaddr_storage& peer, socklen_t& length) {
  length = sizeof(peer);
  if (lwip_getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length) == 0) return true;
  length = sizeof(peer);
  if (lwip_getsockname(listener, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
  const sa_family_t family = peer.ss_family;
  peer = {};
  peer.ss_family = family;
  length = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  return true;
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
  // The mode is in the flags byte that lwIP's core thread changes under
  // the kit lock.
  KitLockGuard lock;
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

// What the kit knows of a TCP socket's connection beyond lwIP: whether a
// non-blocking connect is under way (its failure reads as a refusal, as a
// blocking connect reports it) and whether the socket was ever connected
// (its end of stream then stays, where lwIP reports not connected). A
// non-blocking request that failed ends the stream too, as on Linux (a
// blocking one leaves the socket not connected).
enum class Connection : uint8_t { kNone, kConnecting, kConnected, kRequestFailed };
std::array<std::atomic<Connection>, FNS_FD_SETSIZE> gConnections{};

std::atomic<Connection>* ConnectionSlot(int s) {
  return s > 0 && s < FNS_FD_SETSIZE ? &gConnections[static_cast<size_t>(s)] : nullptr;
}

void SetConnection(int s, Connection state) {
  if (std::atomic<Connection>* slot = ConnectionSlot(s)) slot->store(state);
}

Connection ConnectionOf(int s) {
  const std::atomic<Connection>* slot = ConnectionSlot(s);
  return slot != nullptr ? slot->load() : Connection::kNone;
}

// Sockets shut down for reading: a datagram receive then ends the stream,
// an accept fails as on a socket that does not listen, a connection request
// it cut short reads as reset.
std::array<std::atomic<bool>, FNS_FD_SETSIZE> gShutForReading{};

void SetShutForReading(int s, bool shut) {
  if (s > 0 && s < FNS_FD_SETSIZE) gShutForReading[static_cast<size_t>(s)].store(shut);
}

bool ShutForReading(int s) { return s > 0 && s < FNS_FD_SETSIZE && gShutForReading[static_cast<size_t>(s)].load(); }

// TCP sockets whose connection error a connect, send or option read has
// reported: lwIP's message of it, still queued behind the data, then reads
// as the end of the stream (or not connected), as on Linux.
std::array<std::atomic<bool>, FNS_FD_SETSIZE> gErrorReported{};

void SetErrorReported(int s, bool reported) {
  if (s > 0 && s < FNS_FD_SETSIZE) gErrorReported[static_cast<size_t>(s)].store(reported);
}

bool ErrorReported(int s) { return s > 0 && s < FNS_FD_SETSIZE && gErrorReported[static_cast<size_t>(s)].load(); }

// The netconn of a descriptor, or null. Under the kit lock.
netconn* ConnOf(int s) {
  const lwip_sock* sock = lwip_socket_dbg_get_socket(s);
  return sock != nullptr ? sock->conn : nullptr;
}

// A socket held in use while the kit looks at its netconn after a call of
// lwIP's: the last receive of a socket closed meanwhile frees the netconn
// without the kit lock. conn is null for a socket closed or not open.
class HeldSocket {
 public:
  explicit HeldSocket(int s) : sock_(kel_socket_hold(s)) {}
  ~HeldSocket() {
    if (sock_ != nullptr) kel_socket_release(sock_);
  }
  HeldSocket(const HeldSocket&) = delete;
  HeldSocket& operator=(const HeldSocket&) = delete;
  netconn* conn() const { return sock_ != nullptr ? sock_->conn : nullptr; }

 private:
  lwip_sock* sock_;
};

bool IsTcp(const netconn* conn) { return conn != nullptr && NETCONNTYPE_GROUP(conn->type) == NETCONN_TCP; }

bool IsStreamSocket(int s) {
  KitLockGuard lock;
  const HeldSocket held(s);
  return IsTcp(held.conn());
}

// Whether the socket has a local port already (lwIP would bind a TCP pcb
// twice into its list, and moves a UDP pcb silently). Under the kit lock.
bool AlreadyBound(const netconn* conn) {
  if (conn == nullptr || conn->pcb.ip == nullptr) return false;
  switch (NETCONNTYPE_GROUP(conn->type)) {
    case NETCONN_TCP: return conn->pcb.tcp->local_port != 0;
    case NETCONN_UDP: return conn->pcb.udp->local_port != 0;
    default: return false;
  }
}

// Whether a socket may bind to the address: the unspecified address, a
// multicast or broadcast address, loopback, or an address of one of the
// kit's interfaces. Under the kit lock.
bool OwnsIpv4(const ip4_addr_t& address) {
  if (ip4_addr_isany_val(address) || ip4_addr_ismulticast(&address) || ip4_addr_isloopback(&address) ||
      ip4_addr_cmp(&address, IP4_ADDR_BROADCAST)) {
    return true;
  }
  struct netif* netif;
  NETIF_FOREACH(netif) {
    if (ip4_addr_cmp(&address, netif_ip4_addr(netif)) || ip4_addr_isbroadcast(&address, netif)) return true;
  }
  return false;
}

bool OwnsAddress(const LinuxAddress& address) {
  if (address.storage.ss_family == AF_INET && address.length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address.storage);
    ip4_addr_t v4;
    ip4_addr_set_u32(&v4, in.sin_addr.s_addr);
    return OwnsIpv4(v4);
  }
  if (address.storage.ss_family == AF_INET6 && address.length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    const auto& in = reinterpret_cast<const sockaddr_in6&>(address.storage);
    if (IN6_IS_ADDR_V4MAPPED(&in.sin6_addr)) {
      ip4_addr_t v4;
      std::memcpy(&v4.addr, in.sin6_addr.s6_addr + 12, sizeof(v4.addr));
      return OwnsIpv4(v4);
    }
    ip6_addr_t v6{};
    std::memcpy(v6.addr, &in.sin6_addr, sizeof(v6.addr));
    if (ip6_addr_isany(&v6) || ip6_addr_ismulticast(&v6) || ip6_addr_isloopback(&v6)) return true;
    struct netif* netif;
    NETIF_FOREACH(netif) {
      if (netif_get_ip6_addr_match(netif, &v6) >= 0) return true;
    }
    return false;
  }
  return true;  // other families: lwIP refuses them itself
}

// The port and IP address of an input address in Linux numbering (an
// IPv4-mapped IPv6 address as IPv4); false for other families.
bool PortAndIp(const LinuxAddress& address, u16_t& port, ip_addr_t& ip) {
  if (address.storage.ss_family == AF_INET && address.length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address.storage);
    port = lwip_ntohs(in.sin_port);
    ip_addr_set_ip4_u32_val(ip, in.sin_addr.s_addr);
    return true;
  }
  if (address.storage.ss_family == AF_INET6 && address.length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    const auto& in = reinterpret_cast<const sockaddr_in6&>(address.storage);
    port = lwip_ntohs(in.sin6_port);
    if (IN6_IS_ADDR_V4MAPPED(&in.sin6_addr)) {
      u32_t v4;
      std::memcpy(&v4, in.sin6_addr.s6_addr + 12, sizeof(v4));
      ip_addr_set_ip4_u32_val(ip, v4);
    } else {
      ip_addr_copy_from_ip6_packed(ip, *reinterpret_cast<const ip6_addr_p_t*>(&in.sin6_addr));
    }
    return true;
  }
  return false;
}

// Whether two local addresses take in a common one: the same family and
// the same address or either unspecified, or either the unspecified
// address of both families (an IPv6 socket without V6ONLY).
bool AddressesMeet(const ip_addr_t& a, const ip_addr_t& b) {
  if (IP_IS_ANY_TYPE_VAL(a) || IP_IS_ANY_TYPE_VAL(b)) return true;
  if (IP_GET_TYPE(&a) != IP_GET_TYPE(&b)) return false;
  return ip_addr_isany(&a) || ip_addr_isany(&b) || ip_addr_cmp(&a, &b);
}

// Whether a listener holds the port a TCP socket asks to bind, on an
// address that meets the one asked: Linux refuses such a bind whatever the
// reuse option, where lwIP lets it pass and fails the listen. Under the
// kit lock.
bool ListenerHolds(const netconn* conn, const LinuxAddress& address) {
  u16_t port = 0;
  ip_addr_t ip;
  if (!IsTcp(conn) || !PortAndIp(address, port, ip) || port == 0) return false;
  if (IP_IS_V6_VAL(ip) && ip_addr_isany(&ip) && !netconn_get_ipv6only(conn)) ip_addr_copy(ip, *IP_ANY_TYPE);
  for (const tcp_pcb_listen* l = tcp_listen_pcbs.listen_pcbs; l != nullptr; l = l->next) {
    if (l->local_port == port && AddressesMeet(l->local_ip, ip)) return true;
  }
  return false;
}

// A non-blocking connect that has completed. Under the kit lock.
void NoteConnected(int s, const netconn* conn) {
  if (ConnectionOf(s) == Connection::kConnecting && conn->pcb.tcp != nullptr &&
      conn->pcb.tcp->state >= ESTABLISHED) {
    SetConnection(s, Connection::kConnected);
  }
}

// A TCP socket that never connected has nothing to receive: lwIP would
// wait on its queue for ever.
bool NeverConnected(int s) {
  KitLockGuard lock;
  const HeldSocket held(s);
  const netconn* conn = held.conn();
  if (!IsTcp(conn) || conn->pcb.tcp == nullptr) return false;
  NoteConnected(s, conn);
  const enum tcp_state state = conn->pcb.tcp->state;
  return state == CLOSED || state == LISTEN;
}

// A TCP receive that failed: lwIP reports a reset (or an abort) on every
// receive until its pending error is read, and not connected once the
// stream has ended; a connected socket reports the reset once and then the
// end of stream. An aborted connection reports why (unreachable) once.
int EndOfTcpReceive(int s, int result, int* err) {
  if (result >= 0 || (*err != FNS_ENOTCONN && *err != FNS_ECONNRESET && *err != FNS_ECONNABORTED)) return result;
  KitLockGuard lock;
  const HeldSocket held(s);
  netconn* conn = held.conn();
  if (!IsTcp(conn)) return result;
  const Connection state = ConnectionOf(s);
  if (*err != FNS_ENOTCONN && !ErrorReported(s)) {
    const err_t pending = netconn_err(conn);  // reported now: not again
    if (*err == FNS_ECONNABORTED) {
      if (pending != ERR_OK) *err = KitErrorFromErrno(err_to_errno(pending));
      SetErrorReported(s, true);
    }
    if (state == Connection::kConnecting) {
      SetConnection(s, Connection::kRequestFailed);
      // A reset answered the connection request.
      if (*err == FNS_ECONNRESET) *err = FNS_ECONNREFUSED;
    }
    return result;
  }
  if (state != Connection::kConnected && state != Connection::kRequestFailed) {
    *err = FNS_ENOTCONN;
    return result;
  }
  *err = 0;
  return 0;
}

// A send on a TCP socket without a connection (never connected, its request
// failed, or reset): the error not reported yet, once, then "broken pipe",
// as on Linux (lwIP took a send of nothing, and answered not connected or
// the reset again and again). 0 when lwIP takes the send.
int StreamSendRefusal(int s) {
  KitLockGuard lock;
  const HeldSocket held(s);
  netconn* conn = held.conn();
  if (!IsTcp(conn)) return 0;
  NoteConnected(s, conn);
  const tcp_pcb* pcb = conn->pcb.tcp;
  if (pcb != nullptr && pcb->state != CLOSED && pcb->state != LISTEN) return 0;
  const err_t pending = netconn_err(conn);
  if (pending == ERR_OK) return FNS_EPIPE;
  SetErrorReported(s, true);
  const int error = KitErrorFromErrno(err_to_errno(pending));
  if (ConnectionOf(s) != Connection::kConnecting) return error;
  SetConnection(s, Connection::kRequestFailed);
  return error == FNS_ECONNRESET ? FNS_ECONNREFUSED : error;
}

// Whether `to` is an IPv4-mapped address and `s` an IPv6-only socket,
// which Linux never lets reach IPv4 (lwIP would send over IPv4).
bool MappedToIpv6Only(int s, const LinuxAddress& to) {
  if (to.storage.ss_family != AF_INET6 || to.length < static_cast<socklen_t>(sizeof(sockaddr_in6)) ||
      !IN6_IS_ADDR_V4MAPPED(&reinterpret_cast<const sockaddr_in6&>(to.storage).sin6_addr)) {
    return false;
  }
  KitLockGuard lock;
  const HeldSocket held(s);
  return held.conn() != nullptr && netconn_get_ipv6only(held.conn());
}

// The largest UDP payload the kit sends: an IPv4 datagram's 65,507 bytes;
// over IPv6 what a buffer chain's 16-bit length holds with the headers
// (Linux sends up to 65,527). 0 for a socket that is not UDP.
int DatagramLimit(int s, const LinuxAddress* to) {
  KitLockGuard lock;
  const HeldSocket held(s);
  const netconn* conn = held.conn();
  if (conn == nullptr || NETCONNTYPE_GROUP(conn->type) != NETCONN_UDP) return 0;
  constexpr int kIpv4 = 0xFFFF - IP_HLEN - UDP_HLEN;
  constexpr int kIpv6 = 0xFFFF - IP6_HLEN - UDP_HLEN;
  if (to != nullptr) {
    u16_t port = 0;
    ip_addr_t ip;
    if (PortAndIp(*to, port, ip)) return IP_IS_V4_VAL(ip) ? kIpv4 : kIpv6;
  }
  if (conn->pcb.udp != nullptr && (conn->pcb.udp->flags & UDP_FLAGS_CONNECTED) != 0) {
    return IP_IS_V4_VAL(conn->pcb.udp->remote_ip) ? kIpv4 : kIpv6;
  }
  return NETCONNTYPE_ISIPV6(conn->type) ? kIpv6 : kIpv4;
}

// Ends every call waiting on the connection's receive or accept queue, as
// lwIP's close does, and marks the queue so that no call waits there again;
// select reads the socket ready. Under the kit lock.
void ReleaseWaiters(netconn* conn) {
  // lwIP's receive and accept read the mark without the core lock, by
  // design, as they read the one lwIP's own close sets: ThreadSanitizer is
  // not told of this write (it would report the design as a race).
#if defined(__SANITIZE_THREAD__)
  AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
  conn->flags |= NETCONN_FLAG_MBOXINVALID;
#if defined(__SANITIZE_THREAD__)
  AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
#endif
  int waiting = 0;
  SYS_ARCH_LOCKED(waiting = conn->mbox_threads_waiting);
  void* wake = const_cast<u8_t*>(&netconn_deleted);
  for (int i = 0; i < waiting; ++i) {
    (void)sys_mbox_trypost(sys_mbox_valid(&conn->recvmbox) ? &conn->recvmbox : &conn->acceptmbox, wake);
  }
  if (conn->callback != nullptr) conn->callback(conn, NETCONN_EVT_RCVPLUS, 0);
}

// A shut-down of what lwIP does not shut down: a connection request under
// way ends whatever the direction, as on Linux; for reading, a datagram
// socket's receives and a listener's accepts are released. Whether the
// shut-down is done with that (a connection request or a listener: it
// succeeds). Under the kit lock.
bool ShutDownUnderKit(int s, int how, netconn* conn) {
  if (conn == nullptr) return false;
  if (IsTcp(conn) && conn->pcb.tcp != nullptr && conn->state == NETCONN_CONNECT) {
    SetShutForReading(s, true);  // the request reads as reset
    tcp_abort(conn->pcb.tcp);
    return true;
  }
  if (how == FNS_SHUT_WR) return false;
  if (!IsTcp(conn)) {
    SetShutForReading(s, true);
    ReleaseWaiters(conn);
    return false;  // lwIP still answers that it is not connected
  }
  if (conn->pcb.tcp != nullptr && conn->pcb.tcp->state == LISTEN) {
    SetShutForReading(s, true);
    ReleaseWaiters(conn);
    return true;
  }
  return false;
}

}  // namespace

int PendingErrorOf(int s, int kitError) {
  KitLockGuard lock;
  const HeldSocket held(s);
  const netconn* conn = held.conn();
  if (!IsTcp(conn)) return kitError;
  NoteConnected(s, conn);
  if (kitError != 0) SetErrorReported(s, true);
  if (ConnectionOf(s) != Connection::kConnecting || kitError == 0) return kitError;
  SetConnection(s, Connection::kRequestFailed);
  return kitError == FNS_ECONNRESET ? FNS_ECONNREFUSED : kitError;
}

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
  // Under the kit lock: the new socket takes a slot that calls on other
  // threads look up under it.
  KitLockGuard lock;
  const int s = Result(lwip_socket(LinuxFamilyFromKit(domain), type, protocol), err);
  if (s >= 0 && type == SOCK_DGRAM) {
    // Multicast leaves with a TTL of 1 until set, as on Linux (lwIP 255).
    const u8_t ttl = 1;
    lwip_setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
  }
  SetShutForReading(s, false);
  SetErrorReported(s, false);
  return s;
}

int fnsClose(int s, int* err) {
  err = ErrorSlot(err);
  if (!Running(err)) return -1;
  LingerBeforeClose(s);
  ForgetSocketOptions(s);
  SetConnection(s, Connection::kNone);
  SetShutForReading(s, false);
  SetErrorReported(s, false);
  // The kit lock stays held over the close: lwIP frees the netconn there,
  // which calls on other threads read under the lock (ConnOf), and resets
  // a listener's connections not yet accepted after releasing its core
  // lock. A close that waits inside lwIP releases the lock meanwhile.
  KitLockGuard lock;
  netconn* conn = ConnOf(s);
  if (IsTcp(conn) && conn->pcb.tcp != nullptr) {
    struct tcp_pcb* pcb = conn->pcb.tcp;
    if (pcb->state == LISTEN) {
      // A listening socket closes without a reset whatever its linger:
      // lwIP cannot abort a listening connection.
      conn->linger = -1;
    } else if (conn->linger == 0 && pcb->state != CLOSED && pcb->state != TIME_WAIT) {
      // Linger on with no time: an abortive close resets the connection,
      // whether data is queued or not (lwIP resets only with data left).
      tcp_abort(pcb);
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
  KitLockGuard lock;
  if (AlreadyBound(ConnOf(s)) || MappedToIpv6Only(s, converted)) return Refuse(FNS_EINVAL, err);
  if (!OwnsAddress(converted)) return Refuse(FNS_EADDRNOTAVAIL, err);
  if (ListenerHolds(ConnOf(s), converted)) return Refuse(FNS_EADDRINUSE, err);
  return Result(lwip_bind(s, converted.Get(), converted.length), err);
}

int fnsConnect(int s, const sockaddr* address, int length, int* err) {
  err = ErrorSlot(err);
  if (!Running(err)) return -1;
  LinuxAddress converted;
  if (address == nullptr || ToLinuxAddress(address, length, converted) != 0) {
    return Refuse(FNS_EINVAL, err);
  }
  if (MappedToIpv6Only(s, converted)) return Refuse(FNS_ENETUNREACH, err);
  const int result = Result(lwip_connect(s, converted.Get(), converted.length), err);
  if (*err == FNS_ECONNRESET) {
    *err = FNS_ECONNREFUSED;  // a reset answering the connection request
  }
  if (result < 0 && ShutForReading(s)) {
    *err = FNS_ECONNRESET;  // a shut-down ended the request
  }
  if (result == 0) {
    SetConnection(s, Connection::kConnected);
  } else if (*err == FNS_EINPROGRESS) {
    SetConnection(s, Connection::kConnecting);
  } else {
    // The failure is reported here: not again by a receive or send.
    KitLockGuard lock;
    const HeldSocket held(s);
    if (IsTcp(held.conn()) && held.conn()->pcb.tcp == nullptr) {
      netconn_err(held.conn());
      SetErrorReported(s, true);
    }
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
  // The peer's address is read after the accept: lwIP's accept asked for it
  // fails on a connection the peer reset while it waited in the queue, and
  // drops the connection with the data that came before the reset.
  const int result = Result(lwip_accept(s, nullptr, nullptr), err);
  if (result >= 0) {
    SetConnection(result, Connection::kConnected);
    SetShutForReading(result, false);
    SetErrorReported(result, false);
  } else if (ShutForReading(s)) {
    *err = FNS_EINVAL;  // the listener was shut down
  }
  if (result >= 0 && wantPeer) {
    if (!PeerAddressOf(result, s, peer, peerLength)) peerLength = 0;
    ToKitAddress(peer, peerLength, address, length);
  }
  return result;
}

int fnsListen(int s, int backlog, int* err) {
  err = ErrorSlot(err);
  if (!Running(err)) return -1;
  // Linux holds one connection more than the backlog for the accept (a
  // negative or larger backlog the most it can); lwIP holds the backlog
  // (0 as 1).
  const int pending = backlog < 0 || backlog >= kMostPendingConnections ? kMostPendingConnections : backlog + 1;
  return Result(lwip_listen(s, pending), err);
}

int fnsRecvFromTo(int s, void* buffer, int length, int flags, sockaddr* from, int* fromLength, sockaddr* to,
                  int* toLength, int* err) {
  err = ErrorSlot(err);
  if (!Running(err)) return -1;
  if (length < 0 || (buffer == nullptr && length > 0)) {
    return Refuse(FNS_EINVAL, err);
  }
  if (NeverConnected(s)) {
    return Refuse(FNS_ENOTCONN, err);
  }
  sockaddr_storage source{};
  socklen_t sourceLength = sizeof(source);
  const bool wantSource = from != nullptr && fromLength != nullptr;
  int result;
  {
    const bool blocking = Blocks(s, flags);
    QueueUse use(s, Queue::kReceive, blocking);
    const QueueTurn turn(s, Queue::kReceive, blocking);
    if (!turn.Taken()) return Refuse(FNS_EAGAIN, err);
    result = Result(lwip_recvfrom(s, buffer, static_cast<size_t>(length), LinuxFlags(flags),
                                  wantSource ? reinterpret_cast<sockaddr*>(&source) : nullptr,
                                  wantSource ? &sourceLength : nullptr),
                    err);
  }
  result = EndOfTcpReceive(s, result, err);
  if (result < 0 && ShutForReading(s)) {
    *err = 0;  // a datagram socket shut down: the end of the stream
    result = 0;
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
  if (to != nullptr && !IsStreamSocket(s) && MappedToIpv6Only(s, converted)) return Refuse(FNS_ENETUNREACH, err);
  if (const int limit = DatagramLimit(s, to != nullptr ? &converted : nullptr); limit > 0 && length > limit) {
    return Refuse(FNS_EMSGSIZE, err);
  }
  if (const int refused = StreamSendRefusal(s); refused != 0) return Refuse(refused, err);
  const bool blocking = Blocks(s, flags);
  QueueUse use(s, Queue::kSend, blocking);
  // A datagram send does not wait in lwIP: only a stream takes turns.
  std::optional<QueueTurn> turn;
  if (IsStreamSocket(s)) turn.emplace(s, Queue::kSend, blocking);
  if (turn && !turn->Taken()) return Refuse(FNS_EAGAIN, err);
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
  const HeldSocket held(s);
  netconn* conn = held.conn();
  if (ShutDownUnderKit(s, how, conn)) return 0;
  // lwIP takes a shut-down of both directions for a close and would linger
  // there (and reset when the time runs out): a shut-down ends the
  // connection in order, the linger is kept for the close.
  const s16_t linger = conn != nullptr ? conn->linger : -1;
  if (IsTcp(conn)) conn->linger = -1;
  const int result = Result(lwip_shutdown(s, how), err);
  if (IsTcp(conn) && ConnOf(s) == conn) conn->linger = linger;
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
  KitLockGuard lock;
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
    case FNS_FIONBIO: {
      // Under the kit lock, as the core thread changes the same flags byte.
      KitLockGuard lock;
      return Result(lwip_ioctl(s, FIONBIO, argument), err);
    }
    case FNS_FIONREAD:
      return Result(lwip_ioctl(s, FIONREAD, argument), err);
    default:
      return Refuse(FNS_EINVAL, err);
  }
}

}  // extern "C"
