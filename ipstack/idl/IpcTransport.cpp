#include "ipstack/idl/IpcTransport.h"

#include <cerrno>
#include <chrono>
#include <ctime>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

#include "ipstack/shared/InternalError.h"
#include "ipstack/shared/IpStackLocation.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

using apache::thrift::TApplicationException;
using apache::thrift::TConfiguration;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TBinaryProtocolFactory;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TMultiplexedProtocol;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolFactory;
using apache::thrift::transport::TFramedTransport;
using apache::thrift::transport::TServerSocket;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;
using apache::thrift::transport::TTransportFactory;

namespace {

// Frames over the configured limit instead of the library's 16 MB default.
class tIpcFramedTransportFactory : public TTransportFactory {
public:
    std::shared_ptr<TTransport> getTransport(std::shared_ptr<TTransport> transport) override {
        return std::make_shared<TFramedTransport>(std::move(transport), MakeIpcConfiguration());
    }
};

// Sleeps `milliseconds`; a signal does not cut the pause short.
void PauseMilliseconds(int milliseconds) {
    timespec remaining{0, static_cast<long>(milliseconds) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void CloseQuietly(TTransport& transport) {
    try {
        transport.close();
    } catch (const apache::thrift::TException&) {
        // Nothing was sent; the socket is gone either way.
    }
}

}  // namespace

std::shared_ptr<TConfiguration> MakeIpcConfiguration() {
    return std::make_shared<TConfiguration>(static_cast<int>(kMaxFrameSize), static_cast<int>(kMaxFrameSize),
                                            kMaxNestingDepth);
}

tIpcClientTransport MakeIpcClientTransport(const std::string& endpointName) {
    tIpcClientTransport stack;
    const std::shared_ptr<TConfiguration> configuration = MakeIpcConfiguration();
    stack.socket = std::make_shared<TSocket>(AbstractSocketPath(endpointName), configuration);
    stack.transport = std::make_shared<TFramedTransport>(stack.socket, configuration);
    auto binary = std::make_shared<TBinaryProtocol>(stack.transport);
    binary->setStrict(false, true);
    stack.protocol = std::make_shared<tIpcReplyCheckProtocol>(std::move(binary));
    return stack;
}

std::shared_ptr<TProtocol> MakeServiceProtocol(const std::shared_ptr<TProtocol>& protocol,
                                               const std::string& serviceName) {
    return std::make_shared<TMultiplexedProtocol>(protocol, serviceName);
}

std::shared_ptr<TServerSocket> MakeIpcServerSocket(const std::string& endpointName) {
    return std::make_shared<TServerSocket>(AbstractSocketPath(endpointName));
}

std::shared_ptr<TTransportFactory> MakeIpcTransportFactory() {
    return std::make_shared<tIpcFramedTransportFactory>();
}

std::shared_ptr<TProtocolFactory> MakeIpcProtocolFactory() {
    return std::make_shared<TBinaryProtocolFactory>(0, 0, false, true);
}

void OpenWithRetry(TTransport& transport, bool retry, const std::function<void()>& attach, int windowMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(windowMs);
    TTransportException last;
    for (;;) {
        bool opened = false;
        try {
            transport.open();
            opened = true;
            if (attach) attach();
            return;
        } catch (const TTransportException& e) {
            const bool tryAgain = retry && e.getType() == TTransportException::NOT_OPEN;
            // A socket whose connect failed still counts as open, and the
            // next open would not connect again: close it before a retry.
            if (tryAgain || !opened) CloseQuietly(transport);
            if (!tryAgain) throw;
            last = e;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        PauseMilliseconds(kOpenRetryPauseMs);
    }
    if (transport.isOpen()) return;
    ThrowWithInternalError(kelvrnipstackErrIpcBroken, KELVRNIPSTACK_LOCATION(kelvrnipstackErrIpcBroken),
                           static_cast<int>(last.getType()), last.what(), "thrift");
}

tIpcReplyCheckProtocol::tIpcReplyCheckProtocol(std::shared_ptr<TProtocol> protocol)
    : TProtocolDecorator(std::move(protocol)) {}

uint32_t tIpcReplyCheckProtocol::writeMessageBegin_virt(const std::string& name, TMessageType messageType,
                                                        int32_t seqid) {
    // A multiplexed call is named "service:method"; its reply bears the method.
    const size_t separator = name.rfind(':');
    m_expectedReply = separator == std::string::npos ? name : name.substr(separator + 1);
    return TProtocolDecorator::writeMessageBegin_virt(name, messageType, seqid);
}

uint32_t tIpcReplyCheckProtocol::readMessageBegin_virt(std::string& name, TMessageType& messageType,
                                                       int32_t& seqid) {
    const uint32_t bytes = TProtocolDecorator::readMessageBegin_virt(name, messageType, seqid);
    if (messageType == apache::thrift::protocol::T_EXCEPTION) return bytes;
    const bool isReply = messageType == apache::thrift::protocol::T_REPLY;
    if (isReply && name == m_expectedReply) return bytes;
    skip(apache::thrift::protocol::T_STRUCT);
    readMessageEnd();
    getTransport()->readEnd();
    if (!isReply) {
        throw TApplicationException(TApplicationException::INVALID_MESSAGE_TYPE,
                                    m_expectedReply + " failed: message of type " +
                                        std::to_string(static_cast<int>(messageType)) + " instead of a reply");
    }
    throw TApplicationException(TApplicationException::WRONG_METHOD_NAME,
                                m_expectedReply + " failed: reply named '" + name + "'");
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
