// Address texts in the kit's family numbering.
#include "simulation/fusionkit/KitInternal.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>

extern "C" {

// Converts IPv4 and IPv6 addresses between binary and text by mapping the kit's family number to
// Linux's and then calling the C library. The two calls with an err argument clear it first and
// set it when they refuse or fail; the three IPv4-only ones have no error slot.
const char* fnsInetNtop(int family, const void* source, char* buffer, unsigned long size, int* err) {
  err = fusionkit::ErrorSlot(err);
  *err = 0;
  const int linuxFamily = fusionkit::LinuxFamilyFromKit(family);
  if (linuxFamily != AF_INET && linuxFamily != AF_INET6) {
    *err = FNS_EINVAL;
    return nullptr;
  }
  if (source == nullptr || buffer == nullptr) {
    *err = FNS_EINVAL;
    return nullptr;
  }
  // A plain cast would wrap: a size of 0x100000010 would become 16 and cut the usable buffer
  // short.
  const socklen_t room = size > 0xFFFFFFFFUL ? 0xFFFFFFFFU : static_cast<socklen_t>(size);
  const char* text = inet_ntop(linuxFamily, source, buffer, room);
  if (text == nullptr) {
    *err = errno == ENOSPC ? FNS_ENOSPC : FNS_EINVAL;
  }
  return text;
}

int fnsInetPton(int family, const char* text, void* destination, int destinationSize, int* err) {
  err = fusionkit::ErrorSlot(err);
  *err = 0;
  const int linuxFamily = fusionkit::LinuxFamilyFromKit(family);
  if (linuxFamily != AF_INET && linuxFamily != AF_INET6) {
    *err = FNS_EINVAL;
    return -1;
  }
  const int needed = linuxFamily == AF_INET ? 4 : 16;
  if (text == nullptr || destination == nullptr || destinationSize < needed) {
    *err = FNS_EINVAL;
    return -1;
  }
  // Malformed text gives 0 with *err still 0, so success is a return of 1.
  return inet_pton(linuxFamily, text, destination);
}

uint32_t fnsInetAddr(const char* text) { return text != nullptr ? inet_addr(text) : INADDR_NONE; }

char* fnsInetNtoa(uint32_t address) {
  // One buffer per thread: the next call on the same thread overwrites the returned text.
  thread_local char text[INET_ADDRSTRLEN];
  in_addr in{};
  in.s_addr = address;
  inet_ntop(AF_INET, &in, text, sizeof(text));
  return text;
}

int fnsInetAton(const char* text, uint32_t* address) {
  if (text == nullptr || address == nullptr) return 0;
  in_addr in{};
  const int ok = inet_aton(text, &in);
  if (ok) *address = in.s_addr;
  return ok;
}

}  // extern "C"
