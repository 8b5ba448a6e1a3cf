#pragma once
// Servers of the IPC tests: a threaded Thrift server on an abstract
// endpoint, as the stack process and the daemon serve, and a scripted
// server that answers each request frame with the bytes a test gives.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <thrift/TProcessor.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TServerSocket.h>

#include "ipstack/idl/IpStack.h"
#include "ipstack/idl/IpcControl.h"
#include "ipstack/idl/IpcTransport.h"
#include "ipstack/idl/SomeIP.h"

namespace ipctest {

// An endpoint name of this process that no other test uses.
std::string UniqueEndpointName(const std::string& tag);

// The stack process's three services on one multiplexed processor.
std::shared_ptr<apache::thrift::TProcessor> MakeStackProcessProcessor(std::shared_ptr<thrift::IpcControlIf> control,
                                                                      std::shared_ptr<thrift::IpStackIf> ip,
                                                                      std::shared_ptr<thrift::SomeIPIf> someIp);

// A threaded server that serves from construction (it listens when the
// constructor returns) until destruction.
class tThreadedTestServer {
public:
    tThreadedTestServer(const std::string& endpoint, std::shared_ptr<apache::thrift::TProcessor> processor);
    ~tThreadedTestServer();

    // The listening socket's descriptor.
    int ListeningDescriptor() const;

private:
    std::shared_ptr<apache::thrift::transport::TServerSocket> m_socket;
    std::unique_ptr<apache::thrift::server::TThreadedServer> m_server;
    std::thread m_thread;
};

// One frame's payload as its bytes.
using tFrame = std::string;

// Accepts one connection and answers every request frame with the frame
// the script returns for it (an empty answer closes the connection).
class tScriptedServer {
public:
    using tScript = std::function<tFrame(const tFrame& request)>;
    tScriptedServer(const std::string& endpoint, tScript script);
    ~tScriptedServer();

    // Request frames received so far.
    std::vector<tFrame> Requests();

private:
    void Serve();

    std::shared_ptr<apache::thrift::transport::TServerSocket> m_socket;
    tScript m_script;
    std::mutex m_mutex;
    std::vector<tFrame> m_requests;
    std::thread m_thread;
};

// A message of the binary protocol (strict header) built by `body`, which
// writes the structure after the header.
tFrame BuildMessage(const std::string& name, apache::thrift::protocol::TMessageType type, int32_t seqid,
                    const std::function<void(apache::thrift::protocol::TProtocol&)>& body);
// A reply to `name` whose result structure `body` writes.
tFrame BuildReply(const std::string& name, const std::function<void(apache::thrift::protocol::TProtocol&)>& body);

// Reads the message header of a request frame: name, type and sequence id.
void ReadRequestHeader(const tFrame& frame, std::string& name, apache::thrift::protocol::TMessageType& type,
                       int32_t& seqid);

}  // namespace ipctest
