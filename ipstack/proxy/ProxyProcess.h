#pragma once
// What the proxies need of the process: the stack name their failures are
// written under, the end of the process on a failure, and the time a server
// or connection waits for its local address.
#include <cstdint>
#include <string>

#include "foundation/status/kelerrStatus.h"

namespace nKELVRNIPSTACK_23_8 {

// The stack name of the status file; set by the IPC server.
void SetProxyStackName(const std::string& name);
std::string GetProxyStackName();

// Writes the status file with `status` and ends the process with exit code 1.
[[noreturn]] void EndProcessOnProxyFailure(const kelerr::Status& status);

// Milliseconds a server waits for its listen address and a connection for
// its forwarding source address (30000 unless set).
int32_t GetProxyAddressWait();
void SetProxyAddressWait(int32_t milliseconds);

}  // namespace nKELVRNIPSTACK_23_8
