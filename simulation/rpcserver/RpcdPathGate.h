#pragma once
// The operations that name a file (a database to open, a file's signature)
// for a peer other than root and the server's own user: the peer reaches
// only what its own user may read, and what it may not read is answered as
// a missing file.
#include <cstdint>
#include <vector>

#include "simulation/rpcserver/RpcdClientHandles.h"
#include "simulation/rpcserver/RpcdCodec.h"
#include "simulation/rpcserver/RpcdOperations.h"
#include "simulation/rpcserver/RpcdPeer.h"

namespace kelrpcd {

// RunOperation, with the files such an operation names reached as the
// peer may reach them; `handles` are the client's own.
int32_t RunForPeer(uint32_t operation, std::vector<tValue>& values, const tVersion& version, const tPeer& peer,
                   const tClientHandles& handles);

}  // namespace kelrpcd
