#pragma once
// What the kit's sources share: start state, error translation, the
// translation between the kit's socket addresses and lwIP's (Linux layout).
#include "simulation/fusionkit/fusionkit.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>

extern "C" {
// lwIP's use count of a socket (lwip.cmake): a socket held is not freed,
// and its number is not handed on.
struct lwip_sock* kel_socket_hold(int s);
void kel_socket_release(struct lwip_sock* sock);
}

struct tcp_pcb;

extern "C" void FusionDiagnosticPrint(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

namespace fusionkit {

// Kit descriptors are 1 to kMaxDescriptor.
constexpr int kMaxDescriptor = 1023;

// Connections a listener holds at most, half-open ones included: lwIP
// queues the established ones for the accept in the port's mailbox, which
// holds 127, and resets a connection it finds no room for.
constexpr int kMostPendingConnections = 127;

// Start state: 0 before the start, then the start mode.
enum class StartMode { kNone, kIpv4, kDual };
StartMode CurrentStartMode();

// Whether the calling thread holds the global lock.
bool HoldsKitLock();
// Releases the global lock in full while the calling thread waits, as
// lwIP's waits do; gives back the depth to take it again with.
int ReleaseForWait();
void ReacquireAfterWait(int depth);
// Marks the calling thread as one that feeds received frames to the
// stack: when it lets the global lock go while other threads wait for it,
// it takes the lock again only after one of them had it (or 1 s), so a
// flood of input never keeps the socket calls out.
void GivesWayToWaiters();

// Scoped hold of the global lock.
class KitLockGuard {
 public:
  KitLockGuard() : state_(os_critical()) {}
  ~KitLockGuard() { os_normal(state_); }
  KitLockGuard(const KitLockGuard&) = delete;
  KitLockGuard& operator=(const KitLockGuard&) = delete;

 private:
  int state_;
};

// Where a kit call stores its error: the caller's integer, or a
// thread-local one when the caller gave none.
int* ErrorSlot(int* err);

// A Linux errno as lwIP sets it, as a kit error number.
int KitErrorFromErrno(int linuxErrno);

// lwIP's result, with errno as the kit error when it failed.
inline int Result(int result, int* err) {
  *err = result < 0 ? KitErrorFromErrno(errno) : 0;
  return result;
}

// A call refused with kit error `error`.
inline int Refuse(int error, int* err) {
  *err = error;
  return -1;
}

// A socket's pending error (kit number) as the kit reports it: a reset that
// answered a non-blocking connect is a refusal, as for a blocking connect.
int PendingErrorOf(int s, int kitError);

// Before the close of a socket that lingers with a time: waits up to that
// time for the peer to acknowledge what is queued; the close then ends the
// connection in order, sending what is left.
void LingerBeforeClose(int s);

// A connection whose socket was closed (under the kit lock).
bool Orphaned(const tcp_pcb* pcb);

// FNS_SO_CHARGE on socket `s`; 0, or a kit error number.
int ChargeConnection(int s, const fns_charge& charge);

// Address families: kit <-> Linux; -1 for a value without counterpart.
int LinuxFamilyFromKit(int kitFamily);
int KitFamilyFromLinux(int linuxFamily);

// An input address with its family in Linux numbering (the caller's bytes
// stay as they are). Lengths of 2 or less pass untranslated.
struct LinuxAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};
int ToLinuxAddress(const sockaddr* kitAddress, int kitLength, LinuxAddress& out);

// Copies an address lwIP returned into the caller's buffer of *kitLength
// bytes (cut to fit), translating its family; *kitLength gets the full length.
void ToKitAddress(const sockaddr_storage& linuxAddress, socklen_t linuxLength, sockaddr* kitAddress,
                  int* kitLength);

// Per-descriptor counts of calls working on a socket's queues (for the
// socket table).
enum class Queue { kSend, kReceive };
class QueueUse {
 public:
  QueueUse(int s, Queue queue, bool blocking);
  ~QueueUse();
  QueueUse(const QueueUse&) = delete;
  QueueUse& operator=(const QueueUse&) = delete;

 private:
  int slot_;
  Queue queue_;
  bool blocking_;
};
void ReadQueueUse(int s, Queue queue, int& inUse, int& sleeping);

// One call at a time on a socket's queue, as Linux's socket lock orders
// calls: lwIP fails a TCP write at once while another write waits on the
// connection, and two receives would share the socket's leftover data
// unguarded. A blocking call waits for its turn (within the socket's time-out
// for the queue, if one is set); a non-blocking one waits only while a call
// that does not block holds the turn. The socket is held meanwhile, so its
// number is not handed on while a call waits: after a close, the call behind
// finds the socket closed. A descriptor that is not open takes no turn.
class QueueTurn {
 public:
  QueueTurn(int s, Queue queue, bool blocking);
  ~QueueTurn();
  QueueTurn(const QueueTurn&) = delete;
  QueueTurn& operator=(const QueueTurn&) = delete;

  // False when the call did not get its turn: it would block, or its
  // time-out ran out.
  bool Taken() const { return taken_ || sock_ == nullptr; }

 private:
  lwip_sock* sock_;
  int slot_;
  Queue queue_;
  bool taken_ = false;
};

// The interface table for the network devices (kept under the global lock).
int AddInterface(const char* name, struct netif* netif, unsigned int* index);
int RemoveInterface(const char* name);

// Clock ticks counted by t_clock.
unsigned long ClockTicks();
void CountTick();

}  // namespace fusionkit
