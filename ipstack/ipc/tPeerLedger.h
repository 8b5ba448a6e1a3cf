#pragma once
// What the peer users other than root and the server's own user hold in a
// server: connections, the bytes of their frames (requests being read or in
// progress, replies being written) and of the calls' own buffers, and kit
// sockets, per user and for all of them together. What stays beyond the bounds of all of them together is the
// reserve of root, the server's own user and the server itself.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>

namespace nKELVRNIPSTACK_23_8 {

// Frame bytes one bounded peer user's connections may hold together.
inline constexpr uint64_t kMaxFrameBytesPerPeerUser = 64u * 1024 * 1024;
// Frame bytes every bounded peer user's connections may hold together.
inline constexpr uint64_t kMaxFrameBytesOfPeerUsers = 2 * kMaxFrameBytesPerPeerUser;

// Kit sockets (of the kit's 1024) one bounded peer user may hold, and all
// of them together.
inline constexpr uint32_t kMaxSocketsPerPeerUser = 256;
inline constexpr uint32_t kMaxSocketsOfPeerUsers = 2 * kMaxSocketsPerPeerUser;

// A quarter of the process's open-file limit, at least 8 and at most 256.
uint32_t MaxConnectionsPerPeerUser();
// Half of the process's open-file limit, at least 16 and at most 1024.
uint32_t MaxConnectionsOfPeerUsers();

class tPeerLedger {
public:
    // One more connection of `uid`; false when it, or all bounded users
    // together, hold the most already.
    bool AdmitConnection(uid_t uid);
    void ReleaseConnection(uid_t uid);
    // `bytes` more frame memory for `uid`; false when that passes its bound
    // or the bound of all bounded users together.
    bool ChargeFrameBytes(uid_t uid, uint64_t bytes);
    void ReleaseFrameBytes(uid_t uid, uint64_t bytes);
    // One more kit socket for `uid`; false when it, or all bounded users
    // together, hold the most already.
    bool ChargeSocket(uid_t uid);
    void ReleaseSocket(uid_t uid);
    // Kit sockets `uid` holds, and all bounded users together.
    uint32_t SocketsOf(uid_t uid);
    uint32_t SocketsOfAll();
    // Connections `uid` holds.
    uint32_t ConnectionsOf(uid_t uid);

private:
    struct tUse {
        uint32_t connections = 0;
        uint64_t frameBytes = 0;
        uint32_t sockets = 0;
    };
    tUse UseOf(uid_t uid);
    void DropIfUnused(std::map<uid_t, tUse>::iterator use);

    std::mutex m_mutex;
    std::map<uid_t, tUse> m_uses;
    tUse m_total;
};

}  // namespace nKELVRNIPSTACK_23_8
