/*
 * Opens a client connection to a stack process and takes it down again. The constructor passes the
 * attach call to OpenWithRetry along with the transport, then either discards the block's name or
 * maps the block and builds the ip and someip clients. The control client and both service clients
 * speak over one shared transport, which is why the later control calls and the service clients
 * are all given the same m_mutex.
 */
#include "ipstack/ipc/tIpcStackConnection.h"

#include <unistd.h>

#include <cerrno>

#include <boost/interprocess/exceptions.hpp>
#include <thrift/transport/TTransportException.h>

#include "ipstack/ipc/InheritedConnection.h"
#include "ipstack/ipc/IpcCall.h"
#include "ipstack/ipc/tIpcClientIpStack.h"
#include "ipstack/ipc/tIpcClientSomeIP.h"
#include "ipstack/ipc/utilities.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

tIpcStackConnection::tIpcStackConnection(const std::string& ipcName, bool retryWhileNotOpen, bool withSharedMemory,
                                         int openWindowMs)
    : m_transport(MakeIpcClientTransport(ipcName)) {
    m_control = std::make_unique<thrift::IpcControlClient>(
        MakeServiceProtocol(m_transport.protocol, kIpcControlServiceName));
    thrift::AttachClientOutput attached;
    // The reply lands in attached, which is read only after the open has succeeded. The last
    // argument is the opposite of withSharedMemory, so a connection with a block sends false.
    const auto attach = [&] {
        m_control->AttachClient(attached, static_cast<int64_t>(getpid()), !withSharedMemory);
    };
    try {
        OpenWithRetry(*m_transport.transport, retryWhileNotOpen, attach, openWindowMs);
    } catch (const apache::thrift::protocol::TProtocolException&) {
        // A broken attach reply leaves no usable connection behind.
        CloseAfterFailure(*m_transport.transport);
        throw;
    }
    m_serverPid = attached.serverPid;
    // m_sharedMemory, m_ip and m_someIp stay null on this path. No tIpcSharedMemory is built here
    // to unlink the name after mapping, so it is removed directly.
    if (!withSharedMemory) {
        // This connection never uses its block.
        RemoveSharedMemoryName(attached.sharedMemName);
        return;
    }
    // The block is mapped first because the ip client takes a reference to it. C++ runs no
    // destructor for an object whose constructor throws, so both handlers close the transport
    // themselves.
    try {
        m_sharedMemory = std::make_unique<tIpcSharedMemory>(attached.sharedMemName, attached.sharedMemSize);
        m_ip = std::make_unique<tIpcClientIpStack>(m_mutex, *m_transport.transport, *m_transport.replyWait,
                                                   *m_sharedMemory,
                                                   MakeServiceProtocol(m_transport.protocol, kIpStackServiceName));
        m_someIp = std::make_unique<tIpcClientSomeIP>(m_mutex,
                                                      MakeServiceProtocol(m_transport.protocol, kSomeIpServiceName));
    } catch (const boost::interprocess::interprocess_exception& failure) {
        CloseAfterFailure(*m_transport.transport);
        // A stack process that ends removes its region: the connection is
        // gone, as a transport failure says.
        if (failure.get_native_error() == ENOENT)
            throw apache::thrift::transport::TTransportException(
                apache::thrift::transport::TTransportException::NOT_OPEN, failure.what());
        throw;
    } catch (...) {
        // The stack process sees the connection end and detaches it.
        CloseAfterFailure(*m_transport.transport);
        throw;
    }
}

tIpcStackConnection::~tIpcStackConnection() {
    m_someIp.reset();
    // The ip client refers to the block, so it must go before the mapping does.
    m_ip.reset();
    m_sharedMemory.reset();
    // Only the owning process with the lease flag at 0 sends DetachClient; a leased connection is
    // closed without that call.
    if (m_owner.IsInherited()) {
        // A child of a fork: the connection is its parent's.
        LetGoOfInherited(*m_transport.socket);
    } else if (!IsBusy()) {
        try {
            m_control->DetachClient();
        } catch (const apache::thrift::TException&) {
            // The stack process may be gone; the connection ends either way.
        }
    }
    CloseAfterFailure(*m_transport.transport);
}

void tIpcStackConnection::SetBusy(bool value) {
    // The store also releases earlier writes: a thread whose acquire load in IsBusy reads this
    // value sees what was written before it.
    busy.store(value ? 1 : 0, std::memory_order_seq_cst);
}

void tIpcStackConnection::CloseAllClientResources() {
    CallLocked(m_mutex, *m_transport.transport, [&] {
        // The guard is scoped to the lambda, so it covers this call and no later one.
        tReplyWait::tMayBlock mayBlock(*m_transport.replyWait);
        m_control->CloseAllClientResources(static_cast<int64_t>(getpid()));
    });
}

void tIpcStackConnection::SetServerProbe(tServerProbe probe) {
    // Calls use replyWait under this mutex, so the probe is not swapped in the middle of one.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transport.replyWait->SetProbe(std::move(probe));
}

int64_t tIpcStackConnection::GetNumClientProcesses() {
    return CallLocked(m_mutex, *m_transport.transport, [&] { return m_control->GetNumClientProcesses(); });
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
