#pragma once
// The transport stack of the IP-stack IPC: a Thrift socket on an abstract
// Unix address, the framed transport (frames up to 256 MiB) and the binary
// protocol (strict on write, lenient on read, nesting up to 64), with a
// multiplexed protocol per service on stack-process connections.
// Includes Thrift: for IPC code only.
#include <functional>
#include <memory>
#include <string>

#include <thrift/TConfiguration.h>
#include <thrift/protocol/TProtocol.h>
#include <thrift/protocol/TProtocolDecorator.h>
#include <thrift/server/TServer.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransport.h>

#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcServerGuard.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// Frame, message and nesting limits of every IPC transport.
std::shared_ptr<apache::thrift::TConfiguration> MakeIpcConfiguration();

// The client side of one connection. `protocol` serves as input and output
// protocol of the generated clients: of IpStackMgrClient directly, of the
// stack-process services through MakeServiceProtocol.
struct tIpcClientTransport {
    std::shared_ptr<apache::thrift::transport::TSocket> socket;
    std::shared_ptr<apache::thrift::transport::TTransport> transport;  // framed, read ahead from the socket
    std::shared_ptr<apache::thrift::protocol::TProtocol> protocol;
    std::shared_ptr<tReplyWait> replyWait;  // bounds the wait for each reply
};

// Builds (does not open) the transport stack to an endpoint. Opening it
// refuses a server that runs as neither root nor this process's user;
// connect, send and receive are bounded (IpcServerGuard.h). A name over 106
// bytes fails at open with a not-open transport error " Unix Domain socket
// path too long".
tIpcClientTransport MakeIpcClientTransport(const std::string& endpointName);

// The multiplexed protocol of one service ("ipccontrol", "ip", "someip")
// over a connection's protocol.
std::shared_ptr<apache::thrift::protocol::TProtocol> MakeServiceProtocol(
    const std::shared_ptr<apache::thrift::protocol::TProtocol>& protocol, const std::string& serviceName);

// Server side: a listening socket on the endpoint's abstract address, and
// the framed-transport and binary-protocol factories with the same limits.
std::shared_ptr<apache::thrift::transport::TServerSocket> MakeIpcServerSocket(const std::string& endpointName);
// Makes the listening socket and every socket it accepts close-on-exec.
void MakeCloseOnExec(apache::thrift::transport::TServerSocket& socket);
// The listening socket for a threaded Thrift server: each connection's
// thread takes it over from the serve loop (IpcAcceptHandOff.h).
std::shared_ptr<apache::thrift::transport::TServerSocket> MakeServedIpcServerSocket(const std::string& endpointName);
std::shared_ptr<apache::thrift::transport::TTransportFactory> MakeIpcTransportFactory();
// The socket side under a framed transport: reads the socket in blocks.
std::shared_ptr<apache::thrift::transport::TTransport> MakeReadAheadTransport(
    std::shared_ptr<apache::thrift::transport::TTransport> socket);
std::shared_ptr<apache::thrift::protocol::TProtocolFactory> MakeIpcProtocolFactory();

// Opens `transport` and runs `attach` (may be empty) after it. With `retry`
// a not-open transport error of either step is tried again every
// kOpenRetryPauseMs for kOpenRetryWindowMs; when the window passes without
// an open transport, throws kelerr::Exception -13028 with "internal_error"
// {"code": the last error's type, "string": its text, "api": "thrift"}.
// Every other error, and every error without `retry`, leaves at once.
// `windowMs` replaces the window in tests.
void OpenWithRetry(apache::thrift::transport::TTransport& transport, bool retry, const std::function<void()>& attach,
                   int windowMs = kOpenRetryWindowMs);

// Reads a reply only when it answers the call just written: a reply of
// another message type or another method name is skipped whole and fails
// with an application exception (invalid message type, wrong method name)
// instead of leaving the caller waiting for a result that never comes.
// With a `replyWait`, waits for each reply within its bound first.
class tIpcReplyCheckProtocol : public apache::thrift::protocol::TProtocolDecorator {
public:
    explicit tIpcReplyCheckProtocol(std::shared_ptr<apache::thrift::protocol::TProtocol> protocol,
                                    std::shared_ptr<tReplyWait> replyWait = nullptr);

    uint32_t writeMessageBegin_virt(const std::string& name, apache::thrift::protocol::TMessageType messageType,
                                    int32_t seqid) override;
    uint32_t readMessageBegin_virt(std::string& name, apache::thrift::protocol::TMessageType& messageType,
                                   int32_t& seqid) override;

    // Whether the last call was written whole and its reply awaited: false
    // while it is written, so a failure then left nothing the peer could
    // act on.
    bool IsReplyAwaited() const { return m_replyAwaited; }

private:
    std::shared_ptr<tReplyWait> m_replyWait;
    std::string m_expectedReply;  // bare method name of the last call
    bool m_replyAwaited = false;
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
