// Turns on a socket's queues: one send and one receive at a time per
// socket, the others waiting as behind Linux's socket lock.
#include "simulation/fusionkit/KitInternal.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "foundation/host/CallCancellation.h"

extern "C" {
#include "lwip/api.h"
#include "lwip/priv/sockets_priv.h"
}

namespace fusionkit {
namespace {

struct Turn {
  std::mutex mutex;
  std::condition_variable freed;
  bool taken = false;
  bool takerBlocks = false;  // the holder may sleep in lwIP
};

constexpr int kTurnSlots = kMaxDescriptor + 1;
std::array<Turn, kTurnSlots> gSendTurns;
std::array<Turn, kTurnSlots> gReceiveTurns;

Turn* TurnOf(int s, Queue queue) {
  if (s < LWIP_SOCKET_OFFSET || s >= kTurnSlots) return nullptr;
  return queue == Queue::kSend ? &gSendTurns[static_cast<size_t>(s)] : &gReceiveTurns[static_cast<size_t>(s)];
}

// The socket's time-out for the queue in milliseconds, 0 for none.
int TurnTimeoutOf(const lwip_sock* sock, Queue queue) {
  KitLockGuard lock;
  const netconn* conn = sock->conn;
  if (conn == nullptr) return 0;
  return static_cast<int>(queue == Queue::kSend ? conn->send_timeout : conn->recv_timeout);
}

}  // namespace

QueueTurn::QueueTurn(int s, Queue queue, bool blocking)
    : sock_(TurnOf(s, queue) != nullptr ? kel_socket_hold(s) : nullptr), slot_(s), queue_(queue) {
  if (sock_ == nullptr) return;
  Turn& turn = *TurnOf(slot_, queue_);
  const int timeoutMs = blocking ? TurnTimeoutOf(sock_, queue_) : 0;
  const auto mayTake = [&] { return !turn.taken || (!blocking && turn.takerBlocks); };
  int depth = 0;
  {
    std::unique_lock<std::mutex> lock(turn.mutex);
    if (!mayTake()) {
      // As behind Linux's socket lock, no cancellation acts in the wait:
      // the call takes its turn, and the socket's hold, and completes.
      const tCallCancellation completesFirst;
      // The holder may need the kit lock to end its call.
      depth = ReleaseForWait();
      if (timeoutMs > 0) {
        turn.freed.wait_for(lock, std::chrono::milliseconds(timeoutMs), mayTake);
      } else {
        turn.freed.wait(lock, mayTake);
      }
    }
    if (!turn.taken) {
      turn.taken = true;
      turn.takerBlocks = blocking;
      taken_ = true;
    }
  }
  ReacquireAfterWait(depth);
}

QueueTurn::~QueueTurn() {
  if (taken_) {
    Turn& turn = *TurnOf(slot_, queue_);
    {
      const std::lock_guard<std::mutex> lock(turn.mutex);
      turn.taken = false;
      turn.takerBlocks = false;
    }
    turn.freed.notify_all();
  }
  if (sock_ != nullptr) kel_socket_release(sock_);
}

}  // namespace fusionkit
