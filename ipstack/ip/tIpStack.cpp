// The stack base: default buffer sizes and the daemon's instance ids.
#include "ipstack/ip/tIpStack.h"

#include <unistd.h>

#include <exception>

#include "ipstack/ipc/tIpcClientIpStackMgr.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

// The process's connection to the daemon.
template <class F>
decltype(auto) CallDaemon(F&& call) {
    static nKELVRNIPSTACK_LIB_23_8::tDaemonConnection connection;
    return connection.Call(std::forward<F>(call));
}

}  // namespace

tIpStack::~tIpStack() {
    while (!m_instanceIds.empty()) {
        const int16_t id = m_instanceIds.front();
        try {
            CallDaemon([&](auto& daemon) { daemon.ReleaseStackInstanceId(id); });
        } catch (const std::exception&) {
            // The daemon is gone: the id goes with it.
        }
        m_instanceIds.erase(m_instanceIds.begin());
    }
}

void tIpStack::Initialize(const tIpStackConfig& config) {
    m_defaultBufferSizes[0] = config.defaultVizaroTcpSocketReceiveBufferSize;
    m_defaultBufferSizes[1] = config.defaultVizaroTcpSocketSendBufferSize;
    m_defaultBufferSizes[2] = config.defaultVizaroUdpSocketReceiveBufferSize;
    m_defaultBufferSizes[3] = config.defaultVizaroUdpSocketSendBufferSize;
}

int16_t tIpStack::AcquireInstanceId() {
    const int16_t id =
        CallDaemon([&](auto& daemon) { return daemon.GetUnusedStackInstanceId(static_cast<int64_t>(getpid())); });
    m_instanceIds.push_back(id);
    return id;
}

}  // namespace nKELVRNIPSTACK_23_8
