#pragma once
// The controls of the routing service double and the controller-bus double,
// from the copies this process loaded by path.
#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "tests/hwmanager/hwmsupport/ControllerBusDouble.h"
#include "tests/hwmanager/hwmsupport/ModuleTestSupport.h"
#include "tests/hwmanager/hwmsupport/RoutingDouble.h"

namespace hwmtest {

inline const tRoutingDouble& RoutingDouble() {
  static const tRoutingDouble controls = OpenRoutingDouble(KEL_CSRU_DOUBLE);
  return controls;
}

inline const tControllerBusDouble& ControllerBusDouble() {
  static const tControllerBusDouble controls = OpenControllerBusDouble(KEL_TW_DOUBLE);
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
