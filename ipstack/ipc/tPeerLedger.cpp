/*
 * Counts what each peer user holds and keeps a running total beside it, so that both bounds can be
 * tested without walking the map. A charge tests the user's bound and the common one under m_mutex
 * before it changes either count, so a refusal leaves both as they were. A release lowers both by
 * the same amount and drops a user's entry once nothing is left in it. Callers pair each
 * successful charge with one release.
 */
#include "ipstack/ipc/tPeerLedger.h"

#include <sys/resource.h>

#include <algorithm>

namespace nKELVRNIPSTACK_23_8 {

namespace {

rlim_t OpenFileLimit() {
    // The soft limit is read anew on each call, so a changed limit applies from the next
    // admission. A failed read or an unlimited value counts as 1024 files.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return limit.rlim_cur;
    return 1024;
}

// With 1024 files the bounds are 256 per user and 512 together; with 20 files, 5 and 10 are raised
// to 8 and 16. Clamping comes before the cast, so a huge limit cannot be cut off by the narrower
// type.
uint32_t PerUser(rlim_t files) { return static_cast<uint32_t>(std::clamp<rlim_t>(files / 4, 8, 256)); }
uint32_t Together(rlim_t files) { return static_cast<uint32_t>(std::clamp<rlim_t>(files / 2, 16, 1024)); }

}  // namespace

uint32_t MaxConnectionsPerPeerUser() { return PerUser(OpenFileLimit()); }

uint32_t MaxConnectionsOfPeerUsers() { return Together(OpenFileLimit()); }

bool tPeerLedger::AdmitConnection(uid_t uid) {
    const rlim_t files = OpenFileLimit();
    const uint32_t perUser = PerUser(files);
    const uint32_t together = Together(files);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The test is >= because a lowered file limit can leave more connections open than the new
    // bound; those stay, and new ones are refused.
    if (m_total.connections >= together) return false;
    tUse& use = m_uses[uid];
    // A refusal here leaves no empty entry behind: perUser is at least 8, so this user already
    // holds connections.
    if (use.connections >= perUser) return false;
    ++use.connections;
    ++m_total.connections;
    return true;
}

void tPeerLedger::ReleaseConnection(uid_t uid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto use = m_uses.find(uid);
    // A release with nothing held is ignored, since the unsigned counts would wrap below zero.
    if (use == m_uses.end() || use->second.connections == 0) return;
    --use->second.connections;
    --m_total.connections;
    DropIfUnused(use);
}

bool tPeerLedger::ChargeFrameBytes(uid_t uid, uint64_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto use = m_uses.try_emplace(uid).first;
    // Comparing with the room left avoids a sum that could overflow, and the room cannot wrap
    // because accepted charges never pass the bound. A user at 60 MiB may add exactly 4 MiB, if
    // the total has room too.
    if (bytes > kMaxFrameBytesPerPeerUser - use->second.frameBytes ||
        bytes > kMaxFrameBytesOfPeerUsers - m_total.frameBytes) {
        DropIfUnused(use);
        return false;
    }
    use->second.frameBytes += bytes;
    m_total.frameBytes += bytes;
    return true;
}

void tPeerLedger::ReleaseFrameBytes(uid_t uid, uint64_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto use = m_uses.find(uid);
    if (use == m_uses.end()) return;
    // Releasing 15 bytes when 10 are held takes 10 from both counts, which keeps the total in step
    // with the users.
    const uint64_t released = std::min(bytes, use->second.frameBytes);
    use->second.frameBytes -= released;
    m_total.frameBytes -= released;
    DropIfUnused(use);
}

bool tPeerLedger::ChargeSocket(uid_t uid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_total.sockets >= kMaxSocketsOfPeerUsers) return false;
    const auto use = m_uses.try_emplace(uid).first;
    if (use->second.sockets >= kMaxSocketsPerPeerUser) {
        DropIfUnused(use);
        return false;
    }
    ++use->second.sockets;
    ++m_total.sockets;
    return true;
}

void tPeerLedger::ReleaseSocket(uid_t uid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto use = m_uses.find(uid);
    if (use == m_uses.end() || use->second.sockets == 0) return;
    --use->second.sockets;
    --m_total.sockets;
    DropIfUnused(use);
}

uint32_t tPeerLedger::ConnectionsOf(uid_t uid) { return UseOf(uid).connections; }

uint32_t tPeerLedger::SocketsOf(uid_t uid) { return UseOf(uid).sockets; }

uint32_t tPeerLedger::SocketsOfAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_total.sockets;
}

// Returns a copy, so callers read it after the lock is gone; an unknown user gives zeros and no
// new entry.
tPeerLedger::tUse tPeerLedger::UseOf(uid_t uid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto use = m_uses.find(uid);
    return use == m_uses.end() ? tUse{} : use->second;
}

// The caller holds m_mutex and must not use the iterator afterwards, as the entry may be erased.
void tPeerLedger::DropIfUnused(std::map<uid_t, tUse>::iterator use) {
    if (use->second.connections == 0 && use->second.frameBytes == 0 && use->second.sockets == 0) m_uses.erase(use);
}

}  // namespace nKELVRNIPSTACK_23_8
