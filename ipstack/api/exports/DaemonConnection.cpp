#include "ipstack/api/exports/DaemonConnection.h"

#include <memory>
#include <mutex>

#include "ipstack/ipc/tIpcClientIpStackMgr.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

std::mutex& DaemonMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<tIpcClientIpStackMgr>& Connection() {
    static std::unique_ptr<tIpcClientIpStackMgr> connection;
    return connection;
}

}  // namespace

void RunOnDaemon(const std::function<void(thrift::IpStackMgrClient&)>& call) {
    std::lock_guard<std::mutex> lock(DaemonMutex());
    std::unique_ptr<tIpcClientIpStackMgr>& connection = Connection();
    if (connection && !connection->IsOpen()) connection.reset();
    if (!connection) connection = std::make_unique<tIpcClientIpStackMgr>();
    std::lock_guard<std::mutex> callLock(connection->GetMutex());
    connection->Run([&](thrift::IpStackMgrClient& client) { call(client); });
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
