#include "ipstack/service/tIpcServerIpStackMgr.h"

#include <pthread.h>
#include <sched.h>

#include <thrift/TOutput.h>
#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TThreadedServer.h>

#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcTransport.h"
#include "ipstack/service/EnumerateIpStackPipes.h"
#include "ipstack/service/IpStackMgrHandler.h"
#include "ipstack/stack/tIpStackList.h"
#include "ipstack/stack/tVornStackClient.h"

namespace nKELVRNIPSTACKS_23_8 {

namespace {

namespace lib = nKELVRNIPSTACK_LIB_23_8;

constexpr uint16_t kHighestInstanceId = 65535;

// Connection threads run round-robin at Thrift's "normal" priority; a
// process that may not use the policy keeps the default.
void UseConnectionThreadScheduling() {
    const int lowest = ::sched_get_priority_min(SCHED_RR);
    const int highest = ::sched_get_priority_max(SCHED_RR);
    if (lowest < 0 || highest < 0) return;
    sched_param param{};
    param.sched_priority = lowest + (highest - lowest) * 3 / 7;
    ::pthread_setschedparam(::pthread_self(), SCHED_RR, &param);
}

class tServerEvents : public apache::thrift::server::TServerEventHandler {
public:
    tServerEvents(std::atomic<bool>& stopRequested, apache::thrift::server::TThreadedServer* server)
        : m_stopRequested(stopRequested), m_server(server) {}

    // The socket listens now: a stop that came earlier is applied again.
    void preServe() override {
        if (m_stopRequested.load()) m_server->stop();
    }

    void* createContext(std::shared_ptr<apache::thrift::protocol::TProtocol>,
                        std::shared_ptr<apache::thrift::protocol::TProtocol>) override {
        UseConnectionThreadScheduling();
        return nullptr;
    }

private:
    std::atomic<bool>& m_stopRequested;
    apache::thrift::server::TThreadedServer* m_server;  // owns this handler
};

}  // namespace

tIpcServerIpStackMgr::tIpcServerIpStackMgr() {
    // Thrift's diagnostics go nowhere.
    apache::thrift::GlobalOutput.setOutputFunction([](const char*) {});
    // The daemon's stacks are product stacks served by their own processes.
    lib::tVornStackClient::RegisterWith(lib::tIpStackList::getInstance());

    auto threadFactory = std::make_shared<apache::thrift::concurrency::ThreadFactory>(false);
    auto protocolFactory = std::make_shared<apache::thrift::protocol::TBinaryProtocolFactory>(
        lib::kUntrustedStringLimit, lib::kUntrustedContainerLimit, false, true);
    auto handlerFactory = std::make_shared<IpStackMgrCloneFactory>(this);
    auto processorFactory = std::make_shared<thrift::IpStackMgrProcessorFactory>(handlerFactory);
    m_server = std::make_shared<apache::thrift::server::TThreadedServer>(
        processorFactory, lib::MakeIpcServerSocket(lib::kIpStackMgrEndpoint), lib::MakeIpcTransportFactory(),
        protocolFactory, threadFactory);
    m_server->setServerEventHandler(std::make_shared<tServerEvents>(m_stopRequested, m_server.get()));

    m_freeIds.reserve(kHighestInstanceId);
    for (uint32_t id = kHighestInstanceId; id >= 1; --id) m_freeIds.push_back(static_cast<uint16_t>(id));
}

tIpcServerIpStackMgr::~tIpcServerIpStackMgr() {
    // Greatest name first; each instance closes its stack and swallows failures.
    while (!m_defaultStacks.empty()) m_defaultStacks.erase(std::prev(m_defaultStacks.end()));
}

void tIpcServerIpStackMgr::Serve() { m_server->serve(); }

void tIpcServerIpStackMgr::Stop() {
    m_stopRequested = true;
    m_server->stop();
}

void tIpcServerIpStackMgr::GetAllStacksNames(std::vector<std::string>& names) { names = EnumerateIpStackPipes(); }

}  // namespace nKELVRNIPSTACKS_23_8
