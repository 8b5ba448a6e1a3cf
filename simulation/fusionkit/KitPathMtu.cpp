// ICMPv6 "packet too big": the path MTU it gives is taken only when the
// packet it quotes was one of ours, sent by a connection or socket that is
// still there, and never below IPv6's minimum link MTU (as on Linux).
#include <cstdint>
#include <cstring>

#include "simulation/fusionkit/lwip/fusionkit_port.h"

extern "C" {
#include "lwip/ip6_addr.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/prot/icmp6.h"
#include "lwip/prot/ip6.h"
#include "lwip/udp.h"
}

namespace {

constexpr uint16_t kMinimumMtu = 1280;
constexpr size_t kIcmpHeader = 8;
constexpr size_t kTransportBytes = 8;  // what the quote must hold of the transport header

bool IsOurAddress(const struct netif* netif, const ip6_addr_t& address) {
  for (int i = 0; i < LWIP_IPV6_NUM_ADDRESSES; ++i) {
    if (ip6_addr_isvalid(netif_ip6_addr_state(netif, i)) && ip6_addr_cmp_zoneless(netif_ip6_addr(netif, i), &address))
      return true;
  }
  return false;
}

bool MatchesRemote(const ip_addr_t& remote, const ip6_addr_t& address) {
  return IP_IS_V6_VAL(remote) && ip6_addr_cmp_zoneless(ip_2_ip6(&remote), &address);
}

bool LocalMatches(const ip_addr_t& local, const ip6_addr_t& address) {
  return ip_addr_isany(&local) || (IP_IS_V6_VAL(local) && ip6_addr_cmp_zoneless(ip_2_ip6(&local), &address));
}

bool TcpConnectionOf(const ip6_addr_t& source, const ip6_addr_t& dest, uint16_t sport, uint16_t dport) {
  for (struct tcp_pcb* pcb = tcp_active_pcbs; pcb != nullptr; pcb = pcb->next) {
    if (pcb->local_port == sport && pcb->remote_port == dport && MatchesRemote(pcb->remote_ip, dest) &&
        LocalMatches(pcb->local_ip, source))
      return true;
  }
  return false;
}

bool UdpSocketOf(const ip6_addr_t& source, const ip6_addr_t& dest, uint16_t sport, uint16_t dport) {
  for (struct udp_pcb* pcb = udp_pcbs; pcb != nullptr; pcb = pcb->next) {
    if (pcb->local_port != sport || !LocalMatches(pcb->local_ip, source)) continue;
    const bool connected = (pcb->flags & UDP_FLAGS_CONNECTED) != 0;
    if (!connected || (pcb->remote_port == dport && MatchesRemote(pcb->remote_ip, dest))) return true;
  }
  return false;
}

uint16_t Word(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

}  // namespace

extern "C" {

int fusionkit_too_big_quotes_ours(const struct pbuf* p, const struct netif* inp) {
  const size_t quoteAt = kIcmpHeader;
  if (p->len < quoteAt + IP6_HLEN + kTransportBytes) return 0;
  const auto* bytes = static_cast<const uint8_t*>(p->payload);
  const auto* quoted = reinterpret_cast<const struct ip6_hdr*>(bytes + quoteAt);
  ip6_addr_t source;
  ip6_addr_t dest;
  ip6_addr_copy_from_packed(source, quoted->src);
  ip6_addr_copy_from_packed(dest, quoted->dest);
  if (!IsOurAddress(inp, source)) return 0;
  size_t at = quoteAt + IP6_HLEN;
  uint8_t next = IP6H_NEXTH(quoted);
  // A datagram of ours too large for the link left in fragments: the quote
  // is its first fragment.
  if (next == IP6_NEXTH_FRAGMENT) {
    if (p->len < at + IP6_FRAG_HLEN + kTransportBytes) return 0;
    if ((Word(bytes + at + 2) & IP6_FRAG_OFFSET_MASK) != 0) return 0;
    next = bytes[at];
    at += IP6_FRAG_HLEN;
  }
  const uint16_t sport = Word(bytes + at);
  const uint16_t dport = Word(bytes + at + 2);
  if (next == IP6_NEXTH_TCP) return TcpConnectionOf(source, dest, sport, dport) ? 1 : 0;
  if (next == IP6_NEXTH_UDP) return UdpSocketOf(source, dest, sport, dport) ? 1 : 0;
  return 0;
}

uint16_t fusionkit_path_mtu(uint32_t reported, uint16_t current) {
  const uint32_t floor = reported < kMinimumMtu ? kMinimumMtu : reported;
  return floor < current ? static_cast<uint16_t>(floor) : current;
}

}  // extern "C"
