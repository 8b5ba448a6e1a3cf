// A stand-in for the chassis routing service library, for tests only. It
// names chassis by device GUID and answers their reset flag, records the
// sessions, routes and commits it is asked for, and fails a chosen function
// with a chosen code. Controls: the kelcsrudouble_* functions.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "hwmanager/canlin/routing/RoutingServiceAbi.h"

#define KELCSRU_EXPORT extern "C" __attribute__((visibility("default")))

using kelvrnhm_14_0::tDeviceGuid;
using kelvrnhm_14_0::tServiceString;
using nKELAPAL000::tStatus;

namespace {

constexpr int64_t kUnknownSession = -88700;
constexpr int64_t kUnknownDevice = -88701;
constexpr int64_t kBadArgument = -88702;

struct tDevice {
  tDeviceGuid guid;
  std::wstring name;
  int32_t needsReset;
};

struct tState {
  std::mutex mutex;
  std::vector<tDevice> devices;
  std::vector<uint32_t> sessions;  // open ones
  std::string log;
  uint32_t next = 1;
  std::string failing;  // function name
  int32_t failCode = 0;
};

tState& State() {
  static tState state;
  return state;
}

bool Failed(const tStatus* status) { return status != nullptr && status->code < 0; }
void Fail(tStatus* status, int64_t code) {
  if (status != nullptr && status->code >= 0) {
    status->code = code;
    std::snprintf(status->component, sizeof status->component, "kelcsru");
  }
}

// True (and the status failed) when the test chose to fail `function`.
bool InjectedFailure(tState& s, const char* function, tStatus* status) {
  if (s.failCode == 0 || s.failing != function) return false;
  Fail(status, s.failCode);
  return true;
}

std::string Narrow(const wchar_t* begin, const wchar_t* end) {
  std::string text;
  for (const wchar_t* c = begin; c != end; ++c) text += (*c > 0 && *c < 128) ? static_cast<char>(*c) : '?';
  return text;
}

bool SameGuid(const tDeviceGuid& a, const tDeviceGuid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool IsOpen(const tState& s, uint32_t session) {
  for (uint32_t open : s.sessions)
    if (open == session) return true;
  return false;
}

void Record(tState& s, const std::string& line) { s.log += line + "\n"; }

}  // namespace

// ---- control ---------------------------------------------------------------

// Forgets devices, sessions, the record and the failure; sessions are
// numbered from 1 again.
KELCSRU_EXPORT void kelcsrudouble_Reset() {
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.devices.clear();
  s.sessions.clear();
  s.log.clear();
  s.failing.clear();
  s.failCode = 0;
  s.next = 1;
}

// A device by its 16 GUID bytes, with the name of its chassis (UTF-8 read as
// one character per byte) and whether it needs a reset.
KELCSRU_EXPORT void kelcsrudouble_AddDevice(const void* guid, const char* chassis, int32_t needsReset) {
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  tDevice device{};
  std::memcpy(&device.guid, guid, sizeof device.guid);
  for (const char* c = chassis; c != nullptr && *c != '\0'; ++c) device.name += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  device.needsReset = needsReset;
  s.devices.push_back(device);
}

// Every later call of `function` fails with `code` (0: none fails).
KELCSRU_EXPORT void kelcsrudouble_Fail(const char* function, int32_t code) {
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.failing = function != nullptr ? function : "";
  s.failCode = code;
}

// The calls recorded, one line each: "create S", "route S FROM TO MODE",
// "commit S", "destroy S"; copied into `buffer` (cut to `size`), whose
// needed size is returned.
KELCSRU_EXPORT uint32_t kelcsrudouble_Log(char* buffer, uint32_t size) {
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (buffer != nullptr && size > 0) std::snprintf(buffer, size, "%s", s.log.c_str());
  return static_cast<uint32_t>(s.log.size()) + 1;
}

KELCSRU_EXPORT uint32_t kelcsrudouble_OpenSessions() {
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<uint32_t>(s.sessions.size());
}

// ---- the library -----------------------------------------------------------

KELCSRU_EXPORT uint32_t createRoutingSession(tStatus* status) {
  if (Failed(status)) return 0;
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (InjectedFailure(s, "createRoutingSession", status)) return 0;
  const uint32_t session = s.next++;
  s.sessions.push_back(session);
  Record(s, "create " + std::to_string(session));
  return session;
}

KELCSRU_EXPORT void addRoute(uint32_t session, const tServiceString* source, const tServiceString* destination,
                             int32_t mode, int32_t* output, tStatus* status) {
  if (Failed(status)) return;
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (source == nullptr || destination == nullptr || output == nullptr || source->begin == nullptr ||
      destination->begin == nullptr || *source->end != L'\0' || *destination->end != L'\0') {
    Fail(status, kBadArgument);
    return;
  }
  if (InjectedFailure(s, "addRoute", status)) return;
  if (!IsOpen(s, session)) {
    Fail(status, kUnknownSession);
    return;
  }
  Record(s, "route " + std::to_string(session) + " " + Narrow(source->begin, source->end) + " " +
                Narrow(destination->begin, destination->end) + " " + std::to_string(mode));
  *output = 1;
}

KELCSRU_EXPORT void commit(uint32_t session, tStatus* status) {
  if (Failed(status)) return;
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (InjectedFailure(s, "commit", status)) return;
  if (!IsOpen(s, session)) {
    Fail(status, kUnknownSession);
    return;
  }
  Record(s, "commit " + std::to_string(session));
}

KELCSRU_EXPORT void destroyRoutingSession(uint32_t session, tStatus* status) {
  if (Failed(status)) return;
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (InjectedFailure(s, "destroyRoutingSession", status)) return;
  for (size_t i = 0; i < s.sessions.size(); ++i) {
    if (s.sessions[i] == session) {
      s.sessions.erase(s.sessions.begin() + static_cast<std::ptrdiff_t>(i));
      Record(s, "destroy " + std::to_string(session));
      return;
    }
  }
  Fail(status, kUnknownSession);
}

KELCSRU_EXPORT void doesDeviceNeedReset(tDeviceGuid guid, int32_t* needsReset, tStatus* status) {
  if (Failed(status)) return;
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (needsReset == nullptr) {
    Fail(status, kBadArgument);
    return;
  }
  if (InjectedFailure(s, "doesDeviceNeedReset", status)) return;
  for (const tDevice& device : s.devices) {
    if (SameGuid(device.guid, guid)) {
      *needsReset = device.needsReset;
      return;
    }
  }
  Fail(status, kUnknownDevice);
}

// Writes the chassis name into the caller's buffer, cut to its room; the
// text is terminated only when the room leaves space for the 0.
KELCSRU_EXPORT void getDeviceNameByGUID(tDeviceGuid guid, tServiceString* name, tStatus* status) {
  if (Failed(status)) return;
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (name == nullptr || name->begin == nullptr || name->capacityEnd < name->begin) {
    Fail(status, kBadArgument);
    return;
  }
  if (InjectedFailure(s, "getDeviceNameByGUID", status)) return;
  for (const tDevice& device : s.devices) {
    if (!SameGuid(device.guid, guid)) continue;
    const size_t room = static_cast<size_t>(name->capacityEnd - name->begin);
    const size_t length = device.name.size() < room ? device.name.size() : room;
    std::wmemcpy(name->begin, device.name.data(), length);
    if (length < room) name->begin[length] = L'\0';
    name->end = name->begin + length;
    return;
  }
  Fail(status, kUnknownDevice);
}
