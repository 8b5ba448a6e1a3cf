#pragma once
// Communication time-out levels and the run time's fixed waits.
#include <chrono>
#include <cstdint>

// 0: 30000 ms ... 9: 1800000 ms; 10 and above: 0 (no limit).
uint32_t kelrpc_timeout_for_level(unsigned level);

inline constexpr unsigned kRpcDefaultTimeoutLevel = 5;

// The fixed waits, process-wide. Tests shorten them before making bindings.
struct tRpcTimeouts {
    uint32_t bindingMs = kelrpc_timeout_for_level(kRpcDefaultTimeoutLevel);  // given to new bindings
    uint32_t connectLimitMs = 480000;  // longest wait for a call connection
    uint32_t replyGraceMs = 2000;      // added to the binding's time-out while waiting for a reply
    uint32_t untimedCallMs = 60000;    // a call's limit on a binding without a time-out
    uint32_t lookupLimitMs = 5000;     // the whole endpoint lookup, drain included
};

tRpcTimeouts& kelrpc_timeouts();

// A point in time a wait must end by.
class tRpcDeadline {
public:
    using Clock = std::chrono::steady_clock;

    // One call's limit over its connect, sends and reads: the binding's
    // time-out plus the reply grace (untimedCallMs for a binding without a
    // time-out) from the moment the call was made.
    explicit tRpcDeadline(uint32_t bindingTimeoutMs, Clock::time_point callMade = Clock::now());
    // `limitMs` from now, but no later than `within` when there is one.
    static tRpcDeadline In(uint32_t limitMs, const tRpcDeadline* within = nullptr);

    // Milliseconds left, 0 once the limit has passed.
    int RemainingMs() const;
    bool Passed() const { return RemainingMs() == 0; }
    Clock::time_point At() const { return at_; }

private:
    explicit tRpcDeadline(Clock::time_point at) : at_(at) {}

    Clock::time_point at_;
};
