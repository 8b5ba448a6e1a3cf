/*
 * Gives each connection a processor of its own: the peer's credentials are read from the socket, a
 * handler is built with them, and the handler is registered as the control service. A standard
 * exception on the way is contained here and costs only that connection.
 */
#include "ipstack/ipc/MultiplexedProcessorFactory.h"

#include <thrift/processor/TMultiplexedProcessor.h>
#include <thrift/transport/TSocket.h>

#include "ipstack/idl/IpcControl.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/ipc/tGuardedServerSocket.h"
#include "ipstack/ipc/tIpcHandler.h"

namespace nKELVRNIPSTACK_23_8 {

std::shared_ptr<apache::thrift::TProcessor> MultiplexedProcessorFactory::getProcessor(
    const apache::thrift::TConnectionInfo& connectionInfo) {
    tPeerCredentials peer;
    int descriptor = -1;
    // A transport that is not a TSocket leaves the peer unknown and the descriptor at -1, and an
    // unknown peer does not count as privileged.
    if (auto socket = std::dynamic_pointer_cast<apache::thrift::transport::TSocket>(connectionInfo.transport)) {
        descriptor = socket->getSocketFD();
        peer = ReadPeerCredentials(descriptor);
    }
    auto processor = std::make_shared<apache::thrift::TMultiplexedProcessor>();
    try {
        auto handler = std::make_shared<tIpcHandler>(*m_server, *processor, peer, descriptor,
                                                     AttachedMarkOf(connectionInfo.transport));
        processor->registerProcessor(nKELVRNIPSTACK_LIB_23_8::kIpcControlServiceName,
                                     std::make_shared<thrift::IpcControlProcessor>(std::move(handler)));
        return processor;
    } catch (const std::exception&) {
        // This connection only: its end reads nothing and leaves.
        if (connectionInfo.transport) connectionInfo.transport->close();
        return std::make_shared<apache::thrift::TMultiplexedProcessor>();
    }
}

}  // namespace nKELVRNIPSTACK_23_8
