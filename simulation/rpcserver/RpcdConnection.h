#pragma once
// One RPC connection: reads requests (52-byte header and body), runs their
// operations and writes the replies, shaped by the fault switches.
#include "simulation/rpcserver/RpcdOptions.h"
#include "simulation/rpcserver/RpcdPeer.h"

namespace kelrpcd {

// Serves `fd` of `peer` until the peer closes it, a request cannot be read, or the
// close-after switch ends it; closes nothing.
void ServeConnection(int fd, const tPeer& peer, const tOptions& options);

}  // namespace kelrpcd
