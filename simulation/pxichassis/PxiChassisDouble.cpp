// A stand-in for the PXI chassis library, for tests only: PXI devices are
// entered by PCI address with their chassis and slot, and the library's
// functions answer from that table. Handles are counted so that a test can
// tell whether every one was closed.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

// C linkage keeps the names unmangled, and default visibility exports them from a shared object
// even when it is built with hidden visibility, so they can be found by plain name.
#define KELQPXI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using tHandle = uint64_t;

constexpr int32_t kNotFound = -20;
constexpr int32_t kBadHandle = -21;
constexpr int32_t kNotSupported = -22;
constexpr uint32_t kAttributeChassisNumber = 4096;
constexpr uint32_t kAttributeSlotNumber = 8200;
constexpr tHandle kSessionBase = 0x5E5510000;
constexpr tHandle kItemBase = 0x17E110000;

struct tDevice {
  uint32_t bus, device, function, chassis, slot;
};

// One table for the whole process. The exported functions that use it take the mutex first; IsOpen
// and DeviceOfItem take no lock and need the caller to hold it, as a std::mutex must not be locked
// twice by one thread.
struct tState {
  std::mutex mutex;
  std::vector<tDevice> devices;
  std::vector<tHandle> open;  // session and item handles not yet closed
  // Holds an index rather than a pointer, because `devices` may move its elements when it grows.
  // Entries stay here after a close.
  std::vector<std::pair<tHandle, size_t>> items;  // item handle -> device
  // Shared by sessions and items and not set back by a reset, so a handle left over from before a
  // reset is not issued again. The first session is 0x5E5510001, and an item opened next is
  // 0x17E110002.
  tHandle next = 1;
  int32_t sessionFailure = 0;
  uint32_t lookups = 0;
};

tState& State() {
  static tState state;
  return state;
}

// Status is carried from call to call. Once it is negative, the calls that test it return 0 and do
// nothing, and Fail keeps the first error. With a null status the error shows only in the return
// value.
bool Failed(const int32_t* status) { return status != nullptr && *status < 0; }
void Fail(int32_t* status, int32_t code) {
  if (status != nullptr && *status >= 0) *status = code;
}

bool IsOpen(const tState& state, tHandle handle) {
  for (tHandle h : state.open)
    if (h == handle) return true;
  return false;
}

// Both tests are needed: a closed item is still in `items`, and a session is in `open` but has no
// device. The pointer leads into `devices`, so use it only while the mutex is held.
const tDevice* DeviceOfItem(const tState& state, tHandle item) {
  for (const auto& [handle, index] : state.items)
    if (handle == item && IsOpen(state, handle)) return &state.devices[index];
  return nullptr;
}

}  // namespace

// ---- control ---------------------------------------------------------------

KELQPXI_EXPORT void kelqpxidouble_Reset() {
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.devices.clear();
  s.open.clear();
  // Must be emptied together with `devices`, since the entries are indexes into it.
  s.items.clear();
  s.sessionFailure = 0;
  s.lookups = 0;
}

KELQPXI_EXPORT void kelqpxidouble_AddDevice(uint32_t bus, uint32_t device, uint32_t function, uint32_t chassis,
                                            uint32_t slot) {
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.devices.push_back({bus, device, function, chassis, slot});
}

// Every later session open fails with `code` (0: none).
KELQPXI_EXPORT void kelqpxidouble_FailSessions(int32_t code) {
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.sessionFailure = code;
}

KELQPXI_EXPORT uint32_t kelqpxidouble_OpenHandles() {
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Sessions and items count alike: one session with one device opened gives 2.
  return static_cast<uint32_t>(s.open.size());
}

KELQPXI_EXPORT uint32_t kelqpxidouble_Lookups() {
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.lookups;
}

// ---- the library -----------------------------------------------------------

KELQPXI_EXPORT tHandle kelqpxi_openPXISession(uint32_t /*options*/, int32_t* status) {
  if (Failed(status)) return 0;
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Only a negative code blocks the open; zero or a positive one lets it go on.
  if (s.sessionFailure < 0) {
    Fail(status, s.sessionFailure);
    return 0;
  }
  const tHandle handle = kSessionBase + s.next++;
  s.open.push_back(handle);
  return handle;
}

