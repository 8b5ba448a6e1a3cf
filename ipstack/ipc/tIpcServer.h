#pragma once
// The IPC server of the stack process: a threaded Thrift server on the
// abstract socket of the IPC name, serving "ipccontrol", "ip" and "someip"
// on every connection; the table of attached client processes with the
// sockets and SOME/IP applications each opened; the stack and the SOME/IP
// engine it owns; the fixed stop order.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/host/ProcessHandle.h"
#include "ipstack/ipc/PeerCredentials.h"
#include "ipstack/ipc/ServeStop.h"
#include "ipstack/ipc/tHangUpWatch.h"
#include "ipstack/ipc/tPeerLedger.h"
#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/someip/tSomeIpEngine.h"

namespace apache::thrift::server {
class TThreadedServer;
}
namespace thrift {
class IpStackIf;
}

namespace nKELVRNIPSTACK_LIB_23_8 {
struct tIpStackConfig;
}

namespace nKELVRNIPSTACK_23_8 {

class iIpStack;
class tProxyServer;
class tSharedMemoryBlock;
using nKELVRNIPSTACK_LIB_23_8::tIpStackConfig;

// What the server knows of one connection, handed to the "ip" handler.
struct tIpcConnection {
    const int64_t* clientId;     // the client record's number, 0 while not attached
    tSharedMemoryBlock* block;   // the connection's shared memory
    tPeerCredentials peer;
};

class tIpcServer {
public:
    using tStopCallback = std::function<void()>;
    // Makes the stack InitializeIpStack brings up.
    using tIpStackFactory = std::function<std::shared_ptr<iIpStack>()>;
    // Makes a connection's "ip" handler (tIpcHandlerIpStack unless set
    // otherwise); without one, "ip" is not served.
    using tIpStackHandlerFactory = std::function<std::shared_ptr<thrift::IpStackIf>(tIpcServer&, const tIpcConnection&)>;

    static constexpr std::chrono::milliseconds kDefaultStopWait{5000};
    // A connection that is not attached is closed when it waits for a
    // request this long after it was accepted.
    static constexpr std::chrono::milliseconds kUnattachedLife{10000};

    // Builds the Thrift server; nothing listens before Serve.
    tIpcServer(const std::string& ipcName, tStopCallback stopCallback, tIpStackFactory stackFactory);
    // Stops first unless stopping; a failing stop is not reported.
    ~tIpcServer();
    tIpcServer(const tIpcServer&) = delete;
    tIpcServer& operator=(const tIpcServer&) = delete;

    // Listens and serves on the calling thread until Stop; returns after
    // every connection has ended. A name already served fails here; on a
    // failure the connections are stopped and awaited before it leaves.
    void Serve();
    // Runs on the serving thread once the server listens on its name.
    void SetOnListening(std::function<void()> callback);

    // Creates the stack, initialises it and creates the configured proxy
    // servers. -13020 when a stack exists or
    // is being initialised; a failure leaves the stack reference set and
    // initialized false.
    void InitializeIpStack(const tIpStackConfig& config);
    bool IsInitialized();

    // Every call below that takes `client` takes the record's number that
    // AttachClient answered.
    // One more attachment of the process `processId` that started at
    // `start` (kelhost::HolderStart) for a connection of `peer`; answers the
    // number of the process's record, the number the other calls take.
    // Records are known by process id and start time: a process that got
    // the id of an ended client has a record of its own. A record made for
    // another user's connection is joined only by a privileged peer acting
    // for another process (-13000 for an unprivileged peer; a privileged
    // one attaching for itself gets a record of its own). -13005 while
    // stopping. A record released by a root detach is attached again.
    int64_t AttachClient(int64_t processId, uint64_t start = 0, const tPeerCredentials& peer = {});
    // The number of the record of `processId` started at `start` that
    // `peer` may use (its own user's, or any for a privileged peer acting
    // for another process); 0 when there is none.
    int64_t RecordOf(int64_t processId, uint64_t start, const tPeerCredentials& peer);
    // Takes back one attachment. A root connection's (nonRoot false) also
    // releases the process: its sockets close and what it registered goes,
    // and it no longer counts as attached. The record itself goes with its
    // last attachment, so that connections of the process that remain still
    // count on it, never on a later record of the same process. Closes the
    // sockets outside the mutex; when no attached process is left in an
    // initialised server, the stop callback runs on a thread of its own.
    void DetachClient(int64_t client, bool nonRoot);
    // Attached processes: records not released.
    int64_t GetNumClientProcesses();
    // Closes the process's sockets in ascending order, outside the mutex
    // and without waiting for a linger time; the record stays. -13009 when
    // there are sockets and no stack.
    void CloseAllClientResources(int64_t client);

