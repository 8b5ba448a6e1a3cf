#pragma once
// The systems and databases one client opened and has not closed yet: the
// server closes them when the client's connection ends.
#include <cstdint>
#include <map>
#include <vector>

#include "simulation/rpcserver/RpcdCodec.h"

namespace kelrpcd {

class tClientHandles {
public:
    tClientHandles() = default;
    // Closes what is still open.
    ~tClientHandles();
    tClientHandles(const tClientHandles&) = delete;
    tClientHandles& operator=(const tClientHandles&) = delete;

    // Notes what operation `operation` opened or closed (its values after it
    // ran, and its status).
    void Note(uint32_t operation, const std::vector<tValue>& values, int32_t status);

private:
    std::map<uint32_t, uint32_t> systems_;    // reference: opens not closed
    std::map<uint32_t, uint32_t> databases_;  // reference: opens not closed
};

}  // namespace kelrpcd
