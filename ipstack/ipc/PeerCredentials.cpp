/*
 * Reads who is at the other end of a socket and judges what that peer may do. A failed read leaves
 * `known` false, and both checks then answer no.
 */
#include "ipstack/ipc/PeerCredentials.h"

#include <sys/socket.h>
#include <unistd.h>

#include "foundation/host/ProcessStart.h"

namespace nKELVRNIPSTACK_23_8 {

// The default uid is 0, which is root's number, so `known` must be tested with it.
bool tPeerCredentials::IsPrivileged() const { return known && (uid == 0 || uid == ::geteuid()); }

bool tPeerCredentials::MayActFor(int64_t processId) const {
    return IsPrivileged() || (known && processId == static_cast<int64_t>(pid));
}

tPeerCredentials ReadPeerCredentials(int socketDescriptor) {
    tPeerCredentials peer;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (socketDescriptor >= 0 &&
        ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
        length == sizeof credentials) {
        peer.known = true;
        peer.pid = credentials.pid;
        peer.uid = credentials.uid;
        peer.gid = credentials.gid;
        peer.start = kelhost::HolderStart(static_cast<uint32_t>(credentials.pid));
    }
    return peer;
}

}  // namespace nKELVRNIPSTACK_23_8
