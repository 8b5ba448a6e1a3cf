#include "ipstack/service/tIpcServerIpStackMgr.h"

#include <thrift/TOutput.h>
#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TThreadedServer.h>

#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcTransport.h"
#include "ipstack/ipc/ServerEvents.h"
#include "ipstack/service/EnumerateIpStackPipes.h"
#include "ipstack/service/IpStackMgrHandler.h"
#include "ipstack/stack/tIpStackList.h"
#include "ipstack/stack/tVornStackClient.h"

namespace nKELVRNIPSTACKS_23_8 {

namespace {

namespace lib = nKELVRNIPSTACK_LIB_23_8;

constexpr uint16_t kHighestInstanceId = 65535;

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
    m_server->setServerEventHandler(std::make_shared<nKELVRNIPSTACK_23_8::tServerEvents>(m_stopRequested, m_server.get()));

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
