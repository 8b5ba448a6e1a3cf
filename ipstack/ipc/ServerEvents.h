#pragma once
// Server events of the threaded Thrift servers of the stack process and the
// daemon: a stop requested before the socket listened is applied once it
// listens (Thrift loses it otherwise), and every connection thread runs
// round-robin at Thrift's "normal" priority. Includes Thrift: for IPC code only.
#include <thrift/server/TServer.h>
#include <thrift/server/TThreadedServer.h>

#include "ipstack/ipc/ServeStop.h"

namespace nKELVRNIPSTACK_23_8 {

class tServerEvents : public apache::thrift::server::TServerEventHandler {
public:
    // `server` owns this handler; `stop` outlives it.
    tServerEvents(tServeStop& stop, apache::thrift::server::TThreadedServer* server) : m_stop(stop), m_server(server) {}

    void preServe() override;
    // Runs on the connection's thread before its first request.
    void* createContext(std::shared_ptr<apache::thrift::protocol::TProtocol>,
                        std::shared_ptr<apache::thrift::protocol::TProtocol>) override;

private:
    tServeStop& m_stop;
    apache::thrift::server::TThreadedServer* m_server;
};

}  // namespace nKELVRNIPSTACK_23_8
