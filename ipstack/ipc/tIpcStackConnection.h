#pragma once
// One IPC connection to a stack process: attached with AttachClient (as the
// process's root client when built without shared memory), with the
// connection's shared-memory block and its "ip" and "someip" services when
// built with it. Every call on it holds its mutex.
// Includes Thrift: for IPC code only.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ipstack/idl/IpcControl.h"
#include "ipstack/ipc/InheritedConnection.h"
#include "ipstack/idl/IpcTransport.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

class tIpcClientIpStack;
class tIpcClientSomeIP;
class tIpcSharedMemory;

class tIpcStackConnection {
public:
    // Connects to "\0" + `ipcName` and attaches. With `retryWhileNotOpen` a
    // missing listener is retried for `openWindowMs`, then -13028; without
    // it the first failure leaves. Throws the transport exception, the
    // stack process's IpcException, kelerr::Exception -13028 or the
    // shared-memory exception; nothing is kept then.
    tIpcStackConnection(const std::string& ipcName, bool retryWhileNotOpen, bool withSharedMemory,
                        int openWindowMs = kOpenRetryWindowMs);
    // Unmaps the block, detaches unless leased, closes; in a child of a
    // fork it only drops the child's copy of the descriptor.
    ~tIpcStackConnection();
    tIpcStackConnection(const tIpcStackConnection&) = delete;
    tIpcStackConnection& operator=(const tIpcStackConnection&) = delete;

    // Closes every socket of this process in the stack; may block while
    // the stack lingers on them.
    void CloseAllClientResources();
    int64_t GetNumClientProcesses();

    // How a call of this connection that may block by design tells a
    // server still at work from one that no longer answers (tReplyWait).
    void SetServerProbe(tServerProbe probe);

    int64_t GetServerPid() const { return m_serverPid; }
    // False once a failed call closed the connection (IpcCall.h).
    bool IsOpen() const { return m_transport.transport->isOpen(); }
    // Null on a connection without shared memory.
    tIpcClientIpStack* GetIpStack() const { return m_ip.get(); }
    tIpcClientSomeIP* GetSomeIp() const { return m_someIp.get(); }
    tIpcSharedMemory* GetSharedMemory() const { return m_sharedMemory.get(); }

    // The pool's lease flag: 1 while a caller holds the connection. Written
    // with a store and a full fence.
    bool IsBusy() const { return busy.load(std::memory_order_acquire) != 0; }
    void SetBusy(bool value);

private:
    std::atomic<uint8_t> busy{0};
    tConnectionOwner m_owner;
    std::mutex m_mutex;
    std::unique_ptr<tIpcSharedMemory> m_sharedMemory;
    int64_t m_serverPid = 0;
    tIpcClientTransport m_transport;
    std::unique_ptr<thrift::IpcControlClient> m_control;
    std::unique_ptr<tIpcClientIpStack> m_ip;
    std::unique_ptr<tIpcClientSomeIP> m_someIp;
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
