/*
 * Runs the stack process's IPC service and keeps, per client process, a record of the sockets,
 * IPsec policies and SOME/IP applications it opened. A connection attaches to a record, requests
 * check ownership against that record and borrow a shared reference to the stack, and detaching
 * gives back what the record held. One recursive mutex guards the record table, the stack, the
 * engine and the state flags. Slow work such as closing sockets, creating proxies and waiting for
 * connections runs outside it, on data first moved or copied out. Once stopping is set,
 * attachments and registrations are refused, so the tables can be emptied for good.
 */
#include "ipstack/ipc/tIpcServer.h"

#include <cerrno>
#include <ctime>
#include <thread>
#include <vector>

#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TThreadedServer.h>

#include "foundation/host/ProcessStart.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcTransport.h"
#include "ipstack/idl/ThriftOutput.h"
#include "ipstack/ip/iIpStack.h"
#include "ipstack/ipc/MultiplexedProcessorFactory.h"
#include "ipstack/ipc/ServerEvents.h"
#include "ipstack/ipc/tConnectionThreadProcessors.h"
#include "ipstack/ipc/tGuardedServerSocket.h"
#include "ipstack/ipc/tIpcHandlerIpStack.h"
#include "ipstack/proxy/CreateProxyServer.h"
#include "ipstack/shared/ProcessFailure.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

[[noreturn]] void ThrowServerStatus(int32_t code, const kelerr::SourceLocation& location) {
    kelerr::Status status;
    status.SetCodeWithLocation(code, location);
    throw kelerr::Exception(std::move(status));
}

// A socket number the client record does not hold: socket error 9.
#define KELVRNIPSTACKP_ERR_BAD_DESCRIPTOR ((int32_t)0xFFFFCA0F)
// The macro's bit pattern is -13809 as a signed 32-bit number, so the first socket error is -13800
// and socket error n maps to -13800 - n.
static_assert(KELVRNIPSTACKP_ERR_BAD_DESCRIPTOR == kelvrnipstackErrSocketFirst - 9);

// Message header and field framing around a request's payload.
constexpr uint32_t kRequestOverhead = 4096;

// A close the server makes for a client that cleared, detached or died, or
// for the stop, waits for no linger time: Linux lingers only in a close its
// caller makes. What is queued and the orderly end still go out; a linger
// of no time keeps its reset.
void EndLingerTime(iIpStack& stack, int32_t socket) {
    int32_t linger[2] = {0, 0};
    int length = sizeof linger;
    kelerr::Status status;
    if (stack.getsockopt(socket, QV_SOL_SOCKET, QV_SO_LINGER, linger, &length, status) != 0) return;
    // The option is two ints, on/off and then seconds: {1, 5} goes on to be turned off, while {0,
    // 5} and {1, 0} are left as they are. A failed query or an unexpected length also leaves the
    // socket untouched, because the close that follows has to happen anyway.
    if (length != static_cast<int>(sizeof linger) || linger[0] == 0 || linger[1] <= 0) return;
    const int32_t off[2] = {0, 0};
    stack.setsockopt(socket, QV_SOL_SOCKET, QV_SO_LINGER, off, sizeof off, status);
}

