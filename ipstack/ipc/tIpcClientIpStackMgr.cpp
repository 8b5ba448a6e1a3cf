#include "ipstack/ipc/tIpcClientIpStackMgr.h"

#include <pthread.h>

#include <array>
#include <atomic>

#include "ipstack/ipc/IpcCall.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// The daemon connections of the process (one per program that has one), for the fork handlers.
std::array<std::atomic<tDaemonConnection*>, 4> g_connections{};

}  // namespace

tIpcClientIpStackMgr::tIpcClientIpStackMgr(const std::string& endpointName)
    : m_transport(MakeIpcClientTransport(endpointName)),
      m_client(std::make_unique<thrift::IpStackMgrClient>(m_transport.protocol)) {
    OpenWithRetry(*m_transport.transport, false, {});
    m_transport.replyWait->SetProbe([endpointName] { ProbeDaemon(endpointName); });
}

void tIpcClientIpStackMgr::ProbeDaemon(const std::string& endpointName) {
    tIpcClientIpStackMgr probe(endpointName);
    // A prompt call: the probe's own reply is awaited within the bound.
    std::vector<std::string> names;
    probe.m_client->GetAllStacksNames(names);
}

tIpcClientIpStackMgr::~tIpcClientIpStackMgr() {
    m_client.reset();
    if (m_owner.IsInherited()) LetGoOfInherited(*m_transport.socket);
    CloseAfterFailure(*m_transport.transport);
}

bool tIpcClientIpStackMgr::IsOpen() const { return m_transport.transport->isOpen(); }

bool tIpcClientIpStackMgr::WasRequestSent() const {
    const auto* protocol = dynamic_cast<const tIpcReplyCheckProtocol*>(m_transport.protocol.get());
    return protocol == nullptr || protocol->IsReplyAwaited();
}

tDaemonConnection::tDaemonConnection() {
    static const bool registered = ::pthread_atfork(PrepareFork, AfterFork, AfterFork) == 0;
    static_cast<void>(registered);
    for (auto& slot : g_connections) {
        tDaemonConnection* free = nullptr;
        if (slot.compare_exchange_strong(free, this)) return;
    }
}

tDaemonConnection::~tDaemonConnection() {
    for (auto& slot : g_connections) {
        tDaemonConnection* own = this;
        slot.compare_exchange_strong(own, nullptr);
    }
}

void tDaemonConnection::PrepareFork() {
    for (auto& slot : g_connections)
        if (tDaemonConnection* connection = slot.load()) connection->m_creation.lock();
}

// The forking thread holds every creation mutex, in the child as in the parent.
void tDaemonConnection::AfterFork() {
    for (auto it = g_connections.rbegin(); it != g_connections.rend(); ++it)
        if (tDaemonConnection* connection = it->load()) connection->m_creation.unlock();
}

std::shared_ptr<tIpcClientIpStackMgr> tDaemonConnection::Current() {
    std::lock_guard<std::mutex> lock(m_creation);
    // A child of a fork makes its own: the inherited one is its parent's.
    if (m_client == nullptr || !m_client->IsOpen() || m_client->IsInherited()) m_client = std::make_shared<tIpcClientIpStackMgr>();
    return m_client;
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
