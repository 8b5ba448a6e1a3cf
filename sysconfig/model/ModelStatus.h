#pragma once
// Failures raised by the system model (component 18, the model's file id).
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "sysconfig/expert/ExpertIds.h"

namespace kelvornsae {

[[noreturn]] inline void RaiseModel(uint32_t line, int32_t code) {
    throw nZOVURA000::cExceptionBase(kComponent, kFileModel, line, code);
}

}  // namespace kelvornsae
