// Orphans: connections whose socket was closed while their data or FIN was
// still on the way. A peer that stops acknowledging, or keeps its window
// shut, no longer holds one for as long as lwIP would (12 retries with its
// slow back-off, and for ever while the peer answers the window probes):
// an orphan ends as Linux ends it, once it has waited on its peer for as
// long as Linux's 8 orphan retries take from its 200 ms minimum time-out.
#include "simulation/fusionkit/KitInternal.h"

#include <cstdint>

extern "C" {
#include "lwip/priv/tcp_priv.h"
#include "lwip/sys.h"
#include "lwip/tcp.h"
#include "simulation/fusionkit/lwip/fusionkit_port.h"
}

namespace fusionkit {
namespace {

// The extension slot of the time an orphan began waiting (lwipopts.h).
constexpr int kWaitSlot = 2;

// Retransmissions unanswered: (2^9 - 1) x 200 ms. A window kept shut
// (probes answered): until the probe interval passes Linux's largest
// time-out, (2^10 - 1) x 200 ms.
constexpr uint32_t kRetransmittingMs = 102200;
constexpr uint32_t kWindowShutMs = 204600;

bool Closing(const tcp_pcb* pcb) {
  return pcb->state == FIN_WAIT_1 || pcb->state == CLOSING || pcb->state == LAST_ACK;
}


// Under the kit lock, each coarse tick: whether orphan `pcb` has waited
// long enough; the time its wait began (never 0) is kept in its slot.
bool Spent(tcp_pcb* pcb) {
  void*& since = pcb->ext_args[kWaitSlot].data;
  if (!Orphaned(pcb) || !Closing(pcb) || (pcb->nrtx == 0 && pcb->persist_backoff == 0)) {
    since = nullptr;
    return false;
  }
  const uint32_t now = sys_now();
  if (since == nullptr) {
    since = reinterpret_cast<void*>(static_cast<uintptr_t>(now | 1u));
    return false;
  }
  const uint32_t waited = now - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(since));
  return waited >= (pcb->persist_backoff > 0 ? kWindowShutMs : kRetransmittingMs);
}

}  // namespace

bool Orphaned(const tcp_pcb* pcb) { return pcb->callback_arg == nullptr && (pcb->flags & TF_RXCLOSED) != 0; }

}  // namespace fusionkit

extern "C" int fusionkit_orphan_spent(struct tcp_pcb* pcb) { return fusionkit::Spent(pcb) ? 1 : 0; }
