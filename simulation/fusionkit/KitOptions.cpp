// Socket options: the kit's levels and options onto lwIP's (Linux numbers),
// and the few the kit answers itself.
#include "simulation/fusionkit/KitInternal.h"
#include "simulation/fusionkit/KitOptions.h"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

extern "C" {
#include "lwip/netif.h"
#include "lwip/sockets.h"
}

namespace fusionkit {
namespace {

struct OptionMap {
  int kitLevel;
  int kitOption;
  int level;
  int option;
  int size;  // of the value Linux reads back (lwIP reports none)
};

constexpr int kInt = sizeof(int);

constexpr OptionMap kOptions[] = {
    {FNS_SOL_IP, FNS_IP_ADD_MEMBERSHIP, IPPROTO_IP, IP_ADD_MEMBERSHIP, sizeof(ip_mreq)},
    {FNS_SOL_IP, FNS_IP_DROP_MEMBERSHIP, IPPROTO_IP, IP_DROP_MEMBERSHIP, sizeof(ip_mreq)},
    {FNS_SOL_IP, FNS_IP_MULTICAST_IF, IPPROTO_IP, IP_MULTICAST_IF, sizeof(in_addr)},
    {FNS_SOL_IP, FNS_IP_MULTICAST_TTL, IPPROTO_IP, IP_MULTICAST_TTL, kInt},
    {FNS_SOL_TCP, FNS_TCP_NODELAY, IPPROTO_TCP, TCP_NODELAY, kInt},
    {FNS_SOL_IPV6, FNS_IPV6_ADD_MEMBERSHIP, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, sizeof(ipv6_mreq)},
    {FNS_SOL_IPV6, FNS_IPV6_DROP_MEMBERSHIP, IPPROTO_IPV6, IPV6_DROP_MEMBERSHIP, sizeof(ipv6_mreq)},
    {FNS_SOL_IPV6, FNS_IPV6_MULTICAST_IF, IPPROTO_IPV6, IPV6_MULTICAST_IF, kInt},
    {FNS_SOL_IPV6, FNS_IPV6_MULTICAST_HOPS, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, kInt},
    {FNS_SOL_IPV6, FNS_IPV6_V6ONLY, IPPROTO_IPV6, IPV6_V6ONLY, kInt},
    {FNS_SOL_SOCKET, FNS_SO_LINGER, SOL_SOCKET, SO_LINGER, sizeof(linger)},
    {FNS_SOL_SOCKET, FNS_SO_REUSEADDR, SOL_SOCKET, SO_REUSEADDR, kInt},
    {FNS_SOL_SOCKET, FNS_SO_ERROR, SOL_SOCKET, SO_ERROR, kInt},
    {FNS_SOL_SOCKET, FNS_SO_RCVBUF, SOL_SOCKET, SO_RCVBUF, kInt},
};

bool ValidSlot(int s) { return s > 0 && s < FNS_FD_SETSIZE; }

// Buffer sizes as a socket's owner set them, read back unchanged (lwIP
// keeps no send-buffer size, and holds the receive bound below instead of
// the size set).
class tSetSizes {
public:
  void Store(int s, int size) {
    if (ValidSlot(s)) m_sizes[static_cast<size_t>(s)].store(kSet | static_cast<uint32_t>(size));
  }
  // Whether a size was set, and which.
  bool Load(int s, int* size) const {
    const int64_t stored = ValidSlot(s) ? m_sizes[static_cast<size_t>(s)].load() : 0;
    if ((stored & kSet) == 0) return false;
    *size = static_cast<int>(static_cast<uint32_t>(stored));
    return true;
  }
  void Forget(int s) {
    if (ValidSlot(s)) m_sizes[static_cast<size_t>(s)].store(0);
  }

private:
  static constexpr int64_t kSet = int64_t{1} << 32;
  std::array<std::atomic<int64_t>, FNS_FD_SETSIZE> m_sizes{};
};
tSetSizes gSendBufferSizes;
tSetSizes gReceiveBufferSizes;

// What a UDP or raw socket may hold queued, from the receive buffer size
// set, as Linux takes it: the size as unsigned, doubled for the bookkeeping
// and at least SOCK_MIN_RCVBUF. (lwIP counts payload bytes only; as on
// Linux a datagram is taken while no more than that is queued, so the
// first always is, whatever its size: the mended api_msg.c, lwip.cmake.)
constexpr int kLeastReceiveBound = 2304;

int ReceiveBound(int size) {
  const uint32_t asked = std::min(static_cast<uint32_t>(size), static_cast<uint32_t>(INT_MAX / 2));
  return std::max(static_cast<int>(asked) * 2, kLeastReceiveBound);
}

// Group memberships a socket holds per family (lwIP's tables of them are
// shared by all sockets): at most Linux's default
// net.ipv4.igmp_max_memberships each, so that the sockets of one user
// cannot take every entry (lwipopts.h).
constexpr int kMaxMembershipsPerSocket = 20;
std::array<std::array<std::atomic<int>, 2>, FNS_FD_SETSIZE> gMemberships{};

bool KnownLevel(int level) {
  return level == FNS_SOL_IP || level == FNS_SOL_TCP || level == FNS_SOL_UDP || level == FNS_SOL_IPV6 ||
         level == FNS_SOL_SOCKET;
}

const OptionMap* FindOption(int level, int option) {
  for (const OptionMap& entry : kOptions) {
    if (entry.kitLevel == level && entry.kitOption == option) {
      return &entry;
    }
  }
  return nullptr;
}

bool ValidSocket(int s) {
  KitLockGuard lock;  // lwIP reads the flags byte its core thread changes
  return lwip_fcntl(s, F_GETFL, 0) >= 0;
}

// SO_BINDTODEVICE with a kit interface name: lwIP wants its own netif name.
int BindToDevice(int s, const void* value, int length, int* err) {
  char name[FNS_IFNAMSIZ] = {};
  if (value != nullptr && length > 0) {
    const size_t n = strnlen(static_cast<const char*>(value), static_cast<size_t>(length));
    if (n >= sizeof(name)) {
      return Refuse(19, err);
    }
    std::memcpy(name, value, n);
  }
  ifreq request{};
  if (name[0] != '\0') {
    KitLockGuard lock;
    struct netif* netif = nullptr;
    for (fns_ifnet* const* entry = fnsIfTable(); *entry != nullptr; ++entry) {
      if (std::strcmp((*entry)->if_name, name) == 0) {
        netif = (*entry)->if_netif;
        break;
      }
    }
    if (netif == nullptr) {
      return Refuse(19, err);
    }
    netif_index_to_name(netif_get_index(netif), request.ifr_name);
  }
  return Result(lwip_setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, &request, sizeof(request)), err);
}

// lwIP keeps a linger time in 16 signed bits and takes a longer one for
// off: a longer time is cut to the longest it holds, as Linux cuts one
// beyond its own limit.
constexpr int kMaxLingerSeconds = 32767;

int SetLinger(int s, linger value, int* err) {
  if (value.l_onoff != 0 && value.l_linger > kMaxLingerSeconds) value.l_linger = kMaxLingerSeconds;
  return Result(lwip_setsockopt(s, SOL_SOCKET, SO_LINGER, &value, sizeof(value)), err);
}

// lwIP keeps a multicast TTL's low byte: an integer beyond 0..255 is
// refused and -1 is the default, 1, as Linux does.
int SetMulticastTtl(int s, int ttl, int* err) {
  if (ttl == -1) ttl = 1;
  if (ttl < 0 || ttl > 255) return Refuse(FNS_EINVAL, err);
  const u8_t byte = static_cast<u8_t>(ttl);
  return Result(lwip_setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &byte, sizeof(byte)), err);
}

