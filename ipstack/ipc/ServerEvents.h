#pragma once
// Server events of the threaded Thrift servers of the stack process and the
// daemon: a stop requested before the socket listened is applied once it
// listens (Thrift loses it otherwise), and every connection thread runs
// round-robin at Thrift's "normal" priority. Includes Thrift: for IPC code only.
#include <atomic>

#include <thrift/server/TServer.h>
#include <thrift/server/TThreadedServer.h>

namespace nKELVRNIPSTACK_23_8 {

class tServerEvents : public apache::thrift::server::TServerEventHandler {
public:
    // `server` owns this handler; `stopRequested` outlives it.
    tServerEvents(std::atomic<bool>& stopRequested, apache::thrift::server::TThreadedServer* server)
        : m_stopRequested(stopRequested), m_server(server) {}

    void preServe() override;
    // Runs on the connection's thread before its first request.
    void* createContext(std::shared_ptr<apache::thrift::protocol::TProtocol>,
                        std::shared_ptr<apache::thrift::protocol::TProtocol>) override;

private:
    std::atomic<bool>& m_stopRequested;
    apache::thrift::server::TThreadedServer* m_server;
};

}  // namespace nKELVRNIPSTACK_23_8
