#pragma once
// The stack process's IPC server under test: served on a thread of the test
// in the test's network namespace, with a stack that records what reaches
// it, and connections through the generated clients.
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipstack/idl/IpStack.h"
#include "ipstack/idl/IpcControl.h"
#include "ipstack/idl/IpcTransport.h"
#include "ipstack/idl/SomeIP.h"
#include "ipstack/ipc/tIpcServer.h"

namespace ipcservertest {

using namespace nKELVRNIPSTACK_23_8;

class tRecordingIpStack;

// A server serving on its own thread from construction on (it accepts
// connections when the constructor returns) until Stop or destruction.
class tServedServer {
public:
    // `ipHandlers` (may be empty) makes the "ip" handler of each connection;
    // `stack`, when given, is brought up in place of the recording stack.
    explicit tServedServer(const std::string& tag, tIpcServer::tIpStackHandlerFactory ipHandlers = {},
                           std::shared_ptr<iIpStack> stack = nullptr);
    ~tServedServer();

    tIpcServer& Server() { return *m_server; }
    const std::string& Name() const { return m_name; }
    // What reached the recording stack: closed sockets in order, and the
    // number of initialisations.
    std::vector<int> ClosedSockets();
    int Initializations();
    // Whether anything but the server holds the stack.
    long StackReferences();
    // Calls of the stop callback and the threads they ran on.
    int StopCalls();
    std::thread::id StopThread();
    // Waits up to `timeoutMs` for Serve to return.
    bool WaitServed(int timeoutMs);
    // Brings the recording stack up.
    void Initialize();

private:
    std::string m_name;
    std::shared_ptr<tRecordingIpStack> m_stack;
    std::unique_ptr<tIpcServer> m_server;
    // The stop callback runs on a thread of its own that may outlive the
    // server: it records into this shared record.
    struct tStops {
        std::mutex mutex;
        int calls = 0;
        std::thread::id thread;
    };
    std::shared_ptr<tStops> m_stops = std::make_shared<tStops>();
    std::future<void> m_served;
};

// One client connection with the three services' generated clients.
struct tClientConnection {
    explicit tClientConnection(const std::string& name);
    ~tClientConnection();
    void Close();

    nKELVRNIPSTACK_LIB_23_8::tIpcClientTransport stack;
    std::unique_ptr<thrift::IpcControlClient> control;
    std::unique_ptr<thrift::IpStackClient> ip;
    std::unique_ptr<thrift::SomeIPClient> someIp;
};

// Waits up to `timeoutMs` for `condition`.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000);

}  // namespace ipcservertest
