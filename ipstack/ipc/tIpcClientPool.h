#pragma once
// The connections of one product stack: a primary connection that only
// carries the process's root attachment, and shared-memory connections
// leased to one caller at a time. The list grows to the highest number of
// simultaneous callers; a connection that a failed call closed (a stack
// process that stalled past the reply bound) is replaced when it is next
// leased.
// Includes Thrift: for IPC code only.
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "ipstack/ipc/tIpcStackConnection.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// One caller's hold on an idle connection for one operation; releasing it
// clears the connection's busy flag.
class tIpcClientLease {
public:
    explicit tIpcClientLease(tIpcStackConnection* connection) : m_connection(connection) {}
    ~tIpcClientLease() { Release(); }
    tIpcClientLease(tIpcClientLease&& other) noexcept : m_connection(other.m_connection) {
        other.m_connection = nullptr;
    }
    tIpcClientLease& operator=(tIpcClientLease&& other) noexcept {
        if (this != &other) {
            Release();
            m_connection = other.m_connection;
            other.m_connection = nullptr;
        }
        return *this;
    }
    tIpcClientLease(const tIpcClientLease&) = delete;
    tIpcClientLease& operator=(const tIpcClientLease&) = delete;

    tIpcStackConnection* operator->() const { return m_connection; }
    tIpcStackConnection& operator*() const { return *m_connection; }
    tIpcStackConnection* get() const { return m_connection; }

private:
    void Release() {
        if (m_connection != nullptr) m_connection->SetBusy(false);
        m_connection = nullptr;
    }

    tIpcStackConnection* m_connection;
};

class tIpcClientPool {
public:
    // The primary connection (retrying with `retryWhileNotOpen` for
    // `openWindowMs`), then one shared-memory connection.
    tIpcClientPool(const std::string& ipcName, bool retryWhileNotOpen, int openWindowMs = kOpenRetryWindowMs);
    // Destroys the shared-memory connections in list order, then the primary.
    ~tIpcClientPool();
    tIpcClientPool(const tIpcClientPool&) = delete;
    tIpcClientPool& operator=(const tIpcClientPool&) = delete;

    // A lease on the first idle open shared-memory connection, or on a new
    // one connected outside the pool's lock; idle connections found closed
    // are dropped. A failed connect passes its error on.
    tIpcClientLease acquire();

    const std::string& GetIpcName() const { return m_ipcName; }
    tIpcStackConnection& GetPrimary() { return *m_primary; }
    size_t GetConnectionCount();

private:
    // A connection with shared memory whose calls that may block probe the
    // stack process, each probe on a connection of its own: a probe left
    // unanswered closes no connection the process keeps.
    std::unique_ptr<tIpcStackConnection> MakeSharedMemoryConnection();

    std::string m_ipcName;
    std::unique_ptr<tIpcStackConnection> m_primary;
    std::mutex m_mutex;
    std::list<std::unique_ptr<tIpcStackConnection>> m_connections;
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
