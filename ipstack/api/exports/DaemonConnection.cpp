#include "ipstack/api/exports/DaemonConnection.h"

#include "ipstack/idl/IpcServerGuard.h"
#include "ipstack/ipc/tIpcClientIpStackMgr.h"
#include "ipstack/shared/ConfigReport.h"
#include "ipstack/shared/IpStackLocation.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

tDaemonConnection& Connection() {
    static tDaemonConnection connection;
    return connection;
}

// Made when the library loads: no fork catches it half made.
[[maybe_unused]] const bool g_madeAtLoad = (Connection(), true);

}  // namespace

void RunOnDaemon(const std::function<void(thrift::IpStackMgrClient&)>& call) {
    try {
        Connection().Call(call);
    } catch (const apache::thrift::transport::TTransportException& failure) {
        // Say which program serves the request when it does not run, or when
        // another user's program holds its name.
        kelerr::Status status;
        status.SetCodeWithLocation(kelvrnipstackErrIpcBroken, KELVRNIPSTACK_LOCATION(kelvrnipstackErrIpcBroken));
        AppendUnreachedServer(status, failure, kElaborationDaemonNotRunning, kElaborationDaemonRequestNotTrusted);
        throw kelerr::Exception(std::move(status));
    }
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