void SleepOneMillisecond() {
    timespec remaining{0, 1000000L};
    // nanosleep writes the time left back into the same variable, so a signal resumes the rest of
    // the millisecond instead of cutting it short or starting it over.
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace

tIpcServer::tIpcServer(const std::string& ipcName, tStopCallback stopCallback, tIpStackFactory stackFactory)
    : m_ipcName(ipcName),
      m_stopCallback(std::move(stopCallback)),
      m_stackFactory(std::move(stackFactory)),
      m_ipStackHandlerFactory(&MakeIpcHandlerIpStack) {
    nKELVRNIPSTACK_LIB_23_8::DropThriftOutput();
    using nKELVRNIPSTACK_LIB_23_8::kUntrustedContainerLimit;
    using nKELVRNIPSTACK_LIB_23_8::kUntrustedStringLimit;
    // The limits bound what a peer can make the reader allocate for one string or container. The
    // two flags are strict read and strict write: messages without a version header are accepted,
    // but replies are written with one.
    auto protocolFactory = std::make_shared<apache::thrift::protocol::TBinaryProtocolFactory>(
        kUntrustedStringLimit, kUntrustedContainerLimit, false, true);
    // False makes the connection threads joinable rather than detached, so the Thrift server can
    // join them before serve returns.
    auto threadFactory = std::make_shared<apache::thrift::concurrency::ThreadFactory>(false);
    // The largest request carries one text or byte string of the longest kind.
    const tGuardedServerTransports transports =
        MakeGuardedServerTransports(ipcName, static_cast<uint32_t>(kUntrustedStringLimit) + kRequestOverhead, kUnattachedLife);
    // The ledger comes from the transports and is shared with them; the socket charges given back
    // in this class go to that same ledger.
    m_ledger = transports.ledger;
    m_thriftServer = std::make_shared<apache::thrift::server::TThreadedServer>(
        OnConnectionThread(std::make_shared<MultiplexedProcessorFactory>(this)), transports.socket, transports.transportFactory,
        protocolFactory, threadFactory);
    m_thriftServer->setServerEventHandler(std::make_shared<tServerEvents>(m_serveStop, m_thriftServer.get()));
}

tIpcServer::~tIpcServer() {
    bool stopping = false;
    {
        // The flag is copied out because Stop must run without the mutex: it waits for connection
        // threads whose last requests may need it.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        stopping = m_stopping;
    }
    if (!stopping) {
        try {
            Stop();
        } catch (...) {
            // Connections that outlived the wait end with the process.
        }
    }
    m_thriftServer.reset();
    // After a completed Stop this finds empty tables and does nothing. When Stop was skipped
    // because stopping was already set, this call is the one that closes what is left.
    ReleaseClientsAndStack();
}

void tIpcServer::Serve() {
    try {
        m_thriftServer->serve();
    } catch (...) {
        // The connection threads still use this server and their blocks:
        // they end before the failure leaves, so that it can be destroyed.
        m_thriftServer->stop();
        WaitForConnections();
        throw;
    }
}

void tIpcServer::SetOnListening(std::function<void()> callback) { m_serveStop.SetOnListening(std::move(callback)); }

bool tIpcServer::WaitForConnections() {
    // Must be called without the mutex, since connections take it while they end. The count is
    // tested before the deadline, so even a wait of zero succeeds when no connection is left.
    const auto deadline = std::chrono::steady_clock::now() + m_stopWait;
    while (m_thriftServer->getConcurrentClientCount() != 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        SleepOneMillisecond();
    }
    return true;
}

void tIpcServer::InitializeIpStack(const tIpStackConfig& config) {
    std::shared_ptr<iIpStack> stack;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Proxies and client records hold plain socket numbers of the stack
        // in place: it is never replaced.
        if (m_stack || m_initializing) {
            // The flag covers the time before the stack is stored, when a second call would
            // otherwise still see no stack and create another.
            ThrowServerStatus(kelvrnipstackErrNameInUse, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrNameInUse));
        }
        m_initializing = true;
    }
    try {
        // Threads of the stack and its proxies that fail write the status
        // file under this name.
        nKELVRNIPSTACK_LIB_23_8::SetProcessIpcName(m_ipcName);
        stack = m_stackFactory ? m_stackFactory() : nullptr;
        if (!stack) ThrowServerStatus(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            // Stored before Initialize runs, so requests can already obtain the stack during
            // initialisation. If Initialize or a proxy then fails, the stack stays and a later
            // call is refused; if the factory fails, nothing was stored and a later call can try
            // again.
            m_stack = stack;
        }
        stack->Initialize(config);
        for (const tIpStackConfig::ProxyServer& entry : config.proxyServers) {
            std::unique_ptr<tProxyServer> proxy = CreateProxyServer(stack, entry);
            // An entry for which no proxy is made is skipped without failing the initialisation.
            if (!proxy) continue;
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            m_proxyServers.push_back(std::move(proxy));
        }
    } catch (...) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_initializing = false;
        throw;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_initializing = false;
    // Set last, because DetachClient stops the server at zero clients only when this is true: a
    // client that attaches and leaves before initialisation does not end the process.
    m_initialized = true;
}

