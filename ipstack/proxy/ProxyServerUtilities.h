#pragma once
// Address helpers of the proxies: an address text resolved by one side's
// resolver, and the wait until a local address is configured on a side.
#include <atomic>
#include <cstdint>
#include <string>

#include "ipstack/proxy/tSocketApi.h"

namespace nKELVRNIPSTACK_23_8 {

// The socket address of a numeric text through the stack's resolver (the
// host's without a stack); all zero (family 0) for the empty text. A failing
// resolver throws its status, or -13003 when it gives none.
qvsockaddr_storage ResolveAddress(iIpStack* stack, const std::string& address);

// Returns when `address` is usable on the side of `api`: at once for the
// empty text and loopback addresses, else once it is an address of one of
// the side's interfaces, polling every 10 ms. -13860 after `timeoutMs` of
// the wall clock (-1: no limit). Text that is no IP address throws Boost's
// invalid-argument system error. A set `stop` ends the wait early.
void WaitForAddress(const tSocketApi& api, const std::string& address, int32_t timeoutMs,
                    const std::atomic<bool>* stop = nullptr);

// Stores `port` (host order) in network order at bytes 2-3.
void SetPort(qvsockaddr_storage& address, uint16_t port);

}  // namespace nKELVRNIPSTACK_23_8
