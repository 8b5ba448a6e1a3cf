#pragma once
// The server's side of each operation: the same-named function of
// libkelvorn.so.1 on the decoded request values.
#include <cstdint>
#include <vector>

#include "simulation/rpcserver/RpcdCodec.h"

namespace kelrpcd {

struct tVersion {
    uint32_t major;
    uint32_t minor;
};

// Runs operation `operation` (0-4, 8-22) on `values` in place (replied
// parameters are written) and returns its status.
int32_t RunOperation(uint32_t operation, std::vector<tValue>& values, const tVersion& version);

}  // namespace kelrpcd