// Whether socket `s` has a local port (bound, connected or listening):
// what V6ONLY decides is settled then, and Linux refuses to change it.
bool HasLocalPort(int s) {
  sockaddr_storage local{};
  socklen_t length = sizeof(local);
  if (lwip_getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  if (local.ss_family == AF_INET6) return reinterpret_cast<const sockaddr_in6&>(local).sin6_port != 0;
  return local.ss_family == AF_INET && reinterpret_cast<const sockaddr_in&>(local).sin_port != 0;
}

}  // namespace

void ForgetSocketOptions(int s) {
  gSendBufferSizes.Forget(s);
  gReceiveBufferSizes.Forget(s);
  if (ValidSlot(s)) {
    for (std::atomic<int>& held : gMemberships[static_cast<size_t>(s)]) held.store(0);
  }
}

}  // namespace fusionkit

using namespace fusionkit;

extern "C" {

int fnsSetSockOpt(int s, int level, int option, const void* value, int length, int* err) {
  err = fusionkit::ErrorSlot(err);
  *err = 0;
  if (CurrentStartMode() == StartMode::kNone) return Refuse(FNS_ENETDOWN, err);
  if (!KnownLevel(level) || length < 0) return Refuse(FNS_EINVAL, err);
  if (!ValidSocket(s)) return Result(-1, err);
  if (level == FNS_SOL_SOCKET) {
    switch (option) {
      case FNS_SO_NONBLOCK: {
        if (value == nullptr || length < static_cast<int>(sizeof(int))) return Refuse(FNS_EINVAL, err);
        int on = *static_cast<const int*>(value) != 0;
        // lwIP sets the mode in the connection's flags byte, which its core
        // thread changes under the core lock (the kit lock): taken here too.
        KitLockGuard lock;
        return Result(lwip_ioctl(s, FIONBIO, &on), err);
      }
      case FNS_SO_SNDBUF:
        // Any size, as on Linux (which raises and lowers it to its bounds).
        if (value == nullptr || length < static_cast<int>(sizeof(int))) return Refuse(FNS_EINVAL, err);
        gSendBufferSizes.Store(s, *static_cast<const int*>(value));
        return 0;
      case FNS_SO_RCVBUF: {
        if (value == nullptr || length < static_cast<int>(sizeof(int))) return Refuse(FNS_EINVAL, err);
        const int size = *static_cast<const int*>(value);
        const int bound = ReceiveBound(size);
        if (Result(lwip_setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bound, sizeof(bound)), err) != 0) return -1;
        gReceiveBufferSizes.Store(s, size);
        return 0;
      }
      case FNS_SO_BINDTODEVICE:
        return BindToDevice(s, value, length, err);
      case FNS_SO_CHARGE: {
        fns_charge charge{};
        if (value == nullptr || length != static_cast<int>(sizeof charge)) return Refuse(FNS_EINVAL, err);
        std::memcpy(&charge, value, sizeof charge);
        const int refused = ChargeConnection(s, charge);
        return refused != 0 ? Refuse(refused, err) : 0;
      }
      case FNS_SO_LINGER:
        if (value != nullptr && length >= static_cast<int>(sizeof(linger))) {
          return SetLinger(s, *static_cast<const linger*>(value), err);
        }
        break;
      default:
        break;
    }
  }
  if (level == FNS_SOL_IP && option == FNS_IP_MULTICAST_TTL && value != nullptr &&
      length >= static_cast<int>(sizeof(int))) {
    return SetMulticastTtl(s, *static_cast<const int*>(value), err);
  }
  const OptionMap* map = FindOption(level, option);
  if (map == nullptr) return Refuse(FNS_ENOPROTOOPT, err);
  if (map->level == IPPROTO_IPV6 &&
      (map->option == IPV6_ADD_MEMBERSHIP || map->option == IPV6_DROP_MEMBERSHIP) && value != nullptr &&
      length >= static_cast<int>(sizeof(ipv6_mreq)) &&
      static_cast<const ipv6_mreq*>(value)->ipv6mr_interface > 0xFFu) {
    // lwIP asserts on interface indexes it cannot hold.
    return Refuse(FNS_EADDRNOTAVAIL, err);
  }
  if (value == nullptr && length > 0) return Refuse(FNS_EINVAL, err);
  if (map->level == IPPROTO_IPV6 && map->option == IPV6_V6ONLY && HasLocalPort(s)) return Refuse(FNS_EINVAL, err);
  const bool joins = (map->level == IPPROTO_IP && map->option == IP_ADD_MEMBERSHIP) ||
                     (map->level == IPPROTO_IPV6 && map->option == IPV6_ADD_MEMBERSHIP);
  const bool leaves = (map->level == IPPROTO_IP && map->option == IP_DROP_MEMBERSHIP) ||
                      (map->level == IPPROTO_IPV6 && map->option == IPV6_DROP_MEMBERSHIP);
  if (!(joins || leaves) || !ValidSlot(s)) {
    return Result(lwip_setsockopt(s, map->level, map->option, value, static_cast<socklen_t>(length)), err);
  }
  std::atomic<int>& held = gMemberships[static_cast<size_t>(s)][map->level == IPPROTO_IPV6 ? 1 : 0];
  if (joins && held.fetch_add(1) >= kMaxMembershipsPerSocket) {
    held.fetch_sub(1);
    return Refuse(FNS_ENOBUFS, err);
  }
  const int result = lwip_setsockopt(s, map->level, map->option, value, static_cast<socklen_t>(length));
  if (joins != (result == 0)) held.fetch_sub(1);
  return Result(result, err);
}

