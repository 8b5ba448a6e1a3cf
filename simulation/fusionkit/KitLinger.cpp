// A close with a linger time, as Linux closes: it waits up to that time for
// the peer to acknowledge what is queued, then ends the connection in
// order whatever is left; the rest and the end still go out afterwards.
// lwIP instead resets the connection when the time runs out, and refuses a
// non-blocking close while data is queued after having freed the socket.
#include "simulation/fusionkit/KitInternal.h"

#include <chrono>
#include <thread>

#include "foundation/host/CallCancellation.h"

extern "C" {
#include "lwip/api.h"
#include "lwip/priv/sockets_priv.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
}

namespace fusionkit {
namespace {

// How often the wait looks at the connection's queue.
constexpr auto kLingerStep = std::chrono::milliseconds(10);

// The linger time in seconds of a TCP socket whose connection has data
// the peer has not acknowledged; 0 when there is nothing to wait for.
// Under the kit lock.
int LingerToWaitFor(int s) {
  const lwip_sock* sock = lwip_socket_dbg_get_socket(s);
  const netconn* conn = sock != nullptr ? sock->conn : nullptr;
  if (conn == nullptr || NETCONNTYPE_GROUP(conn->type) != NETCONN_TCP || conn->linger <= 0) return 0;
  const tcp_pcb* pcb = conn->pcb.tcp;
  if (pcb == nullptr || pcb->state == LISTEN) return 0;
  return pcb->unsent != nullptr || pcb->unacked != nullptr ? conn->linger : 0;
}

}  // namespace

void LingerBeforeClose(int s) {
  // The close completes before a cancellation acts, as every kit call: a
  // thread cancelled in the wait would leave the socket open.
  const tCallCancellation completesFirst;
  int seconds = 0;
  {
    KitLockGuard lock;
    seconds = LingerToWaitFor(s);
  }
  if (seconds > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      {
        KitLockGuard lock;
        if (LingerToWaitFor(s) == 0) break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(kLingerStep);
    }
  }
  // The close that follows ends the connection in order: lwIP lingers no
  // more.
  KitLockGuard lock;
  const lwip_sock* sock = lwip_socket_dbg_get_socket(s);
  if (sock != nullptr && sock->conn != nullptr && NETCONNTYPE_GROUP(sock->conn->type) == NETCONN_TCP &&
      sock->conn->linger > 0) {
    sock->conn->linger = -1;
  }
}

}  // namespace fusionkit
