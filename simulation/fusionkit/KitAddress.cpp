// Socket addresses between the kit's family numbers and lwIP's (Linux).
#include "simulation/fusionkit/KitInternal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace fusionkit {

// Returns -1 for a family without a counterpart; since FNS_AF_UNSPEC is a known family, callers
// test for a negative result.
int LinuxFamilyFromKit(int kitFamily) {
  switch (kitFamily) {
    case FNS_AF_UNSPEC: return AF_UNSPEC;
    case FNS_AF_INET: return AF_INET;
    case FNS_AF_INET6: return AF_INET6;
    default: return -1;
  }
}

int KitFamilyFromLinux(int linuxFamily) {
  switch (linuxFamily) {
    case AF_UNSPEC: return FNS_AF_UNSPEC;
    case AF_INET: return FNS_AF_INET;
    case AF_INET6: return FNS_AF_INET6;
    default: return -1;
  }
}

// A null address succeeds with length 0, whatever `kitLength` says, because it is tested before
// the negative length.
int ToLinuxAddress(const sockaddr* kitAddress, int kitLength, LinuxAddress& out) {
  out = LinuxAddress{};
  if (kitAddress == nullptr) {
    return 0;
  }
  if (kitLength < 0) {
    return FNS_EINVAL;
  }
  const size_t copied = std::min(static_cast<size_t>(kitLength), sizeof(out.storage));
  std::memcpy(&out.storage, kitAddress, copied);
  out.length = static_cast<socklen_t>(copied);
  // With two bytes or fewer there is nothing beyond the family field, so the family is left
  // untranslated and the length unchanged.
  if (copied > sizeof(uint16_t)) {
    uint16_t family;
    std::memcpy(&family, kitAddress, sizeof(family));
    const int linuxFamily = LinuxFamilyFromKit(family);
    // An unknown family stays one that lwIP refuses.
    out.storage.ss_family = static_cast<sa_family_t>(linuxFamily < 0 ? 0xFFFF : linuxFamily);
    // Like the host, the kit takes a longer buffer (a 128-byte storage) for
    // an address of a known family; lwIP wants the exact size.
    const socklen_t exact = linuxFamily == AF_INET    ? sizeof(sockaddr_in)
                            : linuxFamily == AF_INET6 ? sizeof(sockaddr_in6)
                                                      : out.length;
    // Only shortens: an AF_INET address passed with 128 bytes ends up as sizeof(sockaddr_in),
    // while one that is too short keeps its short length.
    if (out.length > exact) out.length = exact;
  }
  return 0;
}

// `*kitLength` is the room on entry and the full address length on return, even if the copy was
// cut: room 8 for a 16-byte address copies 8 bytes and reports 16. Without a buffer or room only
// the length is written.
void ToKitAddress(const sockaddr_storage& linuxAddress, socklen_t linuxLength, sockaddr* kitAddress,
                  int* kitLength) {
  if (kitAddress == nullptr || kitLength == nullptr || *kitLength <= 0) {
    if (kitLength != nullptr) {
      *kitLength = static_cast<int>(linuxLength);
    }
    return;
  }
  // The family is rewritten in a copy, as the source is const and the caller's buffer may be too
  // small to patch afterwards.
  sockaddr_storage copy = linuxAddress;
  const int kitFamily = KitFamilyFromLinux(copy.ss_family);
  copy.ss_family = static_cast<sa_family_t>(kitFamily < 0 ? 0xFFFF : kitFamily);
  const size_t room = std::min({static_cast<size_t>(*kitLength), static_cast<size_t>(linuxLength),
                                sizeof(copy)});
  std::memcpy(kitAddress, &copy, room);
  *kitLength = static_cast<int>(linuxLength);
}

}  // namespace fusionkit
