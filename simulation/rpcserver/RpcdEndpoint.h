#pragma once
// The endpoint service: answers one HTTP/1.0 GET for the remote interface's
// key with the RPC port, then closes.
#include <cstdint>

#include "simulation/rpcserver/RpcdOptions.h"

namespace kelrpcd {

inline constexpr uint16_t kEndpointServicePort = 3580;

// Reads the request on `fd` (at most 5 s) and writes the answer; closes nothing.
void AnswerLookup(int fd, uint16_t rpcPort, const tOptions& options);

}  // namespace kelrpcd