    // -13005 while stopping or when the process has no record. A socket
    // `chargedTo` a bounded user (tPeerLedger::ChargeSocket) gives its
    // charge back when it leaves the record.
    void RegisterSocket(int64_t client, int32_t socket, std::optional<uid_t> chargedTo = std::nullopt);
    void UnregisterSocket(int64_t client, int32_t socket);
    // An IPsec policy the process made; -13005 as RegisterSocket. Only the
    // process that made a policy may start it: -13007 for another.
    void RegisterIpsecPolicy(int64_t client, int64_t policy);
    // -13005 as RegisterSocket: before a request changes the stack for a
    // record it could not register with.
    void RequireClientRecord(int64_t client);
    void RequireIpsecPolicyOf(int64_t client, int64_t policy);
    void RegisterSomeIpInstance(int64_t client, uint64_t instanceId);
    // -13007 unless the record `client` started the application `instanceId`.
    void RequireSomeIpInstanceOf(int64_t client, uint64_t instanceId);
    void UnregisterSomeIpInstance(int64_t client, uint64_t instanceId);

    // Refuses attachments, closes every record's sockets, releases the
    // engine and the stack, stops Thrift and waits for the connections;
    // -13000 when some remain after the stop wait.
    void Stop();

    // A reference for one request; -13009 while there is no stack.
    std::shared_ptr<iIpStack> GetIpStack();
    // The same for a request on `sockets` of the client record
    // `client`: -13809 (bad descriptor) unless the record holds each of
    // them. The one ownership check of every call that names a socket.
    std::shared_ptr<iIpStack> GetIpStackFor(int64_t client, std::initializer_list<int32_t> sockets);
    std::shared_ptr<iIpStack> GetIpStackFor(int64_t client, const std::vector<int32_t>& sockets);
    // The client's close of `socket`. The socket leaves the record in the
    // ownership check's step: a release of the record (a detach, the
    // client's death) that comes while the close runs does not close it a
    // second time, nor a later socket of the same number. A detach or the
    // stop that comes while the close lingers ends its linger time, as any
    // other release does.
    int CloseSocketFor(int64_t client, int32_t socket, kelerr::Status& status);
    // A reference for one request; -13000 while there is no engine.
    std::shared_ptr<tSomeIpEngine> GetSomeIpEngine() {
        std::shared_ptr<tSomeIpEngine> engine = PeekSomeIpEngine();
        if (!engine) {
            kelerr::Status status;
            status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
            throw kelerr::Exception(std::move(status));
        }
        return engine;
    }
    // The SOME/IP configuration step; there is nothing to configure.
    void ConfigureSomeIp() {}

    // What bounded peer users hold in this server.
    tPeerLedger& Ledger() { return *m_ledger; }

    // Seams: nothing in the process sets an engine; the "ip" handler comes
    // from its factory; the stop wait is shorter in tests.
    void SetSomeIpEngine(std::shared_ptr<tSomeIpEngine> engine);
    void SetIpStackHandlerFactory(tIpStackHandlerFactory factory);
    void SetStopWait(std::chrono::milliseconds wait);

    // Hands the process's IPC test buffer (empty at start) to `use` under
    // the server's mutex, so that connections take turns with it.
    template <class Use>
    decltype(auto) UseTestBuffer(Use&& use) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return use(m_testBuffer);
    }

    // The "ip" handler of a new connection, or null when none is made.
    std::shared_ptr<thrift::IpStackIf> MakeIpStackHandler(const tIpcConnection& connection);

