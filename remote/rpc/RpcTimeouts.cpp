/*
 * Turns time-out settings into points on the steady clock, so a call's successive waits share one
 * limit and changes of the wall clock do not move it.
 */
#include "remote/rpc/RpcTimeouts.h"

#include <array>
#include <cstdint>

uint32_t kelrpc_timeout_for_level(unsigned level) {
    static constexpr std::array<uint32_t, 10> kLevels{30000,  60000,   120000,  240000,  300000,
                                                      480000, 900000, 1200000, 1500000, 1800000};
    // Level 10 gives 0, which tRpcDeadline replaces with untimedCallMs.
    return level < kLevels.size() ? kLevels[level] : 0;
}

tRpcTimeouts& kelrpc_timeouts() {
    static tRpcTimeouts timeouts;
    return timeouts;
}

tRpcDeadline::tRpcDeadline(uint32_t bindingTimeoutMs, Clock::time_point callMade) {
    const tRpcTimeouts& timeouts = kelrpc_timeouts();
    // The 64-bit sum cannot wrap: 480000 + 2000 gives 482000 ms.
    const uint64_t limitMs =
        bindingTimeoutMs == 0 ? timeouts.untimedCallMs : uint64_t{bindingTimeoutMs} + timeouts.replyGraceMs;
    at_ = callMade + std::chrono::milliseconds(limitMs);
}

tRpcDeadline tRpcDeadline::In(uint32_t limitMs, const tRpcDeadline* within) {
    const Clock::time_point at = Clock::now() + std::chrono::milliseconds(limitMs);
    return tRpcDeadline(within != nullptr && within->at_ < at ? within->at_ : at);
}

int tRpcDeadline::RemainingMs() const {
    // Rounding up turns 0.3 ms left into 1, so the limit is not reported as passed early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(at_ - Clock::now()).count();
    if (left <= 0) return 0;
    return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}