bool tIpcServer::IsInitialized() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_initialized;
}

int64_t tIpcServer::AttachClient(int64_t processId, uint64_t start, const tPeerCredentials& peer) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_stopping) ThrowServerStatus(kelvrnipstackErrShuttingDown, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrShuttingDown));
    const auto found = FindRecord(processId, start, UserReached(processId, peer));
    if (found != m_clients.end()) {
        tClientResources& record = *found->second;
        // A record released by a root detach counts as attached again from here, but starts empty:
        // its earlier sockets and registrations are not restored.
        ++record.attachments;
        record.released = false;
        return found->first;
    }
    // The first search was limited to the peer's own user. This one ignores the user, so a match
    // means the process already has a record made for somebody else.
    if (!peer.IsPrivileged() && FindRecord(processId, start, std::nullopt) != m_clients.end()) {
        ThrowServerStatus(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
    }
    // Number 0 stands for no record.
    uint64_t number = static_cast<uint64_t>(processId);
    while (number == 0 || m_clients.count(static_cast<int64_t>(number)) != 0) number += uint64_t{1} << 32;
    auto record = std::make_unique<tClientResources>();
    record->pid = processId;
    record->start = start;
    // With no start time to tell two holders of one id apart, the record keeps a handle to the
    // process, and FindRecord asks it whether that process still runs.
    if (start == kelhost::kStartUnread) record->process = kelhost::tProcessHandle(static_cast<uint32_t>(processId));
    record->uid = peer.uid;
    m_clients.emplace(static_cast<int64_t>(number), std::move(record));
    return static_cast<int64_t>(number);
}

int64_t tIpcServer::RecordOf(int64_t processId, uint64_t start, const tPeerCredentials& peer) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto found = FindRecord(processId, start, UserReached(processId, peer));
    return found == m_clients.end() ? 0 : found->first;
}

std::optional<uid_t> tIpcServer::UserReached(int64_t processId, const tPeerCredentials& peer) {
    // A process that changed its user by exec keeps its id and start time.
    if (peer.IsPrivileged() && processId != static_cast<int64_t>(peer.pid)) return std::nullopt;
    return peer.uid;
}

tIpcServer::tClientTable::iterator tIpcServer::FindRecord(int64_t processId, uint64_t start,
                                                          std::optional<uid_t> uid) {
    // Without a start another process may have the id of one that ended.
    const auto sameProcess = [&](const tClientResources& record) {
        return record.pid == processId && record.start == start &&
               (start != kelhost::kStartUnread || record.process.Running());
    };
    // A scan rather than a lookup by key, because the key may carry a count above the process id.
    // The mutex must be held while the returned iterator is in use.
    auto found = m_clients.begin();
    while (found != m_clients.end() && (!sameProcess(*found->second) || (uid && found->second->uid != *uid))) {
        ++found;
    }
    return found;
}

