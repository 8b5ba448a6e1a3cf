/*
 * Counts held identifiers per user and per process beside the map of holders, so Allows needs no
 * scan. The three maps must change together, which Add and Remove ensure. There is no lock here;
 * tIpcServerIpStackMgr makes its calls under its own mutex.
 */
#include "ipstack/service/InstanceIdQuota.h"

namespace nKELVRNIPSTACKS_23_8 {

namespace {

template <class Key>
size_t CountOf(const std::map<Key, size_t>& counts, const Key& key) {
    const auto found = counts.find(key);
    return found == counts.end() ? 0 : found->second;
}

template <class Key>
void Decrement(std::map<Key, size_t>& counts, const Key& key) {
    const auto found = counts.find(key);
    if (found == counts.end()) return;
    // Dropping zero counts keeps ended processes from piling up in the map.
    if (--found->second == 0) counts.erase(found);
}

}  // namespace

bool tInstanceIdQuota::Allows(uid_t uid, int64_t pid) const {
    return m_holders.size() < kIdsForOtherUsers && CountOf(m_perUser, uid) < kIdsPerUser &&
           CountOf(m_perProcess, pid) < kIdsPerProcess;
}

void tInstanceIdQuota::Add(uint16_t id, uid_t uid, int64_t pid) {
    // Without this, emplace would keep an old holder of the id while the new holder's counts still
    // rose.
    Remove(id);
    m_holders.emplace(id, tHolder{uid, pid});
    ++m_perUser[uid];
    ++m_perProcess[pid];
}

void tInstanceIdQuota::Remove(uint16_t id) {
    const auto found = m_holders.find(id);
    if (found == m_holders.end()) return;
    Decrement(m_perUser, found->second.uid);
    Decrement(m_perProcess, found->second.pid);
    m_holders.erase(found);
}

std::vector<std::pair<uint16_t, int64_t>> tInstanceIdQuota::HeldBy(uid_t uid) const {
    std::vector<std::pair<uint16_t, int64_t>> held;
    for (const auto& [id, holder] : m_holders) {
        if (holder.uid == uid) held.emplace_back(id, holder.pid);
    }
    return held;
}

}  // namespace nKELVRNIPSTACKS_23_8
