// The kit's interface table: the names under which the network devices are
// known, with their index and lwIP interface.
#include "simulation/fusionkit/KitInternal.h"

#include <array>
#include <cstring>

extern "C" {
#include "lwip/netif.h"
}

namespace fusionkit {
namespace {

// Keeps a fixed-size registry of named interfaces, with or without an lwIP netif behind them. The
// entries live in gEntries, gUsed marks occupied slots, and gTable points to those in use; adding,
// removing and the two lookups work under the global lock. fnsIfTable hands out the live pointer
// list, not a copy.
std::array<fns_ifnet, FNS_MAX_INTERFACES> gEntries;
std::array<bool, FNS_MAX_INTERFACES> gUsed{};
// Null-terminated list of the used entries, in the order they were added.
std::array<fns_ifnet*, FNS_MAX_INTERFACES + 1> gTable{};
unsigned int gNextIndex = 1;

size_t Count() {
  size_t n = 0;
  while (gTable[n] != nullptr) ++n;
  return n;
}

fns_ifnet* Find(const char* name) {
  for (size_t i = 0; gTable[i] != nullptr; ++i) {
    if (std::strcmp(gTable[i]->if_name, name) == 0) return gTable[i];
  }
  return nullptr;
}

}  // namespace

int AddInterface(const char* name, struct netif* netif, unsigned int* index) {
  // A name shorter than FNS_IFNAMSIZ leaves room for the NUL, which the zeroed entry supplies
  // after strncpy.
  if (name == nullptr || name[0] == '\0' || std::strlen(name) >= FNS_IFNAMSIZ) {
    return FNS_EINVAL;
  }
  KitLockGuard lock;
  if (Find(name) != nullptr) {
    return FNS_ENOMEM;  // the name is taken
  }
  for (size_t i = 0; i < gEntries.size(); ++i) {
    if (!gUsed[i]) {
      gUsed[i] = true;
      fns_ifnet& entry = gEntries[i];
      entry = fns_ifnet{};
      std::strncpy(entry.if_name, name, FNS_IFNAMSIZ - 1);
      entry.if_netif = netif;
      // Without a netif the index starts at 0x101, above lwIP's own indexes, which fit in one
      // byte.
      entry.if_index = netif != nullptr ? netif_get_index(netif) : 0x100 + gNextIndex++;
      // Count() is the position of the terminator; the position after it is null already and ends
      // the longer list.
      gTable[Count()] = &entry;
      if (index != nullptr) *index = entry.if_index;
      return 0;
    }
  }
  return FNS_ENOMEM;
}

int RemoveInterface(const char* name) {
  if (name == nullptr) return FNS_EINVAL;
  KitLockGuard lock;
  const size_t n = Count();
  for (size_t i = 0; i < n; ++i) {
    if (std::strcmp(gTable[i]->if_name, name) == 0) {
      // The slot number comes from the pointer, so it is freed before the shift below overwrites
      // that pointer.
      gUsed[static_cast<size_t>(gTable[i] - gEntries.data())] = false;
      // The shift moves the null too: with n = 3 and i = 1, [1] takes [2] and [2] takes the null
      // from [3].
      for (size_t j = i; j < n; ++j) gTable[j] = gTable[j + 1];
      return 0;
    }
  }
  return 6;  // no such interface
}

}  // namespace fusionkit

using namespace fusionkit;

extern "C" {

fns_ifnet* const* fnsIfTable(void) { return gTable.data(); }

char* fnsIfIndexToName(unsigned int index, char* name, int* err) {
  err = fusionkit::ErrorSlot(err);
  *err = 0;
  if (name == nullptr) {
    *err = FNS_EINVAL;
    return nullptr;
  }
  KitLockGuard lock;
  for (size_t i = 0; gTable[i] != nullptr; ++i) {
    if (gTable[i]->if_index == index) {
      // Copies the whole field, so the caller's buffer must hold FNS_IFNAMSIZ bytes.
      std::memcpy(name, gTable[i]->if_name, FNS_IFNAMSIZ);
      return name;
    }
  }
  *err = 6;  // no such interface
  return nullptr;
}

unsigned int fnsIfNameToIndex(const char* name, int* err) {
  err = fusionkit::ErrorSlot(err);
  *err = 0;
  if (name == nullptr) {
    *err = FNS_EINVAL;
    return 0;
  }
  KitLockGuard lock;
  if (const fns_ifnet* entry = Find(name)) {
    return entry->if_index;
  }
  *err = 6;
  return 0;
}

}  // extern "C"