void tIpcServer::DetachClient(int64_t client, bool nonRoot) {
    std::unique_ptr<tClientResources> removed;
    std::shared_ptr<iIpStack> stack;
    bool stop = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        auto found = m_clients.find(client);
        if (found == m_clients.end()) return;
        tClientResources& record = *found->second;
        // Read before the record changes. A record that was already released has left the attached
        // count, so its final detach must not trigger the stop again.
        const bool wasAttached = !record.released;
        // With two attachments, a root detach leaves one: the sockets move out and the record
        // stays, marked released. The last detach then brings the count to 0 and removes the
        // record itself. A non-root detach that is not the last changes nothing but the count.
        if (--record.attachments <= 0) {
            removed = std::move(found->second);
            m_clients.erase(found);
            EndLingerOfClosing(m_stack.get(), *removed);
        } else if (!nonRoot && wasAttached) {
            removed = std::make_unique<tClientResources>();
            removed->sockets.swap(record.sockets);
            record.ipsecPolicies.clear();
            record.someIpInstances.clear();
            record.released = true;
            EndLingerOfClosing(m_stack.get(), record);
        }
        if (removed) {
            // The copy keeps the stack alive while the sockets close, even
            // when Stop releases the server's reference meanwhile.
            stack = m_stack;
            // Counted after the record was erased or marked released, and stopping is set under
            // the same lock, so no process can attach between the count reaching zero and the
            // decision to stop.
            if (wasAttached && GetNumClientProcesses() == 0 && m_initialized) {
                m_stopping = true;
                stop = true;
            }
        }
    }
    if (removed) CloseSockets(stack.get(), removed->sockets);
    // A detach can run on a connection's thread. A callback that calls Stop from there would wait
    // for the very connection it is running in, until the stop wait ran out.
    if (stop && m_stopCallback) std::thread(m_stopCallback).detach();
}

int64_t tIpcServer::GetNumClientProcesses() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    int64_t attached = 0;
    for (const auto& [number, record] : m_clients) attached += record->released ? 0 : 1;
    return attached;
}

void tIpcServer::CloseAllClientResources(int64_t client) {
    tSocketTable sockets;
    std::shared_ptr<iIpStack> stack;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        auto found = m_clients.find(client);
        if (found == m_clients.end()) return;
        // Tested before the stack, so a client without sockets succeeds even when there is no
        // stack.
        if (found->second->sockets.empty()) return;
        if (!m_stack) {
            ThrowServerStatus(kelvrnipstackErrUnknownStack, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrUnknownStack));
        }
        // Out of the record before they close: the record's other
        // requests no longer reach them.
        sockets.swap(found->second->sockets);
        stack = m_stack;
    }
    CloseSockets(stack.get(), sockets);
}

tIpcServer::tClientResources& tIpcServer::RecordForRegistration(int64_t client,
                                                              const kelerr::SourceLocation& stoppingLocation) {
    // Callers hold the mutex, and the returned reference is good only as long as they do. Number
    // 0, a connection that never attached, is never a key in the table and so fails like a missing
    // record.
    if (m_stopping) ThrowServerStatus(kelvrnipstackErrShuttingDown, stoppingLocation);
    auto found = m_clients.find(client);
    // A connection whose process has no record, or was released, may not
    // keep anything open.
    if (found == m_clients.end() || found->second->released) {
        ThrowServerStatus(kelvrnipstackErrShuttingDown, stoppingLocation);
    }
    return *found->second;
}

void tIpcServer::RegisterSocket(int64_t client, int32_t socket, std::optional<uid_t> chargedTo) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    tSocketTable& sockets =
        RecordForRegistration(client, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrShuttingDown)).sockets;
    const auto [entry, added] = sockets.emplace(socket, chargedTo);
    if (!added) {
        // Registering a number again replaces its entry. If socket 7 was charged to user 1000 and
        // now comes with 1001, user 1000 gets one charge back and the entry carries 1001, so an
        // entry never stands for more than one charge.
        if (entry->second) m_ledger->ReleaseSocket(*entry->second);
        entry->second = chargedTo;
    }
}

void tIpcServer::UnregisterSocket(int64_t client, int32_t socket) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto found = m_clients.find(client);
    if (found == m_clients.end()) return;
    const auto entry = found->second->sockets.find(socket);
    if (entry == found->second->sockets.end()) return;
    // The charge goes back as the entry leaves the table. CloseSockets does the same for tables
    // already moved out of a record, so one entry is not given back twice.
    if (entry->second) m_ledger->ReleaseSocket(*entry->second);
    found->second->sockets.erase(entry);
}

