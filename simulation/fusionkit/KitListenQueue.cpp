// A listener's queue under a flood of connection requests: half-open
// connections (a SYN answered, no ACK yet) have room of their own beside
// the backlog of established ones, and when that room is full the oldest
// half-open one gives way, so spoofed SYNs never keep a real client out.
#include <cstddef>

#include "simulation/fusionkit/KitInternal.h"
#include "simulation/fusionkit/lwip/fusionkit_port.h"

extern "C" {
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
}

namespace {

// Half-open connections a listener holds at most.
constexpr unsigned kHalfOpen = 64;
constexpr unsigned kPendingMax = fusionkit::kMostPendingConnections;

}  // namespace

extern "C" {

int fusionkit_listen_admit(struct tcp_pcb_listen* listener) {
  unsigned halfOpen = 0;
  struct tcp_pcb* oldest = nullptr;
  // Connections are registered at the head of the list: the last one found
  // is the oldest.
  for (struct tcp_pcb* pcb = tcp_active_pcbs; pcb != nullptr; pcb = pcb->next) {
    if (pcb->state == SYN_RCVD && pcb->listener == listener) {
      ++halfOpen;
      oldest = pcb;
    }
  }
  const unsigned established = listener->accepts_pending - halfOpen;
  if (established >= listener->backlog) return 0;
  if (halfOpen < kHalfOpen && listener->accepts_pending < kPendingMax) return 1;
  tcp_abandon(oldest, 0);
  return 1;
}

}  // extern "C"
