// select over the kit's descriptor sets (33 words) on lwIP's select.
#include "simulation/fusionkit/KitInternal.h"

#include <sys/select.h>

#include <algorithm>
#include <cerrno>

extern "C" {
#include "lwip/sockets.h"
}

namespace fusionkit {
namespace {

// The kit's descriptors end below this.
constexpr int kLwipLimit = kMaxDescriptor + 1;

// Descriptor d is bit d % 32 of word d / 32, so 37 is bit 5 of word 1. There is no range check:
// fnsSelect bounds width before the loop in ToLwipSet runs.
bool Has(const fns_fd_set& set, int d) { return (set.fds_bits[d / 32] >> (d % 32)) & 1U; }

// Copies the kit set into lwIP's set; false when it names a descriptor
// lwIP cannot have.
bool ToLwipSet(const fns_fd_set* kit, int width, fd_set& out) {
  FD_ZERO(&out);
  if (kit == nullptr) {
    return true;
  }
  for (int d = 0; d < width; ++d) {
    if (Has(*kit, d)) {
      // Only a set bit is refused. A width beyond lwIP's range passes as long as the bits up there
      // are clear, and FD_SET never gets a descriptor outside the range.
      if (d < LWIP_SOCKET_OFFSET || d >= kLwipLimit) {
        return false;
      }
      FD_SET(d, &out);
    }
  }
  return true;
}

void ToKitSet(const fd_set& lwip, int width, fns_fd_set* kit) {
  if (kit == nullptr) {
    return;
  }
  *kit = fns_fd_set{};
  // The kit set was emptied above, so bits from kLwipLimit up to width come back clear.
  for (int d = LWIP_SOCKET_OFFSET; d < std::min(width, kLwipLimit); ++d) {
    if (FD_ISSET(d, &lwip)) {
      kit->fds_bits[d / 32] |= 1U << (d % 32);
    }
  }
}

}  // namespace
}  // namespace fusionkit

extern "C" int fnsSelect(int width, fns_fd_set* readSet, fns_fd_set* writeSet, fns_fd_set* exceptSet,
                         fclTimeval* timeout, int* err) {
  using namespace fusionkit;
  err = fusionkit::ErrorSlot(err);
  *err = 0;
  if (CurrentStartMode() == StartMode::kNone) {
    *err = FNS_ENETDOWN;
    return -1;
  }
  if (width < 0 || width > FNS_FD_SETSIZE ||
      (timeout != nullptr && (timeout->tv_sec < 0 || timeout->tv_usec < 0 || timeout->tv_usec >= 1000000))) {
    *err = FNS_EINVAL;
    return -1;
  }
  fd_set reads;
  fd_set writes;
  fd_set excepts;
  // All three sets are converted before lwIP is called, so a bad descriptor in one leaves the
  // caller's sets as they were.
  if (!ToLwipSet(readSet, width, reads) || !ToLwipSet(writeSet, width, writes) ||
      !ToLwipSet(exceptSet, width, excepts)) {
    *err = 9;  // bad descriptor
    return -1;
  }
  // A null timeout waits without limit, while one of zero only polls.
  timeval limit{};
  if (timeout != nullptr) {
    limit.tv_sec = static_cast<time_t>(timeout->tv_sec);
    limit.tv_usec = static_cast<suseconds_t>(timeout->tv_usec);
  }
  const int lwipWidth = std::min(width, kLwipLimit);
  const int result = lwip_select(lwipWidth, readSet != nullptr ? &reads : nullptr,
                                 writeSet != nullptr ? &writes : nullptr, exceptSet != nullptr ? &excepts : nullptr,
                                 timeout != nullptr ? &limit : nullptr);
  if (result < 0) {
    *err = KitErrorFromErrno(errno);
    return -1;
  }
  // Reached on a time-out too: result is then 0 and the caller's sets come back empty.
  ToKitSet(reads, width, readSet);
  ToKitSet(writes, width, writeSet);
  ToKitSet(excepts, width, exceptSet);
  return result;
}
