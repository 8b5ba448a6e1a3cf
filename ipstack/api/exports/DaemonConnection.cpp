#include "ipstack/api/exports/DaemonConnection.h"

#include "ipstack/ipc/tIpcClientIpStackMgr.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

void RunOnDaemon(const std::function<void(thrift::IpStackMgrClient&)>& call) {
    static tDaemonConnection connection;
    connection.Call(call);
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
