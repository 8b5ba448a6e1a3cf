#pragma once
// The systems and databases one client opened and has not closed yet: the
// server closes them when the client's connection ends, and a client acts
// only on what it holds.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "simulation/rpcserver/RpcdCodec.h"
#include "simulation/rpcserver/RpcdPeer.h"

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

    // Whether `peer` may run `operation` on `values` through this client:
    // it reads and changes hardware only with a system of its own open and
    // database objects only of a database it opened, and only a privileged
    // peer changes a setting that is stored configuration; false with the
    // refusal in *status. A close of what this client does not hold is
    // answered as the close of a reference that is not open: 0, and
    // nothing is closed.
    bool MayRun(uint32_t operation, const std::vector<tValue>& values, const tPeer& peer, int32_t* status) const;

    // Narrows the replied values of `operation` to what concerns this
    // client, as the local API answers a process: a database counts as open
    // only when this client opened it.
    void Narrow(uint32_t operation, std::vector<tValue>& values) const;

    // Whether a database this client opened is registered under `name`
    // (ASCII case ignored, as the local API compares them).
    bool HoldsDatabaseNamed(const std::string& name) const;

private:
    std::map<uint32_t, uint32_t> systems_;    // reference: opens not closed
    std::map<uint32_t, uint32_t> databases_;  // reference: opens not closed
};

}  // namespace kelrpcd
