// The kit's socket table: one entry per descriptor, refreshed from lwIP's
// sockets under the global lock, and the counts of calls using the queues.
#include "simulation/fusionkit/KitInternal.h"

#include <array>
#include <atomic>

extern "C" {
#include "lwip/api.h"
#include "lwip/priv/sockets_priv.h"
#include "lwip/tcp.h"
#include "lwip/udp.h"
}

namespace fusionkit {
namespace {

// Descriptors 1 to kMaxDescriptor; the slot after the last ends the table.
constexpr int kSlots = kMaxDescriptor + 1;

// sleeping counts those calls of inUse that may block, whether or not they are waiting at the
// moment. Both are atomic because QueueUse changes them without taking the kit lock.
struct QueueCounts {
  std::atomic<int> inUse{0};
  std::atomic<int> sleeping{0};
};
std::array<QueueCounts, kSlots> gSendUse;
std::array<QueueCounts, kSlots> gReceiveUse;

// Null for a descriptor outside the table. The callers then count nothing, so a QueueUse may be
// made before lwIP has checked the descriptor.
QueueCounts* CountsOf(int s, Queue queue) {
  if (s < LWIP_SOCKET_OFFSET || s >= kSlots) {
    return nullptr;
  }
  return queue == Queue::kSend ? &gSendUse[static_cast<size_t>(s)] : &gReceiveUse[static_cast<size_t>(s)];
}

// gTable points into gEntries, so a descriptor's entry keeps its address and each refresh rewrites
// it in place.
std::array<fns_socket, kSlots> gEntries;
std::array<fns_socket*, kSlots + 1> gTable;

uint16_t TcpFlags(const tcp_pcb* pcb) {
  uint16_t flags = 0;
  switch (pcb->state) {
    case ESTABLISHED:
      flags |= FNS_SO_CONNECTED;
      break;
    case CLOSE_WAIT:
    case LAST_ACK:
      flags |= FNS_SO_CONNECTED | FNS_SO_ICLOSE;
      break;
    case FIN_WAIT_1:
    case FIN_WAIT_2:
    case CLOSING:
    case TIME_WAIT:
      flags |= FNS_SO_CLOSING | FNS_SO_WSHUTDOWN;
      break;
    default:
      break;
  }
  // The state is tested first because a listening pcb is lwIP's shorter tcp_pcb_listen, which has
  // no flags member.
  if (pcb->state != LISTEN && (pcb->flags & TF_RXCLOSED) != 0) {
    flags |= FNS_SO_RSHUTDOWN;
  }
  return flags;
}

void Describe(int s, const lwip_sock& sock, fns_socket& entry) {
  const netconn* conn = sock.conn;
  // Clears what an earlier refresh left, so the code below sets only what applies now.
  entry = fns_socket{};
  entry.so_flags = FNS_SO_OPEN;
  if ((conn->flags & NETCONN_FLAG_NON_BLOCKING) == 0) {
    entry.so_flags |= FNS_SO_BLOCKING;
  }
  // A negative count is taken as 0: cast to uint32_t below, -1 would read as 4294967295.
  const int pending = sock.rcvevent > 0 ? sock.rcvevent : 0;
  // The group leaves out the IPv6 bit of the type, so both families share a case.
  switch (NETCONNTYPE_GROUP(conn->type)) {
    case NETCONN_TCP:
      entry.so_type = FNS_SOCK_STREAM;
      entry.so_proto = conn->pcb.tcp;
      if (conn->pcb.tcp != nullptr) {
        entry.so_svp = conn->pcb.tcp;
        entry.so_flags |= TcpFlags(conn->pcb.tcp);
        // A listener's pending events are connections waiting for an accept, so they show in
        // so_qpending and its queue counts stay 0.
        if (conn->pcb.tcp->state == LISTEN) {
          entry.so_qpending = pending > 0;
        } else {
          entry.so_rcv.gq_count = static_cast<uint32_t>(pending);
          // Both counts are in lwIP's units, not bytes: receive events here above, pbufs in the
          // send queue.
          entry.so_snd.gq_count = conn->pcb.tcp->snd_queuelen;
        }
      }
      break;
    case NETCONN_UDP:
      entry.so_type = FNS_SOCK_DGRAM;
      entry.so_proto = conn->pcb.udp;
      if (conn->pcb.udp != nullptr) {
        if (conn->pcb.udp->flags & UDP_FLAGS_CONNECTED) entry.so_flags |= FNS_SO_CONNECTED;
        if (conn->pcb.udp->flags & UDP_FLAGS_MULTICAST_LOOP) entry.so_flags |= FNS_SO_LOOPMULTI;
      }
      entry.so_rcv.gq_count = static_cast<uint32_t>(pending);
      break;
    default:
      entry.so_type = FNS_SOCK_RAW;
      entry.so_proto = conn->pcb.raw;
      entry.so_rcv.gq_count = static_cast<uint32_t>(pending);
      break;
  }
  int inUse = 0;
  int sleeping = 0;
  // ReadQueueUse resets both variables first, so nothing of the send queue carries over to the
  // receive queue.
  ReadQueueUse(s, Queue::kSend, inUse, sleeping);
  entry.so_snd.gq_inuse = inUse > 0;
  entry.so_snd.gq_sleeping = sleeping > 0;
  ReadQueueUse(s, Queue::kReceive, inUse, sleeping);
  entry.so_rcv.gq_inuse = inUse > 0;
  entry.so_rcv.gq_sleeping = sleeping > 0;
}

}  // namespace

// The destructor takes back exactly what was added here, so slot, queue and blocking must not
// change in between.
QueueUse::QueueUse(int s, Queue queue, bool blocking) : slot_(s), queue_(queue), blocking_(blocking) {
  if (QueueCounts* counts = CountsOf(slot_, queue_)) {
    counts->inUse.fetch_add(1);
    if (blocking_) counts->sleeping.fetch_add(1);
  }
}

QueueUse::~QueueUse() {
  if (QueueCounts* counts = CountsOf(slot_, queue_)) {
    counts->inUse.fetch_sub(1);
    if (blocking_) counts->sleeping.fetch_sub(1);
  }
}

void ReadQueueUse(int s, Queue queue, int& inUse, int& sleeping) {
  inUse = 0;
  sleeping = 0;
  if (const QueueCounts* counts = CountsOf(s, queue)) {
    inUse = counts->inUse.load();
    sleeping = counts->sleeping.load();
  }
}

}  // namespace fusionkit

extern "C" fns_socket* const* fnsSocketTable(void) {
  using namespace fusionkit;
  KitLockGuard lock;
  // Emptied on each call, so that sockets closed since the last one drop out. When the kit is not
  // running, the table has only null entries before its end mark.
  gTable.fill(nullptr);
  // Null entries are gaps between open sockets: a reader must go on to this mark and not stop at
  // the first null.
  gTable[kSlots] = FNS_SOCKET_TABLE_END;
  if (CurrentStartMode() == StartMode::kNone) {
    return gTable.data();
  }
  for (int s = LWIP_SOCKET_OFFSET; s < kSlots; ++s) {
    const lwip_sock* sock = lwip_socket_dbg_get_socket(s);
    if (sock == nullptr || sock->conn == nullptr) {
      continue;
    }
    Describe(s, *sock, gEntries[static_cast<size_t>(s)]);
    gTable[static_cast<size_t>(s)] = &gEntries[static_cast<size_t>(s)];
  }
  return gTable.data();
}
