#include "simulation/rpcserver/RpcdPeerRights.h"

#include <grp.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace kelrpcd {

namespace {

// The raw calls change the calling thread only; the C library's wrappers
// of setgroups would change every thread of the process.
bool SetGroups(const std::vector<gid_t>& groups) {
    return ::syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

// setfsuid and setfsgid report no failure: the identity is read back.
bool SetFsUid(uid_t uid) {
    ::syscall(SYS_setfsuid, uid);
    return static_cast<uid_t>(::syscall(SYS_setfsuid, static_cast<uid_t>(-1))) == uid;
}

bool SetFsGid(gid_t gid) {
    ::syscall(SYS_setfsgid, gid);
    return static_cast<gid_t>(::syscall(SYS_setfsgid, static_cast<gid_t>(-1))) == gid;
}

// The user's primary group and its groups in the user database.
bool UserGroups(uid_t uid, gid_t& gid, std::vector<gid_t>& groups) {
    std::vector<char> text(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, text.data(), text.size(), &found) != 0 || found == nullptr) return false;
    gid = entry.pw_gid;
    int count = 32;
    for (int attempt = 0; attempt < 8; ++attempt) {
        groups.assign(static_cast<size_t>(count), 0);
        int wanted = count;
        if (::getgrouplist(entry.pw_name, gid, groups.data(), &wanted) >= 0) {
            groups.resize(static_cast<size_t>(wanted));
            return true;
        }
        count = wanted > count ? wanted : count * 2;
    }
    return false;
}

}  // namespace

tPeerFileRights::tPeerFileRights(const tPeer& peer) {
    if (!peer.known) return;
    if (peer.IsPrivileged()) {
        taken_ = true;
        return;
    }
    gid_t gid = 0;
    std::vector<gid_t> groups;
    if (!UserGroups(peer.uid, gid, groups)) return;
    taken_ = Switch(peer.uid, gid, groups);
}

tPeerFileRights::~tPeerFileRights() {
    if (switched_) Restore();
}

bool tPeerFileRights::Switch(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
    ownUid_ = ::geteuid();
    ownGid_ = ::getegid();
    const int count = ::getgroups(0, nullptr);
    if (count < 0) return false;
    ownGroups_.assign(static_cast<size_t>(count), 0);
    if (::getgroups(count, ownGroups_.data()) != count) return false;
    // A server that may not set groups (not root) has changed nothing and
    // could not set its own back.
    if (!SetGroups(groups)) return false;
    switched_ = true;
    if (SetFsGid(gid) && SetFsUid(uid)) return true;
    Restore();
    switched_ = false;
    return false;
}

void tPeerFileRights::Restore() {
    // A thread that kept another user's rights must not serve on.
    if (!SetFsUid(ownUid_) || !SetFsGid(ownGid_) || !SetGroups(ownGroups_)) std::abort();
}

}  // namespace kelrpcd
