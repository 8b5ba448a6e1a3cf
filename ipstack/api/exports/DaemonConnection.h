#pragma once
// The process-wide connection to the service daemon's IpStackMgr.
#include <functional>

namespace thrift {
class IpStackMgrClient;
}

namespace nKELVRNIPSTACK_LIB_23_8 {

// Runs `call` on the daemon connection under the daemon mutex, connecting
// first when there is no connection. A transport failure drops the
// connection, so the next request connects anew.
void RunOnDaemon(const std::function<void(thrift::IpStackMgrClient&)>& call);

}  // namespace nKELVRNIPSTACK_LIB_23_8
