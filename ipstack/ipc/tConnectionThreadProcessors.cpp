/*
 * Puts off making a connection's processor until its first request. The wrapping factory returns a
 * placeholder at once, without calling the real factory. The placeholder's first process call
 * waits for the hand-off, builds the real processor and forwards to it, as later calls do
 * directly.
 */
#include "ipstack/ipc/tConnectionThreadProcessors.h"

#include <thrift/protocol/TProtocol.h>

#include "ipstack/idl/IpcAcceptHandOff.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

using apache::thrift::TConnectionInfo;
using apache::thrift::TProcessor;
using apache::thrift::TProcessorFactory;
using apache::thrift::protocol::TProtocol;

// Stands for the connection's processor until its first request: only its
// connection's thread calls it.
class tDeferredProcessor : public TProcessor {
public:
    tDeferredProcessor(std::shared_ptr<TProcessorFactory> factory, const TConnectionInfo& connection)
        : m_factory(std::move(factory)), m_connection(connection) {}

    bool process(std::shared_ptr<TProtocol> in, std::shared_ptr<TProtocol> out, void* connectionContext) override {
        // Needs no lock because one thread makes the calls. If the factory throws, the pointer
        // stays null and the factory and connection are kept, so another call would build again.
        if (!m_processor) {
            // A transport of another type gives null here, and its processor is built without a
            // wait.
            if (auto socket =
                    std::dynamic_pointer_cast<nKELVRNIPSTACK_LIB_23_8::tHandedOffSocket>(m_connection.transport)) {
                socket->AwaitHandOff();
            }
            m_processor = m_factory->getProcessor(m_connection);
            // The connection info holds shared pointers to the transport and protocols; clearing
            // it keeps the placeholder from prolonging their lives.
            m_connection = {};
            m_factory.reset();
        }
        return m_processor->process(std::move(in), std::move(out), connectionContext);
    }

private:
    std::shared_ptr<TProcessorFactory> m_factory;
    TConnectionInfo m_connection;
    std::shared_ptr<TProcessor> m_processor;
};

class tConnectionThreadFactory : public TProcessorFactory {
public:
    explicit tConnectionThreadFactory(std::shared_ptr<TProcessorFactory> factory) : m_factory(std::move(factory)) {}

    std::shared_ptr<TProcessor> getProcessor(const TConnectionInfo& connection) override {
        // Each connection needs its own placeholder, since it stores that connection's processor.
        return std::make_shared<tDeferredProcessor>(m_factory, connection);
    }

private:
    std::shared_ptr<TProcessorFactory> m_factory;
};

}  // namespace

std::shared_ptr<TProcessorFactory> OnConnectionThread(std::shared_ptr<TProcessorFactory> factory) {
    return std::make_shared<tConnectionThreadFactory>(std::move(factory));
}

}  // namespace nKELVRNIPSTACK_23_8