int fnsGetSockOpt(int s, int level, int option, void* value, int* length, int* err) {
  err = fusionkit::ErrorSlot(err);
  *err = 0;
  if (CurrentStartMode() == StartMode::kNone) return Refuse(FNS_ENETDOWN, err);
  if (!KnownLevel(level)) return Refuse(FNS_EINVAL, err);
  if (value == nullptr || length == nullptr || *length < static_cast<int>(sizeof(int))) {
    return Refuse(FNS_EINVAL, err);
  }
  if (!ValidSocket(s)) return Result(-1, err);
  int* word = static_cast<int*>(value);
  if (level == FNS_SOL_SOCKET) {
    switch (option) {
      case FNS_SO_NONBLOCK: {
        KitLockGuard lock;  // as where the mode is set
        const int flags = lwip_fcntl(s, F_GETFL, 0);
        if (flags < 0) return Result(-1, err);
        *word = (flags & O_NONBLOCK) != 0;
        *length = sizeof(int);
        return 0;
      }
      case FNS_SO_RXDATA: {
        int available = 0;
        if (Result(lwip_ioctl(s, FIONREAD, &available), err) < 0) return -1;
        *word = available;
        *length = sizeof(int);
        return 0;
      }
      case FNS_SO_SNDBUF:
        if (!gSendBufferSizes.Load(s, word)) *word = TCP_SND_BUF;
        *length = sizeof(int);
        return 0;
      case FNS_SO_RCVBUF:
        // Never set: lwIP's default bound.
        if (!gReceiveBufferSizes.Load(s, word)) break;
        *length = sizeof(int);
        return 0;
      default:
        break;
    }
  }
  const OptionMap* map = FindOption(level, option);
  if (map == nullptr) return Refuse(FNS_ENOPROTOOPT, err);
  if (*length < map->size) return Refuse(FNS_EINVAL, err);
  // lwIP writes a single byte of some integers (IP_MULTICAST_TTL).
  std::memset(value, 0, static_cast<size_t>(map->size));
  socklen_t size = static_cast<socklen_t>(*length);
  const int result = Result(lwip_getsockopt(s, map->level, map->option, value, &size), err);
  if (result == 0) {
    *length = map->size;
    if (map->option == SO_ERROR && map->level == SOL_SOCKET) {
      *word = PendingErrorOf(s, KitErrorFromErrno(*word));
    }
  }
  return result;
}

}  // extern "C"
