// Connections charged to an owner: what an owner's closed sockets leave in
// the kit (connections that still finish, TIME-WAIT) stays within the
// number the owner is given, and what all owners leave together within
// theirs, so that churn of connections does not fill the kit's lists and
// port range for every other.
#include "simulation/fusionkit/KitInternal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

extern "C" {
#include "lwip/api.h"
#include "lwip/priv/sockets_priv.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
}

namespace fusionkit {
namespace {

// The extension slot of the owner (lwipopts.h).
constexpr int kOwnerSlot = 1;

void* OwnerTag(uint32_t owner) { return reinterpret_cast<void*>(static_cast<uintptr_t>(owner)); }

// Delivers nothing any more: in TIME-WAIT, or its data and FIN acknowledged.
bool Finished(const tcp_pcb* pcb) {
  return pcb->state == TIME_WAIT ||
         (pcb->state == FIN_WAIT_2 && pcb->unsent == nullptr && pcb->unacked == nullptr);
}

struct tLeftover {
  tcp_pcb* pcb;
  bool own;
  bool ended;
};

// Under the kit lock: what charged owners' closed sockets left, those to
// end first first (finished before still finishing, older before newer).
std::vector<tLeftover> Leftovers(uint32_t owner) {
  std::vector<tLeftover> left;
  for (tcp_pcb* list : {tcp_active_pcbs, tcp_tw_pcbs}) {
    for (tcp_pcb* pcb = list; pcb != nullptr; pcb = pcb->next) {
      if (pcb->ext_args[kOwnerSlot].data == nullptr || !Orphaned(pcb)) continue;
      left.push_back({pcb, pcb->ext_args[kOwnerSlot].data == OwnerTag(owner), false});
    }
  }
  // lwIP puts the newest first on each list; the clock's ticks are coarse.
  std::reverse(left.begin(), left.end());
  const auto age = [](const tcp_pcb* pcb) { return static_cast<uint32_t>(tcp_ticks - pcb->tmr); };
  std::stable_sort(left.begin(), left.end(), [&](const tLeftover& a, const tLeftover& b) {
    const bool finishedA = Finished(a.pcb), finishedB = Finished(b.pcb);
    return finishedA != finishedB ? finishedA : age(a.pcb) > age(b.pcb);
  });
  return left;
}

// Ends the first of `left` that `counts` until at most `keep` of them stay.
// TIME-WAIT goes silently; a connection still finishing is reset, as Linux
// resets an orphan it drops.
template <typename Counts>
void EndBeyond(std::vector<tLeftover>& left, int keep, Counts counts) {
  int staying = 0;
  for (const tLeftover& leftover : left) staying += !leftover.ended && counts(leftover) ? 1 : 0;
  for (tLeftover& leftover : left) {
    if (staying <= std::max(keep, 0)) return;
    if (leftover.ended || !counts(leftover)) continue;
    leftover.ended = true;
    --staying;
    tcp_abort(leftover.pcb);
  }
}

}  // namespace

int ChargeConnection(int s, const fns_charge& charge) {
  if (charge.owner == 0) return FNS_EINVAL;
  KitLockGuard lock;
  const lwip_sock* sock = lwip_socket_dbg_get_socket(s);
  if (sock == nullptr || sock->conn == nullptr) return EBADF;
  const netconn* conn = sock->conn;
  if (NETCONNTYPE_GROUP(conn->type) != NETCONN_TCP || conn->pcb.tcp == nullptr) return 0;
  if (conn->pcb.tcp->state != LISTEN) conn->pcb.tcp->ext_args[kOwnerSlot].data = OwnerTag(charge.owner);
  std::vector<tLeftover> left = Leftovers(charge.owner);
  EndBeyond(left, charge.leftovers, [](const tLeftover& leftover) { return leftover.own; });
  EndBeyond(left, charge.together, [](const tLeftover&) { return true; });
  return 0;
}

}  // namespace fusionkit
