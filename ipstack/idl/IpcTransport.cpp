/*
 * Builds the layers that carry IPC calls over a Unix socket: the socket, a read-ahead block,
 * Thrift's framing, the binary protocol and, on the client, a check that a reply fits its call.
 * MakeIpcClientTransport stacks them unopened, OpenWithRetry connects, and MakeServiceProtocol
 * adds a service name on top. Servers get matching layers from the socket makers and the two
 * factories. The reply check remembers one method name from writing a call to reading its answer,
 * so a reply has to be read before the next call is written on that connection.
 */
#include "ipstack/idl/IpcTransport.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>
#include <thrift/transport/TVirtualTransport.h>

#include "ipstack/idl/IpcAcceptHandOff.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/ThriftOutput.h"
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
using apache::thrift::transport::TVirtualTransport;

namespace {

// Reads the socket in blocks, so that a small frame's length and body come
// with one receive instead of two; a read of a block or more goes straight
// to the socket. Writes pass through.
class tReadAheadTransport : public TVirtualTransport<tReadAheadTransport> {
public:
    static constexpr uint32_t kBlock = 16 * 1024;

    // The base class is initialised before m_inner, so `inner` still holds the transport when its
    // configuration is read, although it is moved from afterwards.
    explicit tReadAheadTransport(std::shared_ptr<TTransport> inner)
        : TVirtualTransport(inner->getConfiguration()), m_inner(std::move(inner)), m_block(kBlock) {}

    bool isOpen() const override { return m_inner->isOpen(); }
    bool peek() override {
        // The marker covers the whole call, so lines Thrift writes on this thread meanwhile count
        // as the library's own. The other forwarding methods use it the same way.
        const tOwnThriftLines own;
        // Bytes in the block have already left the socket, so asking the inner transport alone
        // would miss them.
        return m_begin < m_end || m_inner->peek();
    }
    void open() override {
        const tOwnThriftLines own;
        m_inner->open();
    }
    void close() override {
        const tOwnThriftLines own;
        m_inner->close();
    }
    void flush() override {
        const tOwnThriftLines own;
        m_inner->flush();
    }
    const std::string getOrigin() const override { return m_inner->getOrigin(); }

    uint32_t read(uint8_t* buffer, uint32_t length) {
        const tOwnThriftLines own;
        // The socket is read only when the block is used up. For a frame with a 100-byte body, the
        // 4-byte length read can fetch all 104 bytes; m_begin is then 4, and the body is copied
        // from the block without another receive.
        if (m_begin == m_end) {
            if (length >= kBlock) return m_inner->read(buffer, length);
            // The block is replaced only once a read returned: one that
            // timed out may be tried again and must not see the old block.
            const uint32_t got = m_inner->read(m_block.data(), kBlock);
            m_begin = 0;
            m_end = got;
        }
        // May return less than asked for, since a partly used block is not topped up; the caller
        // has to read on for the rest. When the socket delivered nothing, both positions are 0 and
        // the result is 0, which signals the end of input.
        const uint32_t count = std::min(length, m_end - m_begin);
        std::memcpy(buffer, m_block.data() + m_begin, count);
        m_begin += count;
        return count;
    }
    void write(const uint8_t* buffer, uint32_t length) {
        const tOwnThriftLines own;
        m_inner->write(buffer, length);
    }

private:
    std::shared_ptr<TTransport> m_inner;
    std::vector<uint8_t> m_block;
    uint32_t m_begin = 0;
    uint32_t m_end = 0;
};

// Frames over the configured limit instead of the library's 16 MB default,
// read ahead from the socket.
class tIpcFramedTransportFactory : public TTransportFactory {
public:
    std::shared_ptr<TTransport> getTransport(std::shared_ptr<TTransport> transport) override {
        return std::make_shared<TFramedTransport>(std::make_shared<tReadAheadTransport>(std::move(transport)),
                                                  MakeIpcConfiguration());
    }
};

// Keeps a failing close from replacing the open error that OpenWithRetry is handling.
void CloseQuietly(TTransport& transport) {
    try {
        transport.close();
    } catch (const apache::thrift::TException&) {
        // Nothing was sent; the socket is gone either way.
    }
}

}  // namespace

std::shared_ptr<TConfiguration> MakeIpcConfiguration() {
    // The first argument bounds a message and the second a frame. With equal values, a frame that
    // passes the framing limit is not refused for its size as a message.
    return std::make_shared<TConfiguration>(static_cast<int>(kMaxFrameSize), static_cast<int>(kMaxFrameSize),
                                            kMaxNestingDepth);
}

tIpcClientTransport MakeIpcClientTransport(const std::string& endpointName) {
    // Repeated for every connection, because the program may have installed another output
    // function since the last one.
    RouteThriftOutput();
    tIpcClientTransport stack;
    const std::shared_ptr<TConfiguration> configuration = MakeIpcConfiguration();
    stack.socket = std::make_shared<tCheckedSocket>(AbstractSocketPath(endpointName), configuration, endpointName);
    // Shares the socket with the transport below, so the wait for a reply concerns the same
    // connection the reply is read from.
    stack.replyWait = std::make_shared<tReplyWait>(stack.socket);
    stack.transport =
        std::make_shared<TFramedTransport>(std::make_shared<tReadAheadTransport>(stack.socket), configuration);
    auto binary = std::make_shared<TBinaryProtocol>(stack.transport);
    // The first flag concerns reading, the second writing: messages without a version header are
    // accepted, while those sent carry one. MakeIpcProtocolFactory sets the same for servers.
    binary->setStrict(false, true);
    stack.protocol = std::make_shared<tIpcReplyCheckProtocol>(std::move(binary), stack.replyWait);
    return stack;
}

