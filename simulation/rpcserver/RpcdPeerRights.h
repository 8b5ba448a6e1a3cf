#pragma once
// The file rights of a peer's user on the calling thread: its user, group
// and the groups of the user database, taken as this thread's file-system
// identity (the rest of the process keeps its own; a thread started in the
// scope would inherit it) until the scope ends.
#include <sys/types.h>

#include <vector>

#include "simulation/rpcserver/RpcdPeer.h"

namespace kelrpcd {

class tPeerFileRights {
public:
    // A privileged peer keeps the server's own rights; an unknown peer, a
    // user the user database does not know, or a switch the server may not
    // make takes none (Taken() false).
    explicit tPeerFileRights(const tPeer& peer);
    ~tPeerFileRights();
    tPeerFileRights(const tPeerFileRights&) = delete;
    tPeerFileRights& operator=(const tPeerFileRights&) = delete;

    // Whether file operations of this thread now run with the peer's rights.
    bool Taken() const { return taken_; }

private:
    bool Switch(uid_t uid, gid_t gid, const std::vector<gid_t>& groups);
    void Restore();

    bool taken_ = false;
    bool switched_ = false;
    uid_t ownUid_ = 0;
    gid_t ownGid_ = 0;
    std::vector<gid_t> ownGroups_;
};

}  // namespace kelrpcd
