#pragma once
// The process-wide connection to the service daemon's IpStackMgr.
#include <functional>

namespace thrift {
class IpStackMgrClient;
}

namespace nKELVRNIPSTACK_LIB_23_8 {

// Runs `call` on the process's daemon connection (tDaemonConnection):
// connecting first when there is none or it broke, and sending the request
// once more on a new connection when the old one broke before it was sent.
void RunOnDaemon(const std::function<void(thrift::IpStackMgrClient&)>& call);

}  // namespace nKELVRNIPSTACK_LIB_23_8
