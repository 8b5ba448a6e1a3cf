#pragma once
// The stack instance identifiers held for users other than root and the
// daemon's own: bounded per process, per user and for all of them
// together, so that root and the daemon's user always find identifiers.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace nKELVRNIPSTACKS_23_8 {

// A stack process takes one identifier per network interface with a
// generated MAC address; the kit holds fewer network devices than this.
inline constexpr size_t kIdsPerProcess = 256;
inline constexpr size_t kIdsPerUser = 1024;
// Identifiers that the other users together leave to root and the
// daemon's own user.
inline constexpr size_t kIdsReserved = 4096;
inline constexpr size_t kIdsForOtherUsers = 65535 - kIdsReserved;

class tInstanceIdQuota {
public:
    // Whether process `pid` of user `uid` may hold one more identifier.
    bool Allows(uid_t uid, int64_t pid) const;
    // Records `id` as held by process `pid` of user `uid`.
    void Add(uint16_t id, uid_t uid, int64_t pid);
    // Forgets `id`; an identifier not recorded is ignored.
    void Remove(uint16_t id);
    // The identifiers recorded for `uid`, each with its holder.
    std::vector<std::pair<uint16_t, int64_t>> HeldBy(uid_t uid) const;

private:
    struct tHolder {
        uid_t uid;
        int64_t pid;
    };
    std::map<uint16_t, tHolder> m_holders;
    std::map<uid_t, size_t> m_perUser;
    std::map<int64_t, size_t> m_perProcess;
};

}  // namespace nKELVRNIPSTACKS_23_8