void tIpcServer::RegisterIpsecPolicy(int64_t client, int64_t policy) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    RecordForRegistration(client, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrShuttingDown)).ipsecPolicies.insert(policy);
}

void tIpcServer::RequireClientRecord(int64_t client) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    RecordForRegistration(client, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrShuttingDown));
}

template <class Handle>
void tIpcServer::RequireHeld(int64_t client, std::set<Handle> tClientResources::*held, Handle handle) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto found = client == 0 ? m_clients.end() : m_clients.find(client);
    // The member pointer selects which set of the record is searched. A missing record and an
    // unheld handle give the same error, and a record released by a root detach fails too because
    // its sets were cleared.
    if (found == m_clients.end() || ((*found->second).*held).count(handle) == 0) {
        ThrowServerStatus(kelvrnipstackErrInvalidArgument, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInvalidArgument));
    }
}

void tIpcServer::RequireIpsecPolicyOf(int64_t client, int64_t policy) {
    RequireHeld(client, &tClientResources::ipsecPolicies, policy);
}

void tIpcServer::RequireSomeIpInstanceOf(int64_t client, uint64_t instanceId) {
    RequireHeld(client, &tClientResources::someIpInstances, instanceId);
}

void tIpcServer::RegisterSomeIpInstance(int64_t client, uint64_t instanceId) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    RecordForRegistration(client, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrShuttingDown))
        .someIpInstances.insert(instanceId);
}

void tIpcServer::UnregisterSomeIpInstance(int64_t client, uint64_t instanceId) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto found = m_clients.find(client);
    // Unlike registering, this also works while stopping or on a released record, and an unknown
    // record or number is ignored.
    if (found != m_clients.end()) found->second->someIpInstances.erase(instanceId);
}

void tIpcServer::Stop() {
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Set before anything is released: otherwise a request could register a socket in a record
        // after the tables were emptied, and nothing would close it.
        m_stopping = true;
    }
    ReleaseClientsAndStack();
    m_serveStop.Request(*m_thriftServer);
    // Requests still running keep the stack and engine references they took, and new ones find
    // none. Calling Stop from a connection's own thread would make this wait fail, as that
    // connection cannot end meanwhile.
    if (!WaitForConnections()) {
        ThrowServerStatus(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
    }
}

std::shared_ptr<iIpStack> tIpcServer::GetIpStack() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_stack) ThrowServerStatus(kelvrnipstackErrUnknownStack, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrUnknownStack));
    return m_stack;
}

template <class Sockets>
std::shared_ptr<iIpStack> tIpcServer::StackForOwned(int64_t client, const Sockets& sockets) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A missing stack is reported before ownership is checked. An empty socket list then passes
    // for any client, even 0; for {3, 5} with only 3 held, the whole request is refused.
    if (!m_stack) ThrowServerStatus(kelvrnipstackErrUnknownStack, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrUnknownStack));
    const auto found = client == 0 ? m_clients.end() : m_clients.find(client);
    for (int32_t socket : sockets) {
        if (found == m_clients.end() || found->second->sockets.count(socket) == 0) {
            ThrowServerStatus(KELVRNIPSTACKP_ERR_BAD_DESCRIPTOR,
                              KELVRNIPSTACKP_LOCATION(KELVRNIPSTACKP_ERR_BAD_DESCRIPTOR));
        }
    }
    return m_stack;
}

std::shared_ptr<iIpStack> tIpcServer::GetIpStackFor(int64_t client, std::initializer_list<int32_t> sockets) {
    return StackForOwned(client, sockets);
}

std::shared_ptr<iIpStack> tIpcServer::GetIpStackFor(int64_t client, const std::vector<int32_t>& sockets) {
    return StackForOwned(client, sockets);
}

