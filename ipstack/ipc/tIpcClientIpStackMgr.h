#pragma once
// The connection to the service daemon: IpStackMgr on the daemon's
// endpoint, not multiplexed, without shared memory or attachment. Callers
// hold GetMutex() around each call.
// Includes Thrift: for IPC code only.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ipstack/idl/IpStackMgr.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcTransport.h"
#include "ipstack/ipc/InheritedConnection.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

class tIpcClientIpStackMgr {
public:
    // Opens the connection once; a failure leaves as the transport exception.
    explicit tIpcClientIpStackMgr(const std::string& endpointName = kIpStackMgrEndpoint);
    // Closes; nothing is sent to the daemon. In a child of a fork it only
    // drops the child's copy of the descriptor.
    virtual ~tIpcClientIpStackMgr();
    tIpcClientIpStackMgr(const tIpcClientIpStackMgr&) = delete;
    tIpcClientIpStackMgr& operator=(const tIpcClientIpStackMgr&) = delete;

    std::mutex& GetMutex() { return m_mutex; }
    thrift::IpStackMgrClient& GetClient() { return *m_client; }
    // Whether the connection still stands (a failed call closes it).
    bool IsOpen() const;
    // Whether the connection is the parent's of a forked caller.
    bool IsInherited() const { return m_owner.IsInherited(); }

    // A call of the generated client under the connection's rule: a
    // transport or protocol failure closes the connection. Every request
    // may wait for the daemon to start a stack (its own or one that holds
    // the daemon's lock): the reply is awaited as long as the daemon
    // answers a listing on another connection. The caller holds GetMutex().
    template <class F>
    decltype(auto) Run(F&& call);

    // After a failed call: whether its request was written whole, so that
    // the daemon may have acted on it. The caller holds GetMutex().
    bool WasRequestSent() const;

private:
    // Connects to the daemon at `endpointName` for a listing it answers at
    // once (tServerProbe).
    static std::function<void()> ProbeDaemon(const std::string& endpointName);

    tConnectionOwner m_owner;
    tIpcClientTransport m_transport;
    std::unique_ptr<thrift::IpStackMgrClient> m_client;
    std::mutex m_mutex;
};

// A process's one connection to the daemon, made on first use and anew
// once it broke. A call whose request could not be written because the
// connection broke (the daemon restarted: nothing reached it) is sent once
// more on a new connection before its failure leaves. A child of a fork
// starts without a connection and with a free mutex, and makes its own.
class tDaemonConnection {
public:
    tDaemonConnection();
    ~tDaemonConnection();
    tDaemonConnection(const tDaemonConnection&) = delete;
    tDaemonConnection& operator=(const tDaemonConnection&) = delete;

    template <class F>
    decltype(auto) Call(F&& call);

private:
    static void ChildAfterFork();
    // Registered when the library loads, so no fork catches it half done.
    static const bool s_forkHandled;
    // The open connection, made now when there is none.
    std::shared_ptr<tIpcClientIpStackMgr> Current();

    std::mutex m_creation;
    std::shared_ptr<tIpcClientIpStackMgr> m_client;
};

}  // namespace nKELVRNIPSTACK_LIB_23_8

#include "ipstack/ipc/IpcCall.h"

template <class F>
decltype(auto) nKELVRNIPSTACK_LIB_23_8::tIpcClientIpStackMgr::Run(F&& call) {
    return CallClosingOnFailure(*m_transport.transport, [&]() -> decltype(auto) {
        tReplyWait::tMayBlock mayBlock(*m_transport.replyWait);
        return call(*m_client);
    });
}

template <class F>
decltype(auto) nKELVRNIPSTACK_LIB_23_8::tDaemonConnection::Call(F&& call) {
    for (bool resent = false;; resent = true) {
        const std::shared_ptr<tIpcClientIpStackMgr> client = Current();
        std::lock_guard<std::mutex> lock(client->GetMutex());
        try {
            return client->Run(call);
        } catch (const apache::thrift::transport::TTransportException&) {
            if (resent || client->WasRequestSent()) throw;
        }
    }
}
