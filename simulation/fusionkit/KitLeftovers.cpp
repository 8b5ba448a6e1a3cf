// Connections charged to an owner: what an owner's closed sockets leave in
// the kit (connections that still finish, TIME-WAIT) stays within the
// number the owner is given, so that one owner's churn of connections does
// not fill the kit's lists and port range for every other.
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

// Left by a closed socket: the close took the connection's argument.
bool LeftBy(const tcp_pcb* pcb, uint32_t owner) {
  return pcb->callback_arg == nullptr && pcb->ext_args[kOwnerSlot].data == OwnerTag(owner);
}

// Delivers nothing any more: in TIME-WAIT, or its data and FIN acknowledged.
bool Finished(const tcp_pcb* pcb) {
  return pcb->state == TIME_WAIT ||
         (pcb->state == FIN_WAIT_2 && pcb->unsent == nullptr && pcb->unacked == nullptr);
}

// Under the kit lock: ends the oldest finished connections `owner` left
// beyond `keep`.
void EndLeftoversBeyond(uint32_t owner, int keep) {
  int left = 0;
  std::vector<tcp_pcb*> finished;
  for (tcp_pcb* list : {tcp_active_pcbs, tcp_tw_pcbs}) {
    for (tcp_pcb* pcb = list; pcb != nullptr; pcb = pcb->next) {
      if (!LeftBy(pcb, owner)) continue;
      ++left;
      if (Finished(pcb)) finished.push_back(pcb);
    }
  }
  if (left <= keep) return;
  // lwIP puts the newest first on each list; the clock's ticks are coarse.
  std::reverse(finished.begin(), finished.end());
  const auto age = [](const tcp_pcb* pcb) { return static_cast<uint32_t>(tcp_ticks - pcb->tmr); };
  std::stable_sort(finished.begin(), finished.end(), [&](auto a, auto b) { return age(a) > age(b); });
  const size_t ending = std::min(finished.size(), static_cast<size_t>(left - std::max(keep, 0)));
  // TIME-WAIT goes silently; a connection in FIN-WAIT-2 is reset, as
  // Linux resets an orphan it drops.
  for (size_t i = 0; i < ending; ++i) tcp_abort(finished[i]);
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
  EndLeftoversBeyond(charge.owner, charge.leftovers);
  return 0;
}

}  // namespace fusionkit
