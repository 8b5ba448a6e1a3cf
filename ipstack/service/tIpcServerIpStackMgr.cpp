/*
 * Builds the daemon's Thrift server, runs and stops it, and closes the default stacks at the end.
 * The constructor wires the server to a handler factory that gets a pointer to this object, so the
 * object must outlive serving, and fills the pool of free instance identifiers. Serve then keeps
 * the calling thread busy until Stop, which goes through m_serveStop, the object the server's
 * event handler shares.
 */
#include "ipstack/service/tIpcServerIpStackMgr.h"

#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TThreadedServer.h>

#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcTransport.h"
#include "ipstack/idl/ThriftOutput.h"
#include "ipstack/ipc/ServerEvents.h"
#include "ipstack/ipc/tConnectionThreadProcessors.h"
#include "ipstack/ipc/tGuardedServerSocket.h"
#include "ipstack/service/EnumerateIpStackPipes.h"
#include "ipstack/service/IpStackMgrHandler.h"
#include "ipstack/stack/tIpStackList.h"
#include "ipstack/stack/tVornStackClient.h"

namespace nKELVRNIPSTACKS_23_8 {

namespace {

namespace lib = nKELVRNIPSTACK_LIB_23_8;

constexpr uint16_t kHighestInstanceId = 65535;
// The service's requests carry an interface name at most: no legal one
// comes near this.
constexpr uint32_t kMaxRequestFrame = 64 * 1024;

}  // namespace

tIpcServerIpStackMgr::tIpcServerIpStackMgr() {
    nKELVRNIPSTACK_LIB_23_8::DropThriftOutput();
    // The daemon's stacks are product stacks served by their own processes.
    lib::tVornStackClient::RegisterWith(lib::tIpStackList::getInstance());

    auto threadFactory = std::make_shared<apache::thrift::concurrency::ThreadFactory>(false);
    // The limits bound the strings and containers a message may announce; the two flags accept
    // messages without a version header but write one in replies.
    auto protocolFactory = std::make_shared<apache::thrift::protocol::TBinaryProtocolFactory>(
        lib::kUntrustedStringLimit, lib::kUntrustedContainerLimit, false, true);
    auto handlerFactory = std::make_shared<IpStackMgrCloneFactory>(this);
    auto processorFactory = std::make_shared<thrift::IpStackMgrProcessorFactory>(handlerFactory);
    const nKELVRNIPSTACK_23_8::tGuardedServerTransports transports =
        nKELVRNIPSTACK_23_8::MakeGuardedServerTransports(lib::kIpStackMgrEndpoint, kMaxRequestFrame);
    m_server = std::make_shared<apache::thrift::server::TThreadedServer>(
        nKELVRNIPSTACK_23_8::OnConnectionThread(processorFactory), transports.socket, transports.transportFactory, protocolFactory, threadFactory);
    // The handler gets a plain pointer to the server: the server owns the handler, so a shared
    // pointer back would form a cycle and neither would ever be freed.
    m_server->setServerEventHandler(std::make_shared<nKELVRNIPSTACK_23_8::tServerEvents>(m_serveStop, m_server.get()));

    m_freeIds.reserve(kHighestInstanceId);
    // Pushed from 65535 down to 1, so the vector ends with the lowest identifier and 0 never
    // enters the pool.
    for (uint32_t id = kHighestInstanceId; id >= 1; --id) m_freeIds.push_back(static_cast<uint16_t>(id));
}

tIpcServerIpStackMgr::~tIpcServerIpStackMgr() {
    // Greatest name first; each instance closes its stack and swallows failures.
    while (!m_defaultStacks.empty()) m_defaultStacks.erase(std::prev(m_defaultStacks.end()));
}

void tIpcServerIpStackMgr::Serve() { m_server->serve(); }

void tIpcServerIpStackMgr::Stop() {
    m_serveStop.Request(*m_server);
}

void tIpcServerIpStackMgr::GetAllStacksNames(std::vector<std::string>& names, const tPeerCredentials& peer) {
    names = EnumerateIpStackPipes(peer.known ? peer.uid : 0);
}

}  // namespace nKELVRNIPSTACKS_23_8
