// The end of the kit's connections when its process ends: what closed
// sockets still hold goes out, and the peer gets the FIN, as when a Linux
// process exits; a connection that cannot finish within the time given is
// reset, so its peer is told either way.
#include "simulation/fusionkit/KitInternal.h"

#include <chrono>
#include <thread>

extern "C" {
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
}

namespace fusionkit {
namespace {

constexpr auto kFinishStep = std::chrono::milliseconds(10);

// Everything sent, the FIN included, is acknowledged: the peer has it all.
bool Finished(const tcp_pcb* pcb) {
  return pcb->unsent == nullptr && pcb->unacked == nullptr &&
         (pcb->state == FIN_WAIT_2 || pcb->state == TIME_WAIT || pcb->state == CLOSED);
}

// Data or a FIN on its way to the peer: worth the wait.
bool Delivering(const tcp_pcb* pcb) {
  return pcb->unsent != nullptr || pcb->unacked != nullptr || pcb->state == FIN_WAIT_1 || pcb->state == CLOSING ||
         pcb->state == LAST_ACK;
}

// Whether a connection still delivers. Under the kit lock.
bool AnyDelivering() {
  for (const tcp_pcb* pcb = tcp_active_pcbs; pcb != nullptr; pcb = pcb->next) {
    if (Delivering(pcb)) return true;
  }
  return false;
}

}  // namespace
}  // namespace fusionkit

using namespace fusionkit;

int fnsFinishConnections(int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
  for (;;) {
    {
      KitLockGuard lock;
      if (!AnyDelivering()) break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kFinishStep);
  }
  // The rest (and connections half made or never closed) is reset. The
  // reset carries the sequence number the peer acknowledged last, which it
  // takes whatever its window (lwIP's own would be past a closed window,
  // and ignored); tcp_abandon takes the connection off the list.
  KitLockGuard lock;
  int reset = 0;
  for (tcp_pcb* pcb = tcp_active_pcbs; pcb != nullptr;) {
    tcp_pcb* next = pcb->next;
    if (!Finished(pcb)) {
      tcp_rst(pcb, pcb->lastack, pcb->rcv_nxt, &pcb->local_ip, &pcb->remote_ip, pcb->local_port, pcb->remote_port);
      tcp_abandon(pcb, 0);
      ++reset;
    }
    pcb = next;
  }
  return reset;
}
