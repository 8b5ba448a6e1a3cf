#pragma once
// Who is on the other end of a connection, and what that peer may do for
// other processes: root and the stack process's own user may act for any
// process, every other peer only for itself.
#include <sys/types.h>

#include <cstdint>

namespace nKELVRNIPSTACK_23_8 {

struct tPeerCredentials {
    bool known = false;  // false when the socket could not tell
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    // Start time of the process `pid` when the connection was accepted
    // (kelhost::HolderStart): 0 when it had ended, kelhost::kStartUnread
    // when it could not be read.
    uint64_t start = 0;

    // Root or the user this process runs as.
    bool IsPrivileged() const;
    // Privileged, or `processId` is the peer's own.
    bool MayActFor(int64_t processId) const;
};

// The credentials of a connected Unix socket's peer (SO_PEERCRED) and the
// start time of its process.
tPeerCredentials ReadPeerCredentials(int socketDescriptor);

}  // namespace nKELVRNIPSTACK_23_8
