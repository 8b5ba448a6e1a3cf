#include "ipstack/ipc/tIpcClientIpStackMgr.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstring>
#include <new>

#include "ipstack/ipc/IpcCall.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// The daemon connections of the process (one per program that has one), for the fork handlers.
constexpr size_t kConnectionSlots = 4;
std::array<std::atomic<tDaemonConnection*>, kConnectionSlots> g_connections{};

}  // namespace

tIpcClientIpStackMgr::tIpcClientIpStackMgr(const std::string& endpointName)
    : m_transport(MakeIpcClientTransport(endpointName)),
      m_client(std::make_unique<thrift::IpStackMgrClient>(m_transport.protocol)) {
    OpenWithRetry(*m_transport.transport, false, {});
    m_transport.replyWait->SetProbe([endpointName] { return ProbeDaemon(endpointName); });
}

std::function<void()> tIpcClientIpStackMgr::ProbeDaemon(const std::string& endpointName) {
    auto probe = std::make_shared<tIpcClientIpStackMgr>(endpointName);
    // A prompt call: the probe's own reply is awaited within the bound.
    return [probe] {
        std::vector<std::string> names;
        probe->m_client->GetAllStacksNames(names);
    };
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

const bool tDaemonConnection::s_forkHandled = ::pthread_atfork(nullptr, nullptr, ChildAfterFork) == 0;

tDaemonConnection::tDaemonConnection() {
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

// The fork does not wait for a connection being made (it may take long,
// and other locks meanwhile). The child makes the mutex anew and starts
// without a connection, not reading the parent's, which a thread may have
// been replacing; the parent's is kept as bytes only, so it stays
// reachable and its destructor never runs.
void tDaemonConnection::ChildAfterFork() {
    using tClient = std::shared_ptr<tIpcClientIpStackMgr>;
    alignas(tClient) static unsigned char leftBehind[kConnectionSlots][sizeof(tClient)];
    for (size_t i = 0; i < kConnectionSlots; ++i) {
        tDaemonConnection* connection = g_connections[i].load();
        if (connection == nullptr) continue;
        std::memcpy(leftBehind[i], static_cast<const void*>(&connection->m_client), sizeof(tClient));
        new (&connection->m_client) tClient();
        new (&connection->m_creation) std::mutex();
    }
}

std::shared_ptr<tIpcClientIpStackMgr> tDaemonConnection::Current() {
    std::lock_guard<std::mutex> lock(m_creation);
    // A child of a fork makes its own: the inherited one is its parent's.
    if (m_client == nullptr || !m_client->IsOpen() || m_client->IsInherited()) m_client = std::make_shared<tIpcClientIpStackMgr>();
    return m_client;
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