    // Runs `onHangUp` once when the peer of the connection `descriptor`
    // closes (tHangUpWatch); ForgetHangUp before the connection ends.
    uint64_t WatchHangUp(int descriptor, std::function<void()> onHangUp) {
        return m_hangUpWatch.Watch(descriptor, std::move(onHangUp));
    }
    void ForgetHangUp(uint64_t watch) { m_hangUpWatch.Forget(watch); }

private:
    // Socket numbers and the user each is charged to, if any.
    using tSocketTable = std::map<int32_t, std::optional<uid_t>>;
    struct tClientResources {
        // The process and the user of the connection that made the record.
        int64_t pid = 0;
        uint64_t start = 0;
        // The process itself when its start could not be read.
        kelhost::tProcessHandle process;
        uid_t uid = 0;
        int64_t attachments = 1;
        // Released by a root detach while other attachments remained.
        bool released = false;
        tSocketTable sockets;
        // Sockets the client's own close has taken and not yet closed.
        std::set<int32_t> closing;
        std::set<int64_t> ipsecPolicies;
        std::set<uint64_t> someIpInstances;
    };
    // By record number: the process id, with a count in the bits above 32
    // for a second record of the same id.
    using tClientTable = std::map<int64_t, std::unique_ptr<tClientResources>>;

    std::shared_ptr<tSomeIpEngine> PeekSomeIpEngine();
    // The user whose records `peer` reaches for `processId`: its own; any
    // (nullopt) when it is privileged and acts for another process.
    static std::optional<uid_t> UserReached(int64_t processId, const tPeerCredentials& peer);
    // Under the mutex: the record of `processId` started at `start` made
    // for a connection of `uid` (of any user for nullopt). A record whose
    // start could not be read is found only while its own process runs.
    tClientTable::iterator FindRecord(int64_t processId, uint64_t start, std::optional<uid_t> uid);
    // -13007 unless the record `client` holds `handle` in its set `held`.
    template <class Handle>
    void RequireHeld(int64_t client, std::set<Handle> tClientResources::*held, Handle handle);
    template <class Sockets>
    std::shared_ptr<iIpStack> StackForOwned(int64_t client, const Sockets& sockets);
    tClientResources& RecordForRegistration(int64_t client, const kelerr::SourceLocation& stoppingLocation);
    // Takes the records, the proxy servers, the engine and the stack under
    // the mutex; then, outside it, every record's sockets closed, the proxy
    // servers destroyed, then the engine and the stack released.
    void ReleaseClientsAndStack();
    // Closes the sockets (when there is a stack), a positive linger time
    // turned off first, and gives their charges back.
    void CloseSockets(iIpStack* stack, const tSocketTable& sockets);
    // Under the mutex: turns off the linger time of the record's sockets
    // whose close is under way. A number another record holds again was
    // closed already and is left alone.
    void EndLingerOfClosing(iIpStack* stack, const tClientResources& record);
    // Waits up to the stop wait for Thrift's connections to end; false when
    // some remain.
    bool WaitForConnections();

    std::string m_ipcName;
    std::shared_ptr<tPeerLedger> m_ledger;
    std::shared_ptr<iIpStack> m_stack;
    std::shared_ptr<tSomeIpEngine> m_someIpEngine;
    // They use the stack without a reference: destroyed before it goes.
    std::vector<std::unique_ptr<tProxyServer>> m_proxyServers;
    tStopCallback m_stopCallback;
    std::recursive_mutex m_mutex;
    tClientTable m_clients;
    std::string m_testBuffer;
    std::shared_ptr<apache::thrift::server::TThreadedServer> m_thriftServer;
    bool m_stopping = false;
    bool m_initialized = false;
    bool m_initializing = false;
    tServeStop m_serveStop;
    tIpStackFactory m_stackFactory;
    tIpStackHandlerFactory m_ipStackHandlerFactory;
    std::chrono::milliseconds m_stopWait = kDefaultStopWait;
    // Last: its thread, which calls DetachClient, ends before the rest goes.
    tHangUpWatch m_hangUpWatch;
};

}  // namespace nKELVRNIPSTACK_23_8
