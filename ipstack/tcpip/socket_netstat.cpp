// The dump of the kit's socket table, made under the kit's lock.
#include <cstdlib>

#include "ipstack/tcpip/port/FusionPort.h"
#include "ipstack/tcpip/sockets.h"

namespace {

struct FlagLine {
  uint16_t bit;
  const char* text;
};

// Flags printed by name, in this order, when set. FNS_SO_BLOCKING is not listed because
// AppendSocket prints a line for it in both states.
constexpr FlagLine kFlagLines[] = {
    {FNS_SO_OPEN, "\t\tF_SO_OPEN\n"},         {FNS_SO_CONNECTED, "\t\tF_SO_CONNECTED\n"},
    {FNS_SO_TEMP, "\t\tF_SO_TEMP\n"},         {FNS_SO_ICLOSE, "\t\tF_SO_ICLOSE\n"},
    {FNS_SO_CLOSING, "\t\tF_SO_CLOSING\n"},   {FNS_SO_RSHUTDOWN, "\t\tF_SO_RSHUTDOWN\n"},
    {FNS_SO_WSHUTDOWN, "\t\tF_SO_WSHUTDOWN\n"}, {FNS_SO_LOOPMULTI, "\t\tF_SO_LOOPMULTI\n"},
};

// The three names exist because the lines spell the same queue differently: the receive queue is
// "rx", "Recv" and "recv". Once an append fails, ok stays false and the remaining appends are
// skipped.
bool AppendQueue(char** text, const fns_sockq& queue, const char* name, const char* label, const char* sleeper) {
  bool ok = true;
  if (queue.gq_inuse) ok = ok && FusionNetstatAppend(text, "\t\t%s gq in use\n", name);
  ok = ok && FusionNetstatAppend(text, "\t\t%s queue count = %lu\n", label, static_cast<unsigned long>(queue.gq_count));
  if (queue.gq_sleeping) ok = ok && FusionNetstatAppend(text, "\t\tTask sleeping on %s queue\n", sleeper);
  return ok;
}

bool AppendSocket(char** text, int descriptor, const fns_socket& so) {
  bool ok = FusionNetstatAppend(text, "\tInfo for socket descriptor %d:\n", descriptor) &&
            FusionNetstatAppend(text, "\t\tsop = %p\n", static_cast<const void*>(&so));
  // A failed append does not leave the loop, but the && keeps later flags from being appended, so
  // false reaches the caller.
  for (const FlagLine& flag : kFlagLines) {
    if (so.so_flags & flag.bit) ok = ok && FusionNetstatAppend(text, "%s", flag.text);
  }
  if (so.so_type == FNS_SOCK_STREAM) {
    ok = ok && FusionNetstatAppend(text, "\t\tStream socket\n") &&
         FusionNetstatAppend(text, "\t\t\tsop->so_svp = %p\n", so.so_svp);
    if (so.so_qpending) ok = ok && FusionNetstatAppend(text, "\t\t\tSocket accept queue (so_q) not empty\n");
  } else {
    ok = ok && FusionNetstatAppend(text, "\t\tPacket socket\n");
  }
  ok = ok && FusionNetstatAppend(text, (so.so_flags & FNS_SO_BLOCKING) ? "\t\tSocket is blocking\n"
                                                                         : "\t\tSocket is non-blocking\n");
  return ok && AppendQueue(text, so.so_snd, "send", "Send", "send") &&
         AppendQueue(text, so.so_rcv, "rx", "Recv", "recv");
}

}  // namespace

namespace nFusion {

char* socket_netstat() {
  char* text = nullptr;
  // The lock is held over the whole walk, so the table and the sockets it points to are read under
  // it. The returned state must go back to os_normal, so no path may return before that call.
  const int state = os_critical();
  bool ok = FusionNetstatAppend(&text, "Dump of socket table:\n");
  fns_socket* const* table = fnsSocketTable();
  // Descriptors start at 1, so entry 0 is not read. A null entry is only a gap and is skipped; the
  // walk ends at FNS_SOCKET_TABLE_END or at the first failed append.
  for (int d = 1; ok && table[d] != FNS_SOCKET_TABLE_END; ++d) {
    const fns_socket* so = table[d];
    if (so != nullptr && so->so_proto != nullptr) {
      ok = AppendSocket(&text, d, *so);
    }
  }
  os_normal(state);
  if (!ok) {
    // Out of memory: no partial dump.
    std::free(text);
    return nullptr;
  }
  return text;
}

// Matches the realloc that built the text; a null result of socket_netstat may be passed too.
void socket_netstat_free(char* text) { std::free(text); }

}  // namespace nFusion
