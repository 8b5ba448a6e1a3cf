#pragma once
// The controls of the controller-bus double (libtw_lib.so), opened by path
// with RTLD_GLOBAL so that the hardware manager's request by name finds the
// same copy.
#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace hwmtest {

struct tControllerBusDouble {
  void (*reset)() = nullptr;
  void (*setScanPeriod)(double) = nullptr;
  void (*refuseRegister)(int32_t) = nullptr;
  uint32_t (*observers)() = nullptr;
  uint32_t (*fireBegin)(uint32_t) = nullptr;
  void (*fireComplete)(uint32_t) = nullptr;
  void (*fireCancel)() = nullptr;
  uint32_t (*answers)(char*, uint32_t) = nullptr;
  void (*holdCallbacks)(int32_t) = nullptr;
  void (*fireBeginAsync)(uint32_t) = nullptr;
  uint32_t (*joinFired)() = nullptr;
  int32_t (*waitForWaitingUnregister)(uint32_t) = nullptr;

  bool Loaded() const { return reset != nullptr; }
  // The observers' answers to the changes fired, one line each.
  std::string Answers() const {
    std::string text(answers(nullptr, 0), '\0');
    answers(text.data(), static_cast<uint32_t>(text.size()));
    text.pop_back();
    return text;
  }
};

// No controls (Loaded() false) when `path` cannot be opened.
inline tControllerBusDouble OpenControllerBusDouble(const char* path) {
  tControllerBusDouble d;
  void* library = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr) return d;
  auto symbol = [library](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
  };
  symbol(d.reset, "keltwdouble_Reset");
  symbol(d.setScanPeriod, "keltwdouble_SetScanPeriod");
  symbol(d.refuseRegister, "keltwdouble_RefuseRegister");
  symbol(d.observers, "keltwdouble_Observers");
  symbol(d.fireBegin, "keltwdouble_FireBegin");
  symbol(d.fireComplete, "keltwdouble_FireComplete");
  symbol(d.fireCancel, "keltwdouble_FireCancel");
  symbol(d.answers, "keltwdouble_Answers");
  symbol(d.holdCallbacks, "keltwdouble_HoldCallbacks");
  symbol(d.fireBeginAsync, "keltwdouble_FireBeginAsync");
  symbol(d.joinFired, "keltwdouble_JoinFired");
  symbol(d.waitForWaitingUnregister, "keltwdouble_WaitForWaitingUnregister");
  return d;
}

}  // namespace hwmtest
