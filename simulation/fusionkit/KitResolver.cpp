// The kit's resolver: numeric texts directly, names through lwIP's DNS
// client when a server is set; numeric reverse conversion only.
#include "simulation/fusionkit/KitInternal.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include "lwip/dns.h"
#include "lwip/ip_addr.h"
#include "lwip/sys.h"
}

namespace fusionkit {
namespace {

// 0x10 and 0x40 come with the default hints callers pass (92); they change
// nothing for the numeric texts this resolver knows.
constexpr int kAcceptedFlags = 0x10 | 0x40;
constexpr int kKnownFlags =
    FNS_AI_PASSIVE | FNS_AI_CANONNAME | FNS_AI_NUMERICHOST | FNS_AI_NUMERICSERV | kAcceptedFlags;

// One resolved address in Linux layout.
struct Found {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// A decimal port text (0 to 65535), or -1.
int ParsePort(const char* text) {
  if (text == nullptr || *text == '\0') return -1;
  long value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
    if (value > 65535) return -1;
  }
  return static_cast<int>(value);
}

Found MakeIpv4(const in_addr& address) {
  Found found;
  auto* in = reinterpret_cast<sockaddr_in*>(&found.address);
  in->sin_family = AF_INET;
  in->sin_addr = address;
  found.length = sizeof(sockaddr_in);
  return found;
}

Found MakeIpv6(const in6_addr& address, uint32_t scope) {
  Found found;
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&found.address);
  in6->sin6_family = AF_INET6;
  in6->sin6_addr = address;
  in6->sin6_scope_id = scope;
  found.length = sizeof(sockaddr_in6);
  return found;
}

// An IPv6 text with an optional "%scope" (a number or a kit interface name).
bool ParseIpv6(const char* text, Found& found) {
  char copy[INET6_ADDRSTRLEN + FNS_IFNAMSIZ + 2] = {};
  if (std::strlen(text) >= sizeof(copy)) return false;
  std::strcpy(copy, text);
  uint32_t scope = 0;
  if (char* percent = std::strchr(copy, '%')) {
    *percent = '\0';
    const char* scopeText = percent + 1;
    char* end = nullptr;
    errno = 0;
    const unsigned long number = std::strtoul(scopeText, &end, 10);
    if (*scopeText != '\0' && *end == '\0' && errno == 0 && number <= 0xFFFFFFFFUL) {
      scope = static_cast<uint32_t>(number);
    } else {
      int err = 0;
      scope = fnsIfNameToIndex(scopeText, &err);
      if (err != 0) return false;
    }
  }
  in6_addr address{};
  if (inet_pton(AF_INET6, copy, &address) != 1) return false;
  found = MakeIpv6(address, scope);
  return true;
}

bool DnsServerSet() {
  for (u8_t i = 0; i < DNS_MAX_SERVERS; ++i) {
    const ip_addr_t* server = dns_getserver(i);
    if (server != nullptr && !ip_addr_isany(server)) return true;
  }
  return false;
}

struct DnsWait {
  sys_sem_t done;
  bool found = false;
  ip_addr_t address;
};

void DnsFound(const char* name, const ip_addr_t* address, void* arg) {
  (void)name;
  auto* wait = static_cast<DnsWait*>(arg);
  if (address != nullptr) {
    wait->found = true;
    ip_addr_copy(wait->address, *address);
  }
  sys_sem_signal(&wait->done);
}

Found FromLwip(const ip_addr_t& address) {
  if (IP_IS_V6_VAL(address)) {
    in6_addr in6{};
    std::memcpy(&in6, ip_2_ip6(&address)->addr, sizeof(in6));
    return MakeIpv6(in6, ip6_addr_zone(ip_2_ip6(&address)));
  }
  in_addr in{};
  in.s_addr = ip4_addr_get_u32(ip_2_ip4(&address));
  return MakeIpv4(in);
}

// A name through lwIP's DNS client: 0 or a resolver error.
int ResolveName(const char* name, int family, std::vector<Found>& out) {
  if (CurrentStartMode() == StartMode::kNone || !DnsServerSet()) {
    return FNS_EAI_FAIL;
  }
  u8_t type = LWIP_DNS_ADDRTYPE_IPV4;
  if (family == FNS_AF_INET6) {
    type = LWIP_DNS_ADDRTYPE_IPV6;
  } else if (family == FNS_AF_UNSPEC && CurrentStartMode() == StartMode::kDual) {
    type = LWIP_DNS_ADDRTYPE_IPV4_IPV6;
  }
  DnsWait wait;
  if (sys_sem_new(&wait.done, 0) != ERR_OK) return FNS_EAI_MEMORY;
  err_t result;
  {
    KitLockGuard lock;
    result = dns_gethostbyname_addrtype(name, &wait.address, DnsFound, &wait, type);
  }
  if (result == ERR_OK) {
    wait.found = true;
  } else if (result == ERR_INPROGRESS) {
    sys_sem_wait(&wait.done);  // lwIP calls back once: found or given up
  }
  sys_sem_free(&wait.done);
  if (result != ERR_OK && result != ERR_INPROGRESS) {
    return result == ERR_MEM ? FNS_EAI_MEMORY : FNS_EAI_NONAME;
  }
  if (!wait.found) return FNS_EAI_NONAME;
  out.push_back(FromLwip(wait.address));
  return 0;
}

// The addresses the node stands for: 0 or a resolver error.
int ResolveNode(const char* node, int family, int flags, std::vector<Found>& out) {
  const bool dual = CurrentStartMode() == StartMode::kDual;
  if (node == nullptr) {
    const bool passive = (flags & FNS_AI_PASSIVE) != 0;
    if (family != FNS_AF_INET6) {
      in_addr any{};
      any.s_addr = htonl(passive ? INADDR_ANY : INADDR_LOOPBACK);
      out.push_back(MakeIpv4(any));
    }
    if (family == FNS_AF_INET6 || (family == FNS_AF_UNSPEC && dual)) {
      out.push_back(MakeIpv6(passive ? in6addr_any : in6addr_loopback, 0));
    }
    return 0;
  }
  in_addr v4{};
  if (inet_pton(AF_INET, node, &v4) == 1) {
    if (family == FNS_AF_INET6) return FNS_EAI_ADDRFAMILY;
    out.push_back(MakeIpv4(v4));
    return 0;
  }
  Found v6;
  if (ParseIpv6(node, v6)) {
    if (family == FNS_AF_INET) return FNS_EAI_ADDRFAMILY;
    out.push_back(v6);
    return 0;
  }
  if (flags & FNS_AI_NUMERICHOST) return FNS_EAI_NONAME;
  return ResolveName(node, family, out);
}

struct Kind {
  int socktype;
  int protocol;
};

// The socket kinds of the answer: the asked one, or stream and datagram.
int Kinds(const fnsAddrInfo& hints, std::vector<Kind>& out) {
  const int type = hints.ai_socktype;
  const int protocol = hints.ai_protocol;
  if (type == 0) {
    if (protocol == 0 || protocol == FNS_IPPROTO_TCP) out.push_back({FNS_SOCK_STREAM, FNS_IPPROTO_TCP});
    if (protocol == 0 || protocol == FNS_IPPROTO_UDP) out.push_back({FNS_SOCK_DGRAM, FNS_IPPROTO_UDP});
    return out.empty() ? FNS_EAI_PROTOCOL : 0;
  }
  if (type == FNS_SOCK_STREAM) {
    if (protocol != 0 && protocol != FNS_IPPROTO_TCP) return FNS_EAI_PROTOCOL;
    out.push_back({type, FNS_IPPROTO_TCP});
    return 0;
  }
  if (type == FNS_SOCK_DGRAM) {
    if (protocol != 0 && protocol != FNS_IPPROTO_UDP) return FNS_EAI_PROTOCOL;
    out.push_back({type, FNS_IPPROTO_UDP});
    return 0;
  }
  if (type == FNS_SOCK_RAW) {
    out.push_back({type, protocol});
    return 0;
  }
  return FNS_EAI_SOCKTYPE;
}

// One answer entry with its address in one block (released by free).
fnsAddrInfo* NewEntry(const Found& found, const Kind& kind, int port, int flags) {
  struct Block {
    fnsAddrInfo info;
    sockaddr_storage address;
  };
  auto* block = static_cast<Block*>(std::calloc(1, sizeof(Block)));
  if (block == nullptr) return nullptr;
  std::memcpy(&block->address, &found.address, found.length);
  auto* in = reinterpret_cast<sockaddr_in*>(&block->address);
  in->sin_port = htons(static_cast<uint16_t>(port));  // same place for IPv6
  block->address.ss_family = static_cast<sa_family_t>(KitFamilyFromLinux(found.address.ss_family));
  block->info.ai_flags = flags;
  block->info.ai_family = KitFamilyFromLinux(found.address.ss_family);
  block->info.ai_socktype = kind.socktype;
  block->info.ai_protocol = kind.protocol;
  block->info.ai_addrlen = static_cast<int>(found.length);
  block->info.ai_addr = reinterpret_cast<sockaddr*>(&block->address);
  return &block->info;
}

}  // namespace
}  // namespace fusionkit