std::shared_ptr<TProtocol> MakeServiceProtocol(const std::shared_ptr<TProtocol>& protocol,
                                               const std::string& serviceName) {
    // Wraps outside the reply check, which therefore sees the call's name with the service already
    // in front of it. Services on one connection share that check and its state.
    return std::make_shared<TMultiplexedProtocol>(protocol, serviceName);
}

void MakeCloseOnExec(TServerSocket& socket) {
    const auto closeOnExec = [](THRIFT_SOCKET descriptor) {
        const int flags = ::fcntl(descriptor, F_GETFD);
        // Adds the flag to those already set instead of overwriting them; if they cannot be read,
        // the descriptor stays unchanged.
        if (flags != -1) ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
    };
    // Thrift runs this callback when the socket starts to listen, so it has to be registered
    // before then.
    socket.setListenCallback(closeOnExec);
    socket.setAcceptCallback(closeOnExec);
}

std::shared_ptr<TServerSocket> MakeIpcServerSocket(const std::string& endpointName) {
    auto socket = std::make_shared<TServerSocket>(AbstractSocketPath(endpointName));
    MakeCloseOnExec(*socket);
    return socket;
}

std::shared_ptr<TServerSocket> MakeServedIpcServerSocket(const std::string& endpointName) {
    return std::make_shared<tHandOffServerSocket>(AbstractSocketPath(endpointName));
}

std::shared_ptr<TTransport> MakeReadAheadTransport(std::shared_ptr<TTransport> socket) {
    return std::make_shared<tReadAheadTransport>(std::move(socket));
}

std::shared_ptr<TTransportFactory> MakeIpcTransportFactory() {
    return std::make_shared<tIpcFramedTransportFactory>();
}

std::shared_ptr<TProtocolFactory> MakeIpcProtocolFactory() {
    // The two zeros set no separate limit for strings and containers.
    return std::make_shared<TBinaryProtocolFactory>(0, 0, false, true);
}

void OpenWithRetry(TTransport& transport, bool retry, const std::function<void()>& attach, int windowMs) {
    // The steady clock keeps the window's length independent of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(windowMs);
    TTransportException last;
    for (;;) {
        // Tells a failed open from a failed attach. An attach error that is not retried leaves the
        // transport open for the caller, whereas a failed open is closed before the error leaves.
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
        // Checked after an attempt, so even a window of 0 ms gives one try. Because the check
        // comes before the pause, the last attempt may start slightly after the deadline.
        if (std::chrono::steady_clock::now() >= deadline) break;
        PauseMilliseconds(kOpenRetryPauseMs);
    }
    if (transport.isOpen()) return;
    // Reports the latest not-open error, as each retry overwrites `last`.
    ThrowWithInternalError(kelvrnipstackErrIpcBroken, KELVRNIPSTACK_LOCATION(kelvrnipstackErrIpcBroken),
                           static_cast<int>(last.getType()), last.what(), "thrift");
}

tIpcReplyCheckProtocol::tIpcReplyCheckProtocol(std::shared_ptr<TProtocol> protocol,
                                               std::shared_ptr<tReplyWait> replyWait)
    : TProtocolDecorator(std::move(protocol)), m_replyWait(std::move(replyWait)) {}

uint32_t tIpcReplyCheckProtocol::writeMessageBegin_virt(const std::string& name, TMessageType messageType,
                                                        int32_t seqid) {
    // A multiplexed call is named "service:method"; its reply bears the method.
    const size_t separator = name.rfind(':');
    // For "ip:method" the expected reply is "method"; a name without a colon is expected back
    // unchanged.
    m_expectedReply = separator == std::string::npos ? name : name.substr(separator + 1);
    m_replyAwaited = false;
    return TProtocolDecorator::writeMessageBegin_virt(name, messageType, seqid);
}

uint32_t tIpcReplyCheckProtocol::readMessageBegin_virt(std::string& name, TMessageType& messageType,
                                                       int32_t& seqid) {
    // Set before the wait, so a reply that times out or breaks off still counts as awaited: the
    // call may have reached the peer by then. The next writeMessageBegin_virt clears it.
    m_replyAwaited = true;
    uint32_t bytes = 0;
    const auto read = [&] { bytes = TProtocolDecorator::readMessageBegin_virt(name, messageType, seqid); };
    if (m_replyWait) {
        m_replyWait->ReadReply(read);
    } else {
        read();
    }
    // An exception message passes without a name check, since the generated client reads it and
    // throws it itself.
    if (messageType == apache::thrift::protocol::T_EXCEPTION) return bytes;
    const bool isReply = messageType == apache::thrift::protocol::T_REPLY;
    if (isReply && name == m_expectedReply) return bytes;
    // The unwanted message is consumed to the end of its frame before throwing, in the order body,
    // message end, transport end. Otherwise its remaining bytes would be taken for the start of
    // the next reply.
    skip(apache::thrift::protocol::T_STRUCT);
    readMessageEnd();
    getTransport()->readEnd();
    // The type is judged before the name, so a message wrong in both is reported for its type.
    if (!isReply) {
        throw TApplicationException(TApplicationException::INVALID_MESSAGE_TYPE,
                                    m_expectedReply + " failed: message of type " +
                                        std::to_string(static_cast<int>(messageType)) + " instead of a reply");
    }
    throw TApplicationException(TApplicationException::WRONG_METHOD_NAME,
                                m_expectedReply + " failed: reply named '" + name + "'");
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