KELQPXI_EXPORT tHandle kelqpxi_openDeviceByAddr(tHandle session, const void* address, int32_t* status) {
  if (Failed(status)) return 0;
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Counted before the arguments are checked, so a lookup that finds nothing counts too, but not
  // one turned away by an earlier error.
  ++s.lookups;
  if (!IsOpen(s, session) || address == nullptr) {
    Fail(status, kBadHandle);
    return 0;
  }
  // The address is 16 bytes, copied so that it need not be aligned. Bus 3, device 5, function 1 is
  // the words 0x0000000300000000 and 0x0000000100000005; a nonzero low half in the first word
  // matches no device.
  uint64_t words[2];
  std::memcpy(words, address, sizeof words);
  const uint32_t bus = static_cast<uint32_t>(words[0] >> 32);
  const uint32_t function = static_cast<uint32_t>(words[1] >> 32);
  const uint32_t device = static_cast<uint32_t>(words[1] & 0xFFFFFFFFu);
  for (size_t i = 0; i < s.devices.size(); ++i) {
    const tDevice& d = s.devices[i];
    if (d.bus == bus && d.device == device && d.function == function && (words[0] & 0xFFFFFFFFu) == 0) {
      const tHandle handle = kItemBase + s.next++;
      s.open.push_back(handle);
      s.items.emplace_back(handle, i);
      return handle;
    }
  }
  Fail(status, kNotFound);
  return 0;
}

KELQPXI_EXPORT uint32_t kelqpxi_getU32Attribute(tHandle item, uint32_t attribute, int32_t* status) {
  if (Failed(status)) return 0;
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  const tDevice* device = DeviceOfItem(s, item);
  if (device == nullptr) {
    Fail(status, kBadHandle);
    return 0;
  }
  if (attribute == kAttributeChassisNumber) return device->chassis;
  if (attribute == kAttributeSlotNumber) return device->slot;
  Fail(status, kNotSupported);
  return 0;
}

// Closes this one handle only: items opened through a session stay open when the session is
// closed. An unknown or already closed handle is ignored.
KELQPXI_EXPORT void kelqpxi_close(tHandle handle) {
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (size_t i = 0; i < s.open.size(); ++i) {
    if (s.open[i] == handle) {
      s.open.erase(s.open.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// What this double does not model answers "not supported".
KELQPXI_EXPORT tHandle kelqpxi_openChassisByNumber(tHandle, uint32_t, int32_t* status) {
  Fail(status, kNotSupported);
  return 0;
}
KELQPXI_EXPORT tHandle kelqpxi_openSlotByNumber(tHandle, uint32_t, int32_t* status) {
  Fail(status, kNotSupported);
  return 0;
}
KELQPXI_EXPORT tHandle kelqpxi_openContainingItem(tHandle, uint32_t, int32_t* status) {
  Fail(status, kNotSupported);
  return 0;
}
KELQPXI_EXPORT const char* kelqpxi_getStringAttribute(tHandle, uint32_t, int32_t* status) {
  Fail(status, kNotSupported);
  return nullptr;
}
KELQPXI_EXPORT tHandle kelqpxi_getItemContainer(tHandle, uint32_t, int32_t* status) {
  Fail(status, kNotSupported);
  return 0;
}
KELQPXI_EXPORT tHandle kelqpxi_duplicateItemContainer(tHandle, int32_t* status) {
  Fail(status, kNotSupported);
  return 0;
}
KELQPXI_EXPORT tHandle kelqpxi_ItemIterator_begin(tHandle, int32_t* status) {
  Fail(status, kNotSupported);
  return 0;
}
KELQPXI_EXPORT tHandle kelqpxi_ItemIterator_nextItem(tHandle, int32_t* status) {
  Fail(status, kNotSupported);
  return 0;
}
#ifndef KELQPXI_DOUBLE_INCOMPLETE
// Answers 1 where its neighbours answer 0, so a loop that runs until this is nonzero stops at its
// first test. Defining KELQPXI_DOUBLE_INCOMPLETE gives a library without this symbol.
KELQPXI_EXPORT int32_t kelqpxi_ItemIterator_end(tHandle, int32_t* status) {
  Fail(status, kNotSupported);
  return 1;
}
#endif
// No call here hands out a container, so there is nothing to release.
KELQPXI_EXPORT void kelqpxi_destroyItemContainer(tHandle) {}
KELQPXI_EXPORT tHandle kelqpxi_duplicate(tHandle, int32_t* status) {
  Fail(status, kNotSupported);
  return 0;
}
KELQPXI_EXPORT int32_t kelqpxi_waitForSessionInvalidation(tHandle, uint32_t, int32_t* status) {
  Fail(status, kNotSupported);
  return 0;
}
// The wait above returns at once, which leaves nothing to cancel.
KELQPXI_EXPORT void kelqpxi_cancelWaitForInvalidation(tHandle) {}
