#pragma once
// Runs a call and returns the status word of the cExceptionBase it throws.
#include <functional>

#include "foundation/ensStatus/cEnsStatus.h"

inline cEnsStatus ThrownStatus(const std::function<void()>& call) {
    try {
        call();
    } catch (const nZOVURA000::cExceptionBase& failure) {
        return failure.GetStatus();
    }
    return cEnsStatus();
}
