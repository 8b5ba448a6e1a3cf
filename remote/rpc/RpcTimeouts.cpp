#include "remote/rpc/RpcTimeouts.h"

#include <array>

uint32_t kelrpc_timeout_for_level(unsigned level) {
    static constexpr std::array<uint32_t, 10> kLevels{30000,  60000,   120000,  240000,  300000,
                                                      480000, 900000, 1200000, 1500000, 1800000};
    return level < kLevels.size() ? kLevels[level] : 0;
}

tRpcTimeouts& kelrpc_timeouts() {
    static tRpcTimeouts timeouts;
    return timeouts;
}
