#pragma once
// Builds every accepted connection's objects: its multiplexed processor
// with "ipccontrol" over a new tIpcHandler, which adds "ip" and "someip".
#include <memory>

#include <thrift/TProcessor.h>

namespace nKELVRNIPSTACK_23_8 {

class tIpcServer;

class MultiplexedProcessorFactory : public apache::thrift::TProcessorFactory {
public:
    explicit MultiplexedProcessorFactory(tIpcServer* server) : m_server(server) {}

    // Runs on the connection's thread (OnConnectionThread); reads the peer's
    // credentials from the accepted socket. A connection whose objects cannot be made (no
    // shared memory, no descriptor) is closed and gets a processor without
    // services; the server accepts on.
    std::shared_ptr<apache::thrift::TProcessor> getProcessor(
        const apache::thrift::TConnectionInfo& connectionInfo) override;

private:
    tIpcServer* m_server;  // not owned
};

}  // namespace nKELVRNIPSTACK_23_8
