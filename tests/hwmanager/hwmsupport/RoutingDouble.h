#pragma once
// The controls of the routing service double (libkelcsru.so), opened by path
// with RTLD_GLOBAL so that the hardware manager's request by name finds the
// same copy.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace hwmtest {

struct tRoutingDouble {
  void (*reset)() = nullptr;
  void (*addDevice)(const void*, const char*, int32_t) = nullptr;
  void (*fail)(const char*, int32_t) = nullptr;
  uint32_t (*log)(char*, uint32_t) = nullptr;
  uint32_t (*openSessions)() = nullptr;

  bool Loaded() const { return reset != nullptr; }
  // The sessions, routes and commits recorded, one line each.
  std::string Log() const {
    std::string text(log(nullptr, 0), '\0');
    log(text.data(), static_cast<uint32_t>(text.size()));
    text.pop_back();
    return text;
  }
};

// No controls (Loaded() false) when `path` is null or cannot be opened.
inline tRoutingDouble OpenRoutingDouble(const char* path) {
  tRoutingDouble d;
  void* library = path != nullptr ? dlopen(path, RTLD_NOW | RTLD_GLOBAL) : nullptr;
  if (library == nullptr) return d;
  d.reset = reinterpret_cast<void (*)()>(dlsym(library, "kelcsrudouble_Reset"));
  d.addDevice = reinterpret_cast<void (*)(const void*, const char*, int32_t)>(dlsym(library, "kelcsrudouble_AddDevice"));
  d.fail = reinterpret_cast<void (*)(const char*, int32_t)>(dlsym(library, "kelcsrudouble_Fail"));
  d.log = reinterpret_cast<uint32_t (*)(char*, uint32_t)>(dlsym(library, "kelcsrudouble_Log"));
  d.openSessions = reinterpret_cast<uint32_t (*)()>(dlsym(library, "kelcsrudouble_OpenSessions"));
  return d;
}

// Runs that go without the routing service set this variable.
inline const char* RoutingDoubleUnlessWithout(const char* path) {
  return std::getenv("KEL_TEST_WITHOUT_ROUTING_SERVICE") != nullptr ? nullptr : path;
}

}  // namespace hwmtest
