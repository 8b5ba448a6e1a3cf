/*
 * Runs the server side of the IPC tests inside the test process, each server on a thread of its
 * own. The threaded server passes requests through a Thrift processor to handlers, while the
 * scripted one reads raw frames, records them and writes back whatever bytes its script returns.
 * Both constructors return only once the endpoint listens, so a client may connect at once. Both
 * destructors wake the thread and join it before the members it uses go away. The message helpers
 * build frames for scripts and decode the headers of recorded requests.
 */
#include "IpcTestServer.h"

#include <unistd.h>

#include <atomic>

#include <thrift/processor/TMultiplexedProcessor.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TServer.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

using apache::thrift::TProcessor;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::transport::TMemoryBuffer;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

namespace ipctest {

namespace {

// Tells the constructor that the server listens.
class tReadySignal : public apache::thrift::server::TServerEventHandler {
public:
    // Thrift's server calls this after its socket has begun to listen and before it accepts the
    // first client.
    void preServe() override {
        std::lock_guard<std::mutex> lock(mutex);
        ready = true;
        condition.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a signal that came before the wait began as well as a spurious
        // wakeup.
        condition.wait(lock, [this] { return ready; });
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool ready = false;
};

}  // namespace

std::string UniqueEndpointName(const std::string& tag) {
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart and the counter keeps calls within one
    // process apart: process 812 asking twice for "a" gets names with "812:0:a" and "812:1:a".
    return "kelvrnipstack-test:" + std::to_string(getpid()) + ":" + std::to_string(counter++) + ":" + tag;
}

std::shared_ptr<TProcessor> MakeStackProcessProcessor(std::shared_ptr<thrift::IpcControlIf> control,
                                                      std::shared_ptr<thrift::IpStackIf> ip,
                                                      std::shared_ptr<thrift::SomeIPIf> someIp) {
    // The multiplexed processor picks the service from the part of the message name before the
    // colon, so "ip:socket" reaches `ip` as "socket". The names registered must equal those the
    // clients put in front.
    auto processor = std::make_shared<apache::thrift::TMultiplexedProcessor>();
    processor->registerProcessor(nKELVRNIPSTACK_LIB_23_8::kIpcControlServiceName,
                                 std::make_shared<thrift::IpcControlProcessor>(std::move(control)));
    processor->registerProcessor(nKELVRNIPSTACK_LIB_23_8::kIpStackServiceName,
                                 std::make_shared<thrift::IpStackProcessor>(std::move(ip)));
    processor->registerProcessor(nKELVRNIPSTACK_LIB_23_8::kSomeIpServiceName,
                                 std::make_shared<thrift::SomeIPProcessor>(std::move(someIp)));
    return processor;
}

tThreadedTestServer::tThreadedTestServer(const std::string& endpoint, std::shared_ptr<TProcessor> processor)
    : m_socket(nKELVRNIPSTACK_LIB_23_8::MakeServedIpcServerSocket(endpoint)) {
    m_server = std::make_unique<apache::thrift::server::TThreadedServer>(
        std::move(processor), m_socket, nKELVRNIPSTACK_LIB_23_8::MakeIpcTransportFactory(),
        nKELVRNIPSTACK_LIB_23_8::MakeIpcProtocolFactory());
    auto ready = std::make_shared<tReadySignal>();
    m_server->setServerEventHandler(ready);
    // Started after the event handler is set; otherwise preServe could be missed and the wait
    // below would never end.
    m_thread = std::thread([this] { m_server->serve(); });
    ready->Wait();
}

tThreadedTestServer::~tThreadedTestServer() {
    // Makes serve() return, without which the join would block. The join has to finish before
    // m_server is destroyed, as the thread still runs inside it.
    m_server->stop();
    m_thread.join();
}

int tThreadedTestServer::ListeningDescriptor() const { return m_socket->getSocketFD(); }

tScriptedServer::tScriptedServer(const std::string& endpoint, tScript script)
    : m_socket(nKELVRNIPSTACK_LIB_23_8::MakeIpcServerSocket(endpoint)), m_script(std::move(script)) {
    // Listening starts on the constructing thread, so no ready signal is needed: a client that
    // connects before Serve reaches accept waits in the backlog.
    m_socket->listen();
    m_thread = std::thread([this] { Serve(); });
}

tScriptedServer::~tScriptedServer() {
    // interrupt ends a pending accept and interruptChildren a pending read on the accepted
    // connection. The thread may be in either, so both are needed before the join.
    m_socket->interrupt();
    m_socket->interruptChildren();
    m_thread.join();
    m_socket->close();
}

std::vector<tFrame> tScriptedServer::Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy made under the lock, since Serve may append at the same time.
    return m_requests;
}

void tScriptedServer::Serve() {
    std::shared_ptr<TTransport> client;
    try {
        client = m_socket->accept();
        for (;;) {
            uint8_t header[4];
            client->readAll(header, 4);
            // The length prefix is big-endian: bytes 00 00 01 02 give 1 * 256 + 2 = 258.
            const uint32_t size = (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) |
                                  (uint32_t{header[2]} << 8) | uint32_t{header[3]};
            tFrame request(size, '\0');
            if (size > 0) client->readAll(reinterpret_cast<uint8_t*>(request.data()), size);
            {
                // Recorded before the reply goes out, so a test whose call has returned finds its
                // request in Requests(). The lock is released before the script runs.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
            }
            const tFrame reply = m_script(request);
            if (reply.empty()) break;
            // Sent as it is: a script receives the payload without its length prefix but must
            // return its reply with one. That lets a test send a wrong prefix.
            client->write(reinterpret_cast<const uint8_t*>(reply.data()), static_cast<uint32_t>(reply.size()));
            client->flush();
        }
    } catch (const TTransportException&) {
        // The client went away or the server was interrupted.
    }
    // Still null when the accept itself was interrupted.
    if (client) client->close();
}

tFrame BuildMessage(const std::string& name, TMessageType type, int32_t seqid,
                    const std::function<void(TProtocol&)>& body) {
    auto buffer = std::make_shared<TMemoryBuffer>();
    TBinaryProtocol protocol(buffer);
    protocol.writeMessageBegin(name, type, seqid);
    body(protocol);
    protocol.writeMessageEnd();
    const std::string message = buffer->getBufferAsString();
    const uint32_t size = static_cast<uint32_t>(message.size());
    tFrame frame;
    // The prefix counts the message without itself, high byte first: a message of 258 bytes starts
    // with 00 00 01 02.
    frame.push_back(static_cast<char>(size >> 24));
    frame.push_back(static_cast<char>(size >> 16));
    frame.push_back(static_cast<char>(size >> 8));
    frame.push_back(static_cast<char>(size));
    return frame + message;
}

tFrame BuildReply(const std::string& name, const std::function<void(TProtocol&)>& body) {
    return BuildMessage(name, apache::thrift::protocol::T_REPLY, 0, body);
}

void ReadRequestHeader(const tFrame& frame, std::string& name, TMessageType& type, int32_t& seqid) {
    // The buffer only observes the frame's bytes and is only read from, so the const_cast changes
    // nothing; the frame has to outlive the buffer.
    auto buffer = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t*>(const_cast<char*>(frame.data())),
                                                  static_cast<uint32_t>(frame.size()));
    TBinaryProtocol protocol(buffer);
    protocol.readMessageBegin(name, type, seqid);
}

}  // namespace ipctest
