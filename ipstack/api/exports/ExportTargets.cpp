#include "ipstack/api/exports/ExportTargets.h"


#include "ipstack/shared/IpStackConstants.h"
#include "ipstack/socket/tSocketList.h"
#include "ipstack/stack/tIpStackList.h"
#include "ipstack/stack/tVornStackClient.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// Registered once (a throw retries at the next call); after that one
// check of the static's guard per call.
tIpStackList& StackList() {
    static const bool registered = [] {
        tVornStackClient::RegisterWith(tIpStackList::getInstance());
        return true;
    }();
    static_cast<void>(registered);
    return tIpStackList::getInstance();
}

namespace {
// Registered when the library loads: no fork catches the registration half
// done. Should that fail, the first call retries.
[[maybe_unused]] const bool g_registeredAtLoad = [] {
    try {
        StackList();
        return true;
    } catch (...) {
        return false;
    }
}();
}  // namespace

std::string GetStackIpcName(qvIpStackRef_t handle) noexcept {
    if (handle == 0) return {};
    try {
        auto stack = StackList().getStack(handle);
        return std::string(kIpcNamePrefix) + stack->GetName();
    } catch (...) {
        return {};
    }
}

std::string GetSocketStackIpcName(int64_t socketId) noexcept {
    if (socketId == -1) return {};
    try {
        qvIpStackRef_t handle = 0;
        {
            tSocketRef socket = tSocketList::getInstance().getSocket(socketId);
            handle = socket->stackHandle;
        }
        return GetStackIpcName(handle);
    } catch (...) {
        return {};
    }
}

tIpcNameSource StackIpcName(const qvIpStackRef_t& handle) {
    return [&handle] { return GetStackIpcName(handle); };
}

tIpcNameSource SocketStackIpcName(int64_t socketId) {
    return [socketId] { return GetSocketStackIpcName(socketId); };
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
