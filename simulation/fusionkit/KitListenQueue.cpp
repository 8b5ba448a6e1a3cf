// A listener's queue under a flood of connection requests: half-open
// connections (a SYN answered, no ACK yet) have room of their own beside
// the backlog of established ones, and when that room is full the oldest
// half-open one gives way, so spoofed SYNs never keep a real client out.
// One that gave way is parked, not ended: a client whose handshake ended
// meanwhile (its SYN-ACK was out) gets in with its ACK, where Linux lets it
// in with its SYN cookie; lwIP answered that ACK with a reset.
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "simulation/fusionkit/KitInternal.h"
#include "simulation/fusionkit/lwip/fusionkit_port.h"

extern "C" {
#include "lwip/ip.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
}

namespace {

// Half-open connections a listener holds at most.
constexpr unsigned kHalfOpen = 64;
constexpr unsigned kPendingMax = fusionkit::kMostPendingConnections;
// Half-open connections parked at most, of all listeners; the oldest ends
// for good when another gives way. A flood of 700 SYNs a second leaves a
// parked one about 6 s for its ACK: a SYN-ACK may leave late, once its
// neighbour answered (ARP, neighbour discovery) behind the flood.
constexpr size_t kParked = 4096;

// Parked connections: off every list, so no timer sends for them and no
// segment finds them but through fusionkit_listen_revive, which looks in
// the index by their peer's address and port (a flood's segments must not
// each go through all of them).
struct tcp_pcb* g_parked[kParked];
// The listener each gave way at, which alone may bring it back.
const struct tcp_pcb_listen* g_parkedAt[kParked];
size_t g_nextPark;
std::unordered_multimap<uint64_t, size_t> g_parkedIndex;  // slot by peer

uint64_t PeerKey(const ip_addr_t* address, u16_t port) {
  uint64_t key = port;
  if (IP_IS_V6(address)) {
    for (const u32_t word : ip_2_ip6(address)->addr) key = key * 1000003u ^ word;
  } else {
    key = key * 1000003u ^ ip4_addr_get_u32(ip_2_ip4(address));
  }
  return key;
}

void Unindex(size_t slot) {
  const struct tcp_pcb* pcb = g_parked[slot];
  auto [at, end] = g_parkedIndex.equal_range(PeerKey(&pcb->remote_ip, pcb->remote_port));
  for (; at != end; ++at) {
    if (at->second == slot) {
      g_parkedIndex.erase(at);
      break;
    }
  }
  g_parked[slot] = nullptr;
}

// The half-open connections of `listener`, and the oldest of them.
unsigned HalfOpen(const struct tcp_pcb_listen* listener, struct tcp_pcb** oldest) {
  unsigned count = 0;
  // Connections are registered at the head of the list: the last one found
  // is the oldest.
  for (struct tcp_pcb* pcb = tcp_active_pcbs; pcb != nullptr; pcb = pcb->next) {
    if (pcb->state == SYN_RCVD && pcb->listener == listener) {
      ++count;
      if (oldest != nullptr) *oldest = pcb;
    }
  }
  return count;
}

// Whether the established connections `listener` holds, of its pending
// ones beside its `halfOpen` ones, fill its backlog.
bool BacklogFull(const struct tcp_pcb_listen* listener, unsigned halfOpen) {
  return listener->accepts_pending - halfOpen >= listener->backlog;
}

void EndParked(struct tcp_pcb* pcb) {
  // Closed and unbound: tcp_abandon frees it and its SYN-ACK, on no list.
  pcb->state = CLOSED;
  pcb->local_port = 0;
  tcp_abandon(pcb, 0);
}

void Park(struct tcp_pcb* pcb) {
  tcp_backlog_accepted(pcb);
  TCP_RMV_ACTIVE(pcb);
  if (struct tcp_pcb* oldest = g_parked[g_nextPark]) {
    Unindex(g_nextPark);
    EndParked(oldest);
  }
  g_parked[g_nextPark] = pcb;
  g_parkedAt[g_nextPark] = pcb->listener;
  pcb->listener = nullptr;
  g_parkedIndex.emplace(PeerKey(&pcb->remote_ip, pcb->remote_port), g_nextPark);
  g_nextPark = (g_nextPark + 1) % kParked;
}

// Room at `listener` for one more half-open connection: none while its
// backlog is full; else its oldest half-open one gives way when their own
// room is full.
bool TakeRoom(struct tcp_pcb_listen* listener) {
  struct tcp_pcb* oldest = nullptr;
  const unsigned halfOpen = HalfOpen(listener, &oldest);
  if (BacklogFull(listener, halfOpen)) return false;
  if (halfOpen >= kHalfOpen || listener->accepts_pending >= kPendingMax) Park(oldest);
  return true;
}

}  // namespace

extern "C" {

int fusionkit_listen_admit(struct tcp_pcb_listen* listener) { return TakeRoom(listener) ? 1 : 0; }

int fusionkit_listen_revive(struct tcp_pcb_listen* listener, unsigned char flags, unsigned int seqno,
                            unsigned int ackno, unsigned short remotePort, struct tcp_pcb** revived) {
  *revived = nullptr;
  const unsigned kind = flags & (TCP_ACK | TCP_SYN | TCP_RST);
  if (kind != TCP_ACK && kind != TCP_SYN) return 0;
  auto [at, end] = g_parkedIndex.equal_range(PeerKey(ip_current_src_addr(), remotePort));
  for (; at != end; ++at) {
    const size_t slot = at->second;
    struct tcp_pcb* pcb = g_parked[slot];
    if (g_parkedAt[slot] != listener || pcb->remote_port != remotePort ||
        !ip_addr_cmp(&pcb->remote_ip, ip_current_src_addr()) || !ip_addr_cmp(&pcb->local_ip, ip_current_dest_addr()))
      continue;
    // The ACK of its SYN-ACK, or its SYN again (which the connection
    // answers with its SYN-ACK again: a new one would not match the ACK of
    // the first).
    if (kind == TCP_ACK ? (ackno != pcb->snd_nxt || seqno != pcb->rcv_nxt) : seqno != pcb->rcv_nxt - 1) continue;
    // No room in the backlog: the segment is dropped, as Linux drops the
    // ACK, and the client's next segment may find room.
    if (BacklogFull(listener, HalfOpen(listener, nullptr))) return 1;
    // Back as a half-open connection, a repeated SYN's takes its room as a
    // new request would: repeated SYNs never hold more. The ACK's is
    // established at once.
    Unindex(slot);
    if (kind == TCP_SYN) TakeRoom(listener);
    pcb->listener = listener;
    tcp_backlog_delayed(pcb);
    TCP_REG_ACTIVE(pcb);
    *revived = pcb;
    return 1;
  }
  return 0;
}

void fusionkit_listen_closed(struct tcp_pcb_listen* listener) {
  for (size_t slot = 0; slot < kParked; ++slot) {
    struct tcp_pcb* pcb = g_parked[slot];
    if (pcb == nullptr || g_parkedAt[slot] != listener) continue;
    Unindex(slot);
    EndParked(pcb);
  }
}

}  // extern "C"
