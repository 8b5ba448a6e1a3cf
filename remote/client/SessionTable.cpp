#include "remote/client/SessionTable.h"

#include <mutex>
#include <unordered_map>

#include "remote/rpc/RpcBinding.h"

namespace nVORNRAPIC100 {

namespace {

struct tSessionTable {
    std::mutex mutex;
    std::unordered_map<uint32_t, tSessionOwner> sessions;
    uint32_t next = kFirstRemoteHandle;

    // Emptied at unload, releasing every remaining session.
    ~tSessionTable() {
        std::unordered_map<uint32_t, tSessionOwner> remaining;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            remaining.swap(sessions);
        }
    }
};

tSessionTable g_table;

uint32_t Following(uint32_t handle) {
    return handle == UINT32_MAX ? kFirstRemoteHandle : handle + 1;
}

}  // namespace

tAutoRpcSession::~tAutoRpcSession() {
    // A failure of the release is of no use to anyone.
    (void)kelrpc_free_binding(&m_binding);
}

uint32_t InsertSession(tSessionOwner session) {
    const std::lock_guard<std::mutex> lock(g_table.mutex);
    uint32_t handle = g_table.next;
    while (g_table.sessions.count(handle) != 0) handle = Following(handle);
    g_table.sessions[handle] = std::move(session);
    // Every value from 2 up in use cannot happen: the table would not fit in memory.
    uint32_t next = Following(handle);
    while (g_table.sessions.count(next) != 0) next = Following(next);
    g_table.next = next;
    return handle;
}

tSessionOwner FindSession(uint32_t handle) {
    const std::lock_guard<std::mutex> lock(g_table.mutex);
    const auto found = g_table.sessions.find(handle);
    return found == g_table.sessions.end() ? nullptr : found->second;
}

void RemoveSession(uint32_t handle) {
    tSessionOwner removed;
    {
        const std::lock_guard<std::mutex> lock(g_table.mutex);
        const auto found = g_table.sessions.find(handle);
        if (found == g_table.sessions.end()) return;
        removed = std::move(found->second);
        g_table.sessions.erase(found);
    }
    // The binding, when this was the last owner, is freed outside the lock.
}

void SetNextSessionHandle(uint32_t next) {
    const std::lock_guard<std::mutex> lock(g_table.mutex);
    g_table.next = next < kFirstRemoteHandle ? kFirstRemoteHandle : next;
}

}  // namespace nVORNRAPIC100
