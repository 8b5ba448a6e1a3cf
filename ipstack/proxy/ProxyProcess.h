#pragma once
// The time a proxy server or connection waits for its local address. A
// failing server ends the process through ipstack/shared/ProcessFailure.h.
#include <cstdint>

namespace nKELVRNIPSTACK_23_8 {

// Milliseconds a server waits for its listen address and a connection for
// its forwarding source address (30000 unless set).
int32_t GetProxyAddressWait();
void SetProxyAddressWait(int32_t milliseconds);

}  // namespace nKELVRNIPSTACK_23_8
