#include "ipstack/ipc/tIpcClientPool.h"

#include <iterator>
#include <memory>

#include <thrift/transport/TTransport.h>

#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/ipc/IpcCall.h"
#include "ipstack/ipc/StackProcessProbe.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

tIpcClientPool::tIpcClientPool(const std::string& ipcName, bool retryWhileNotOpen, int openWindowMs)
    : m_ipcName(ipcName),
      m_primary(std::make_unique<tIpcStackConnection>(ipcName, retryWhileNotOpen, false, openWindowMs)) {
    try {
        m_connections.push_back(MakeSharedMemoryConnection());
    } catch (const thrift::IpcException& failure) {
        if (failure.code != kelvrnipstackErrShuttingDown) throw;
        // The process that took the primary attachment began to end since:
        // the connection to it is gone, as a transport failure says.
        throw apache::thrift::transport::TTransportException(
            apache::thrift::transport::TTransportException::NOT_OPEN, "the stack process is ending");
    }
}

std::unique_ptr<tIpcStackConnection> tIpcClientPool::MakeSharedMemoryConnection() {
    auto connection = std::make_unique<tIpcStackConnection>(m_ipcName, false, true);
    connection->SetServerProbe(StackProcessProbe(m_ipcName));
    return connection;
}

tIpcClientPool::~tIpcClientPool() {
    while (!m_connections.empty()) m_connections.pop_front();
    m_primary.reset();
}

tIpcClientLease tIpcClientPool::acquire() {
    // An idle connection a call closed (it was cancelled, or its transport
    // broke or timed out) is replaced: dropped here, ended outside the lock.
    std::list<std::unique_ptr<tIpcStackConnection>> closed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto at = m_connections.begin(); at != m_connections.end();) {
            tIpcStackConnection& connection = **at;
            if (connection.IsBusy()) {
                ++at;
            } else if (!connection.IsOpen()) {
                const auto next = std::next(at);
                closed.splice(closed.end(), m_connections, at);
                at = next;
            } else {
                connection.SetBusy(true);
                return tIpcClientLease(&connection);
            }
        }
    }
    closed.clear();
    auto added = MakeSharedMemoryConnection();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connections.push_back(std::move(added));
    tIpcStackConnection* connection = m_connections.back().get();
    connection->SetBusy(true);
    return tIpcClientLease(connection);
}

size_t tIpcClientPool::GetConnectionCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections.size();
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
