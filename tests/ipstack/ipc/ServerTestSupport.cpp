/*
 * Runs a real server inside the test process and gives tests clients to talk to it. The
 * constructor starts Serve on its own thread and returns after a probe connection has opened, so a
 * test can connect at once. The destructor stops the server, waits for that thread and then
 * destroys the server. What the server did is read back from the recording stack and from a stop
 * counter shared with the server's callback. A client connection carries three service clients
 * over one transport.
 */
#include "ServerTestSupport.h"

#include <chrono>

#include "RecordingIpStack.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/shared/tIpStackConfig.h"
#include "support/NetNamespace.h"

namespace ipcservertest {

namespace {
// Before any thread starts: the namespace applies to the calling thread.
[[maybe_unused]] const bool kInNamespace = keltest::EnterNetworkNamespace().entered;
}  // namespace

tServedServer::tServedServer(const std::string& tag, tIpcServer::tIpStackHandlerFactory ipHandlers,
                             std::shared_ptr<iIpStack> givenStack)
    : m_name("kelvrnipstack-servertest:" + std::to_string(::getpid()) + ":" + tag),
      m_stack(std::make_shared<tRecordingIpStack>()) {
    // The server's provider gets a weak reference, so it does not keep the stack alive and does
    // not add to StackReferences. A stack given by the caller must be held by the caller, or the
    // provider returns null.
    std::weak_ptr<iIpStack> stack = givenStack ? givenStack : std::shared_ptr<iIpStack>(m_stack);
    m_server = std::make_unique<tIpcServer>(
        m_name,
        [stops = m_stops] {
            // The callback owns a share of this record and does not touch the fixture. The lock is
            // needed because it may run on a server thread while a test reads.
            std::lock_guard<std::mutex> lock(stops->mutex);
            ++stops->calls;
            stops->thread = std::this_thread::get_id();
        },
        [stack]() -> std::shared_ptr<iIpStack> { return stack.lock(); });
    // Set before Serve starts, so the first connection already uses it.
    m_server->SetIpStackHandlerFactory(std::move(ipHandlers));
    // Serve blocks until the server stops, hence the separate thread; the future tells when it has
    // returned.
    m_served = std::async(std::launch::async, [this] { m_server->Serve(); });
    // Listening once a connection opens.
    nKELVRNIPSTACK_LIB_23_8::tIpcClientTransport probe = nKELVRNIPSTACK_LIB_23_8::MakeIpcClientTransport(m_name);
    nKELVRNIPSTACK_LIB_23_8::OpenWithRetry(*probe.transport, true, {}, 10000);
    probe.transport->close();
    // Tests count clients from zero, so the probe must not be among them.
    WaitFor([this] { return m_server->GetNumClientProcesses() == 0; });
}

tServedServer::~tServedServer() {
    // An exception leaving a destructor would end the test program.
    try {
        m_server->Stop();
    } catch (...) {
    }
    // The thread still uses m_server until Serve returns, so the reset has to wait for it.
    if (m_served.valid()) m_served.wait();
    m_server.reset();
}

int tServedServer::StopCalls() {
    std::lock_guard<std::mutex> lock(m_stops->mutex);
    return m_stops->calls;
}

std::thread::id tServedServer::StopThread() {
    std::lock_guard<std::mutex> lock(m_stops->mutex);
    return m_stops->thread;
}

bool tServedServer::WaitServed(int timeoutMs) {
    // True also when Serve ended by an exception, since waiting does not rethrow it.
    return m_served.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

// Reports on the recording stack; a stack given to the constructor leaves no trace here.
std::vector<int> tServedServer::ClosedSockets() { return m_stack->Closed(); }

int tServedServer::Initializations() { return m_stack->Initializations(); }

// Counts this object's own reference too, so 1 means that nobody else holds the stack.
long tServedServer::StackReferences() { return m_stack.use_count(); }

void tServedServer::Initialize() { m_server->InitializeIpStack(tIpStackConfig{}); }

tClientConnection::tClientConnection(const std::string& name)
    : stack(nKELVRNIPSTACK_LIB_23_8::MakeIpcClientTransport(name)) {
    using nKELVRNIPSTACK_LIB_23_8::MakeServiceProtocol;
    // The three clients share one protocol and so one connection; a reply must be read before
    // another of them sends.
    control = std::make_unique<thrift::IpcControlClient>(
        MakeServiceProtocol(stack.protocol, nKELVRNIPSTACK_LIB_23_8::kIpcControlServiceName));
    ip = std::make_unique<thrift::IpStackClient>(
        MakeServiceProtocol(stack.protocol, nKELVRNIPSTACK_LIB_23_8::kIpStackServiceName));
    someIp = std::make_unique<thrift::SomeIPClient>(
        MakeServiceProtocol(stack.protocol, nKELVRNIPSTACK_LIB_23_8::kSomeIpServiceName));
    nKELVRNIPSTACK_LIB_23_8::OpenWithRetry(*stack.transport, true, {}, 10000);
}

tClientConnection::~tClientConnection() { Close(); }

void tClientConnection::Close() {
    try {
        // The check makes a second call harmless, such as the destructor's after an explicit
        // Close.
        if (stack.transport->isOpen()) stack.transport->close();
    } catch (...) {
    }
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the deadline, so even a timeout of 0 tries it once. A slow
    // condition can overrun the limit, because time is checked between calls.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace ipcservertest
