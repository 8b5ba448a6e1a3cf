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

    // Root or the user this process runs as.
    bool IsPrivileged() const;
    // Privileged, or `processId` is the peer's own.
    bool MayActFor(int64_t processId) const;
};

// The credentials of a connected Unix socket's peer (SO_PEERCRED).
tPeerCredentials ReadPeerCredentials(int socketDescriptor);

}  // namespace nKELVRNIPSTACK_23_8
