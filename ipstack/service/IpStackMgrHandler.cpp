/*
 * Connects the generated IPC service to the shared service object. For each connection the factory
 * reads the peer's credentials from the socket and builds a handler around them; the handler adds
 * them to every call it forwards, so permission checks rest on the connection and not on
 * arguments. Neither class owns m_server, which must outlive both.
 */
#include "ipstack/service/IpStackMgrHandler.h"

#include <exception>

#include <thrift/transport/TSocket.h>

#include "ipstack/idl/IpcStatus.h"
#include "ipstack/shared/IpStackLocation.h"

namespace nKELVRNIPSTACKS_23_8 {

namespace {

// Runs `call`; a standard exception leaves as the IpcException answering it.
template <class Call>
decltype(auto) Answer(Call&& call) {
    // The call runs inside the try, so its result or exception passes through here; anything not
    // derived from std::exception leaves unchanged.
    try {
        return call();
    } catch (const std::exception&) {
        throw nKELVRNIPSTACK_LIB_23_8::CurrentExceptionToIpcException(nKELVRNIPSTACK_LIB_23_8::kDaemonComponent);
    }
}

}  // namespace

int16_t IpStackMgrHandler::GetUnusedStackInstanceId(const int64_t processId) {
    // Identifiers above 32767 travel as negative i16 values.
    return Answer([&] { return static_cast<int16_t>(m_server->GetUnusedStackInstanceId(processId, m_peer)); });
}

void IpStackMgrHandler::ReleaseStackInstanceId(const int16_t instanceId) {
    // Undoes the narrowing of GetUnusedStackInstanceId: 40000 travels as -25536 and becomes 40000
    // again here.
    Answer([&] { m_server->ReleaseStackInstanceId(static_cast<uint16_t>(instanceId), m_peer); });
}

void IpStackMgrHandler::EnableDefaultStack(const std::string& interfaceName, const bool enable) {
    Answer([&] { m_server->EnableDefaultStack(interfaceName, enable, m_peer); });
}

void IpStackMgrHandler::GetAllStacksNames(std::vector<std::string>& _return) {
    Answer([&] { m_server->GetAllStacksNames(_return, m_peer); });
}

void IpStackMgrHandler::TestCreateStacks(const std::string& interfaceName, const int32_t numStacks) {
    Answer([&] { m_server->TestCreateStacks(interfaceName, numStacks, m_peer); });
}

thrift::IpStackMgrIf* IpStackMgrCloneFactory::getHandler(const apache::thrift::TConnectionInfo& connectionInfo) {
    // Keeps its default values when the transport is not a TSocket.
    tPeerCredentials peer;
    if (auto socket = std::dynamic_pointer_cast<apache::thrift::transport::TSocket>(connectionInfo.transport)) {
        peer = nKELVRNIPSTACK_23_8::ReadPeerCredentials(socket->getSocketFD());
    }
    return new IpStackMgrHandler(m_server, peer);
}

// Frees what getHandler allocated with new; each handler must come back here exactly once.
void IpStackMgrCloneFactory::releaseHandler(thrift::IpStackMgrIf* handler) { delete handler; }

}  // namespace nKELVRNIPSTACKS_23_8
