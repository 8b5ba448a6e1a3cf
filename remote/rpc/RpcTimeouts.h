#pragma once
// Communication time-out levels and the run time's fixed waits.
#include <cstdint>

// 0: 30000 ms ... 9: 1800000 ms; 10 and above: 0 (no limit).
uint32_t kelrpc_timeout_for_level(unsigned level);

inline constexpr unsigned kRpcDefaultTimeoutLevel = 5;

// The fixed waits, process-wide. Tests shorten them before making bindings.
struct tRpcTimeouts {
    uint32_t bindingMs = kelrpc_timeout_for_level(kRpcDefaultTimeoutLevel);  // given to new bindings
    uint32_t connectLimitMs = 480000;  // longest wait for a call connection
    uint32_t replyGraceMs = 2000;      // added to the binding's time-out while waiting for a reply
    uint32_t lookupStepMs = 5000;      // each step of the endpoint lookup
    uint32_t lookupDrainMs = 60000;    // silence that ends the lookup's drain
};

tRpcTimeouts& kelrpc_timeouts();
