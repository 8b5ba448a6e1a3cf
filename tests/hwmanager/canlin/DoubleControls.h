#pragma once
// The controls of the routing service double and the controller-bus double,
// from the copies this process loaded by path.
#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "tests/hwmanager/hwmsupport/ModuleTestSupport.h"
#include "tests/hwmanager/hwmsupport/RoutingDouble.h"

namespace hwmtest {

inline const tRoutingDouble& RoutingDouble() {
  static const tRoutingDouble controls = OpenRoutingDouble(KEL_CSRU_DOUBLE);
  return controls;
}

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

  std::string Answers() const {
    std::string text(answers(nullptr, 0), '\0');
    answers(text.data(), static_cast<uint32_t>(text.size()));
    text.pop_back();
    return text;
  }
};

inline const tControllerBusDouble& ControllerBusDouble() {
  static const tControllerBusDouble controls = [] {
    tControllerBusDouble d;
    void* library = dlopen(KEL_TW_DOUBLE, RTLD_NOW | RTLD_GLOBAL);
    d.reset = DoubleSymbol<void (*)()>(library, "keltwdouble_Reset");
    d.setScanPeriod = DoubleSymbol<void (*)(double)>(library, "keltwdouble_SetScanPeriod");
    d.refuseRegister = DoubleSymbol<void (*)(int32_t)>(library, "keltwdouble_RefuseRegister");
    d.observers = DoubleSymbol<uint32_t (*)()>(library, "keltwdouble_Observers");
    d.fireBegin = DoubleSymbol<uint32_t (*)(uint32_t)>(library, "keltwdouble_FireBegin");
    d.fireComplete = DoubleSymbol<void (*)(uint32_t)>(library, "keltwdouble_FireComplete");
    d.fireCancel = DoubleSymbol<void (*)()>(library, "keltwdouble_FireCancel");
    d.answers = DoubleSymbol<uint32_t (*)(char*, uint32_t)>(library, "keltwdouble_Answers");
    d.holdCallbacks = DoubleSymbol<void (*)(int32_t)>(library, "keltwdouble_HoldCallbacks");
    d.fireBeginAsync = DoubleSymbol<void (*)(uint32_t)>(library, "keltwdouble_FireBeginAsync");
    d.joinFired = DoubleSymbol<uint32_t (*)()>(library, "keltwdouble_JoinFired");
    d.waitForWaitingUnregister = DoubleSymbol<int32_t (*)(uint32_t)>(library, "keltwdouble_WaitForWaitingUnregister");
    return d;
  }();
  return controls;
}

// Both doubles are loaded before the first test: the system tries the
// routing service once per process.
class LoadDoubles : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NE(RoutingDouble().reset, nullptr);
    ASSERT_NE(ControllerBusDouble().reset, nullptr);
  }
};
inline ::testing::Environment* const kDoublesLoaded = ::testing::AddGlobalTestEnvironment(new LoadDoubles);

}  // namespace hwmtest