using namespace fusionkit;

extern "C" {

int fnsGetAddrInfo(const char* node, const char* service, const fnsAddrInfo* hints, fnsAddrInfo** result) {
  if (result == nullptr) return FNS_EAI_FAIL;
  *result = nullptr;
  const fnsAddrInfo noHints{};
  const fnsAddrInfo& h = hints != nullptr ? *hints : noHints;
  if (node == nullptr && service == nullptr) return FNS_EAI_NONAME;
  if ((h.ai_flags & ~kKnownFlags) != 0) return FNS_EAI_BADFLAGS;
  if (h.ai_family != FNS_AF_UNSPEC && h.ai_family != FNS_AF_INET && h.ai_family != FNS_AF_INET6) {
    return FNS_EAI_FAMILY;
  }
  std::vector<Kind> kinds;
  if (const int refused = Kinds(h, kinds); refused != 0) return refused;
  int port = 0;
  if (service != nullptr) {
    port = ParsePort(service);
    if (port < 0) return (h.ai_flags & FNS_AI_NUMERICSERV) ? FNS_EAI_NONAME : FNS_EAI_SERVICE;
  }
  std::vector<Found> addresses;
  if (const int refused = ResolveNode(node, h.ai_family, h.ai_flags, addresses); refused != 0) return refused;

  fnsAddrInfo* head = nullptr;
  fnsAddrInfo** tail = &head;
  for (const Found& found : addresses) {
    for (const Kind& kind : kinds) {
      fnsAddrInfo* entry = NewEntry(found, kind, port, h.ai_flags);
      if (entry == nullptr) {
        fnsFreeAddrInfo(head);
        return FNS_EAI_MEMORY;
      }
      *tail = entry;
      tail = &entry->ai_next;
    }
  }
  if (head != nullptr && (h.ai_flags & FNS_AI_CANONNAME) && node != nullptr) {
    head->ai_canonname = strdup(node);
    if (head->ai_canonname == nullptr) {
      fnsFreeAddrInfo(head);
      return FNS_EAI_MEMORY;
    }
  }
  *result = head;
  return 0;
}

void fnsFreeAddrInfo(fnsAddrInfo* list) {
  while (list != nullptr) {
    fnsAddrInfo* next = list->ai_next;
    std::free(list->ai_canonname);
    std::free(list);  // the entry and its address are one block
    list = next;
  }
}

int fnsGetNameInfo(const sockaddr* address, int length, char* host, int hostSize, char* service, int serviceSize,
                   int flags) {
  if (address == nullptr || length < static_cast<int>(sizeof(uint16_t))) return FNS_EAI_FAMILY;
  if ((host == nullptr || hostSize <= 0) && (service == nullptr || serviceSize <= 0)) return FNS_EAI_NONAME;
  if (flags & FNS_NI_NAMEREQD) return FNS_EAI_NONAME;  // no reverse lookup
  LinuxAddress converted;
  if (ToLinuxAddress(address, length, converted) != 0) return FNS_EAI_FAMILY;
  const sockaddr_storage& st = converted.storage;
  uint16_t port = 0;
  char text[INET6_ADDRSTRLEN] = {};
  if (st.ss_family == AF_INET && converted.length >= sizeof(sockaddr_in)) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&st);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
    port = ntohs(in->sin_port);
  } else if (st.ss_family == AF_INET6 && converted.length >= sizeof(sockaddr_in6)) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&st);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
    port = ntohs(in6->sin6_port);
  } else {
    return FNS_EAI_FAMILY;
  }
  if (host != nullptr && hostSize > 0) {
    if (std::strlen(text) + 1 > static_cast<size_t>(hostSize)) return FNS_EAI_OVERFLOW;
    std::strcpy(host, text);
  }
  if (service != nullptr && serviceSize > 0) {
    char number[8];
    std::snprintf(number, sizeof(number), "%u", static_cast<unsigned>(port));
    if (std::strlen(number) + 1 > static_cast<size_t>(serviceSize)) return FNS_EAI_OVERFLOW;
    std::strcpy(service, number);
  }
  return 0;
}

}  // extern "C"
