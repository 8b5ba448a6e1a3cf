// The stack base: default buffer sizes and the daemon's instance ids.
#include "ipstack/ip/tIpStack.h"

#include <unistd.h>

#include <exception>

#include "ipstack/ipc/tIpcClientIpStackMgr.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

using nKELVRNIPSTACK_LIB_23_8::tIpcClientIpStackMgr;

// The process's connection to the daemon, made on first use. A connection
// that broke (the daemon restarted) is made anew, and the call tried once
// more on it.
template <class F>
decltype(auto) CallDaemon(F&& call) {
    static std::mutex creation;
    static std::unique_ptr<tIpcClientIpStackMgr> client;
    bool fresh = false;
    for (;;) {
        tIpcClientIpStackMgr* current = nullptr;
        {
            std::lock_guard<std::mutex> lock(creation);
            if (client == nullptr || !client->IsOpen()) {
                client.reset();
                client = std::make_unique<tIpcClientIpStackMgr>();
                fresh = true;
            }
            current = client.get();
        }
        try {
            std::lock_guard<std::mutex> lock(current->GetMutex());
            return current->Run(call);
        } catch (const apache::thrift::transport::TTransportException&) {
            if (fresh) throw;
            fresh = true;
        }
    }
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
