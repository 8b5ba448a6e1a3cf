// Stack instance identifiers: the free stack (the last released first), the
// holders, and the reclaiming of identifiers whose holder has ended.
#include <climits>
#include <map>
#include <set>
#include <utility>

#include "foundation/host/ProcessStart.h"
#include "ipstack/service/tIpcServerIpStackMgr.h"
#include "ipstack/service/ThrowDaemonStatus.h"

namespace nKELVRNIPSTACKS_23_8 {

uint16_t tIpcServerIpStackMgr::GetUnusedStackInstanceId(int64_t processId, const tPeerCredentials& peer) {
    // Only for the caller itself, unless root asks: another user could hold
    // every identifier for a process that never ends.
    const tHolder taker{processId, ProcessStartOf(processId)};
    if (!MayHold(peer, taker)) {
        ThrowDaemonStatus(kelvrnipstackErrInternal, KELVRNIPSTACKD_LOCATION(kelvrnipstackErrInternal));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Other users are held to their quota, so that one of them cannot take
    // every identifier from root, the daemon's user and the rest.
    const bool bounded = !peer.IsPrivileged();
    if (bounded && !m_quota.Allows(peer.uid, processId)) {
        ReleaseEndedHoldersOf(peer.uid);
        if (!m_quota.Allows(peer.uid, processId)) {
            ThrowDaemonStatus(kelvrnipstackErrInternal, KELVRNIPSTACKD_LOCATION(kelvrnipstackErrInternal));
        }
    }
    uint16_t id = 0;
    if (m_freeIds.empty()) {
        id = ReclaimStackInstanceId(taker);
    } else {
        id = m_freeIds.back();
        m_idsInUse[id] = taker;
        m_freeIds.pop_back();
    }
    m_quota.Remove(id);
    if (bounded) m_quota.Add(id, peer.uid, processId);
    return id;
}

void tIpcServerIpStackMgr::ReleaseEndedHoldersOf(uid_t uid) {
    std::map<std::pair<int64_t, uint64_t>, bool> alive;
    for (const auto& [id, pid] : m_quota.HeldBy(uid)) {
        const auto held = m_idsInUse.find(id);
        const std::pair<int64_t, uint64_t> holder{pid, held == m_idsInUse.end() ? 0 : held->second.start};
        auto known = alive.find(holder);
        if (known == alive.end()) known = alive.emplace(holder, IsProcessAlive(holder.first, holder.second)).first;
        if (known->second) continue;
        m_freeIds.reserve(m_freeIds.size() + 1);
        m_idsInUse.erase(id);
        m_quota.Remove(id);
        m_freeIds.push_back(id);
    }
}

uint16_t tIpcServerIpStackMgr::ReclaimStackInstanceId(const tHolder& taker) {
    std::set<std::pair<int64_t, uint64_t>> alive;
    for (auto& [id, holder] : m_idsInUse) {
        const std::pair<int64_t, uint64_t> key{holder.pid, holder.start};
        if (alive.count(key) != 0) continue;
        if (IsProcessAlive(holder.pid, holder.start)) {
            alive.insert(key);
            continue;
        }
        holder = taker;
        return id;
    }
    ThrowDaemonStatus(kelvrnipstackErrInternal, KELVRNIPSTACKD_LOCATION(kelvrnipstackErrInternal));
}

void tIpcServerIpStackMgr::ReleaseStackInstanceId(uint16_t instanceId, const tPeerCredentials& peer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_idsInUse.find(instanceId);
    if (found == m_idsInUse.end()) return;
    // Only the holder itself, or root, may give an identifier back.
    if (!MayHold(peer, found->second)) {
        ThrowDaemonStatus(kelvrnipstackErrInternal, KELVRNIPSTACKD_LOCATION(kelvrnipstackErrInternal));
    }
    m_freeIds.reserve(m_freeIds.size() + 1);
    m_idsInUse.erase(found);
    m_quota.Remove(instanceId);
    m_freeIds.push_back(instanceId);
}

bool tIpcServerIpStackMgr::MayHold(const tPeerCredentials& peer, const tHolder& holder) {
    // The process that made the connection, not another under its id now:
    // one whose start could not be read is not told apart from another.
    return peer.known && (peer.uid == 0 || (static_cast<int64_t>(peer.pid) == holder.pid && peer.start == holder.start &&
                                            peer.start != kelhost::kStartUnread));
}

uint64_t tIpcServerIpStackMgr::ProcessStartOf(int64_t pid) {
    if (pid < 1 || pid > INT_MAX) return 0;
    return kelhost::HolderStart(static_cast<uint32_t>(pid));
}

bool tIpcServerIpStackMgr::IsProcessAlive(int64_t pid, uint64_t start) {
    // 0 and negative pids address process groups: never probed.
    if (pid < 1 || pid > INT_MAX) return true;
    // Without a start the holder is known by its id alone.
    return !kelhost::ProcessGone(static_cast<uint32_t>(pid), start == 0 ? kelhost::kStartUnread : start);
}

}  // namespace nKELVRNIPSTACKS_23_8