int tIpcServer::CloseSocketFor(int64_t client, int32_t socket, kelerr::Status& status) {
    std::shared_ptr<iIpStack> stack;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        stack = StackForOwned(client, std::initializer_list<int32_t>{socket});
        UnregisterSocket(client, socket);
        // The record is certain to exist, since the ownership check found it under this same lock.
        // Noting the socket here lets a detach or the stop find a close that is still lingering.
        m_clients.at(client)->closing.insert(socket);
    }
    // Runs without the mutex because a lingering close can block, and a detach needs the mutex to
    // end that linger.
    const int result = stack->close(socket, status);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Looked up again because the record may have been removed during the close.
    auto found = m_clients.find(client);
    if (found != m_clients.end()) found->second->closing.erase(socket);
    return result;
}

std::shared_ptr<tSomeIpEngine> tIpcServer::PeekSomeIpEngine() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_someIpEngine;
}

void tIpcServer::SetSomeIpEngine(std::shared_ptr<tSomeIpEngine> engine) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_someIpEngine = std::move(engine);
}

void tIpcServer::SetIpStackHandlerFactory(tIpStackHandlerFactory factory) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_ipStackHandlerFactory = std::move(factory);
}

// Stored without the mutex, so it has to be set before another thread can stop the server or wait
// on its connections.
void tIpcServer::SetStopWait(std::chrono::milliseconds wait) { m_stopWait = wait; }

std::shared_ptr<thrift::IpStackIf> tIpcServer::MakeIpStackHandler(const tIpcConnection& connection) {
    tIpStackHandlerFactory factory;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Copied so the factory runs outside the mutex and stays intact even if it is replaced
        // during the call.
        factory = m_ipStackHandlerFactory;
    }
    return factory ? factory(*this, connection) : nullptr;
}

void tIpcServer::ReleaseClientsAndStack() {
    tClientTable clients;
    std::vector<std::unique_ptr<tProxyServer>> proxies;
    std::shared_ptr<tSomeIpEngine> engine;
    std::shared_ptr<iIpStack> stack;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Done before the swap, because the check for numbers in use again reads the table of
        // records. After it, the table would look empty and a reused number would lose its linger
        // time.
        for (const auto& [client, record] : m_clients) EndLingerOfClosing(m_stack.get(), *record);
        clients.swap(m_clients);
        proxies.swap(m_proxyServers);
        engine = std::move(m_someIpEngine);
        stack = std::move(m_stack);
    }
    for (auto& [client, record] : clients) CloseSockets(stack.get(), record->sockets);
    // The explicit resets set the order. Left to scope exit, the locals would go in reverse order
    // of declaration, dropping the stack reference before the proxies that use the stack without
    // holding one.
    for (std::unique_ptr<tProxyServer>& proxy : proxies) proxy.reset();
    engine.reset();
    stack.reset();
}

void tIpcServer::EndLingerOfClosing(iIpStack* stack, const tClientResources& record) {
    if (stack == nullptr) return;
    for (int32_t socket : record.closing) {
        bool heldAgain = false;
        // Suppose socket 7 has finished closing but is still listed here, and the stack has given
        // 7 to a new socket. That socket is registered in some record, so finding 7 there means
        // its linger setting belongs to the new owner.
        for (const auto& [client, other] : m_clients) heldAgain = heldAgain || other->sockets.count(socket) != 0;
        if (!heldAgain) EndLingerTime(*stack, socket);
    }
}

void tIpcServer::CloseSockets(iIpStack* stack, const tSocketTable& sockets) {
    for (const auto& [socket, chargedTo] : sockets) {
        kelerr::Status status;
        if (stack != nullptr) {
            EndLingerTime(*stack, socket);
            // The status is dropped so that one failing close does not keep the remaining sockets
            // open.
            stack->close(socket, status);
        }
        // Given back even when there is no stack or the close failed, since the entry is gone
        // either way and the user would otherwise stay charged for it.
        if (chargedTo) m_ledger->ReleaseSocket(*chargedTo);
    }
}

}  // namespace nKELVRNIPSTACK_23_8
