#pragma once
// Who is on the other end of an accepted loopback TCP connection: the user
// that owns the peer's socket, as the kernel's TCP table lists it.
#include <sys/types.h>

namespace kelrpcd {

struct tPeer {
    bool known = false;  // false when the table did not list the peer's socket as held by a process
    uid_t uid = 0;

    // Root or the user this server runs as.
    bool IsPrivileged() const;
};

// The peer of connection `fd`; unknown when it cannot be told.
tPeer ReadPeer(int fd);

}  // namespace kelrpcd
