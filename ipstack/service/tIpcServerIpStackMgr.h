#pragma once
// The daemon's service object: the IpStackMgr server (threaded, one handler
// per connection) and the state its requests share: the stack instance
// identifiers and the default stacks.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipstack/ipc/PeerCredentials.h"
#include "ipstack/ipc/ServeStop.h"
#include "ipstack/service/InstanceIdQuota.h"
#include "kelvrnipstack.h"

namespace apache::thrift::server {
class TThreadedServer;
}

namespace nKELVRNIPSTACKS_23_8 {

using nKELVRNIPSTACK_23_8::tPeerCredentials;

class tIpcServerIpStackMgr {
public:
    // Owner of one stack the daemon created: the stack process runs while
    // the instance holds its handle.
    class tIpStackInstance {
    public:
        // Starts and initialises the stack; failures leave as kelerr::Exception.
        tIpStackInstance(const std::string& stackName, const std::string& configuration);
        // Closes the stack; never throws.
        ~tIpStackInstance();
        tIpStackInstance(tIpStackInstance&& other) noexcept : m_handle(other.m_handle) { other.m_handle = 0; }
        tIpStackInstance& operator=(tIpStackInstance&&) = delete;
        tIpStackInstance(const tIpStackInstance&) = delete;
        tIpStackInstance& operator=(const tIpStackInstance&) = delete;

        qvIpStackRef_t GetHandle() const { return m_handle; }

    private:
        qvIpStackRef_t m_handle = 0;
    };

    // Builds the server on the daemon's endpoint; nothing listens before Serve.
    tIpcServerIpStackMgr();
    // Closes the default stacks (greatest name first), then the server goes.
    virtual ~tIpcServerIpStackMgr();
    tIpcServerIpStackMgr(const tIpcServerIpStackMgr&) = delete;
    tIpcServerIpStackMgr& operator=(const tIpcServerIpStackMgr&) = delete;

    // Listens and serves until Stop; a name already served fails here.
    void Serve();
    // Runs on the serving thread once the server listens on its name.
    void SetOnListening(std::function<void()> callback) { m_serveStop.SetOnListening(std::move(callback)); }
    // From any thread, also before Serve listens.
    void Stop();
    bool IsStopRequested() const { return m_serveStop.IsRequested(); }

    // The next free identifier for `processId`, or the lowest one of a holder
    // that no longer runs; -13000 when every holder runs, when `peer` is
    // neither root nor the process `processId` (as it ran when the peer
    // connected), or when a peer other than root and the daemon's user
    // would hold more than its quota (InstanceIdQuota.h).
    uint16_t GetUnusedStackInstanceId(int64_t processId, const tPeerCredentials& peer);
    // Frees an identifier in use when `peer` is its holder or root, else
    // -13000; an identifier not in use is ignored.
    void ReleaseStackInstanceId(uint16_t instanceId, const tPeerCredentials& peer);

    // Starts or closes the default stack "default:<interfaceName>"; closing
    // while other client processes are attached fails with -13010. Only
    // root or the daemon's user may ask (-13000).
    void EnableDefaultStack(const std::string& interfaceName, bool enable, const tPeerCredentials& peer);

    // The names of the running stacks of root and of `peer`'s user
    // (EnumerateIpStackPipes); root's only when the peer is not known.
    void GetAllStacksNames(std::vector<std::string>& names, const tPeerCredentials& peer);

    // Starts `numStacks` stacks on the interface one after another and
    // closes them in parallel. Only root or the daemon's user may ask; a
    // negative count fails with -13000.
    void TestCreateStacks(const std::string& interfaceName, int32_t numStacks, const tPeerCredentials& peer);

    // Start time of process `pid` as a client's connection records it
    // (kelhost::HolderStart); 0 for a pid outside 1..INT_MAX.
    virtual uint64_t ProcessStartOf(int64_t pid);
    // Whether `pid`, started at `start`, still runs: only "no such process",
    // an ended process or one that started at another time (a reused id;
    // compared when `start` is neither 0 nor unread) count as gone, and a
    // pid outside 1..INT_MAX is never probed and counts as running.
    virtual bool IsProcessAlive(int64_t pid, uint64_t start);

    // The configuration texts of a default stack and of one test request.
    static std::string DefaultStackConfiguration(const std::string& interfaceName);
    static std::string TestStackConfiguration(const std::string& interfaceName);

private:
    // A process holding an identifier, known by its id and start time.
    struct tHolder {
        int64_t pid;
        uint64_t start;
    };
    // Whether `peer` may take or give back an identifier for `holder`:
    // root, or the holder's own connection made while it ran.
    static bool MayHold(const tPeerCredentials& peer, const tHolder& holder);
    // Under m_mutex: the identifier of the first holder that no longer runs.
    uint16_t ReclaimStackInstanceId(const tHolder& taker);
    // Under m_mutex: gives back the identifiers of `uid`'s holders that no
    // longer run.
    void ReleaseEndedHoldersOf(uid_t uid);

    nKELVRNIPSTACK_23_8::tServeStop m_serveStop;
    std::shared_ptr<apache::thrift::server::TThreadedServer> m_server;
    std::mutex m_mutex;
    std::map<uint16_t, tHolder> m_idsInUse;
    std::vector<uint16_t> m_freeIds;
    tInstanceIdQuota m_quota;
    std::map<std::string, tIpStackInstance> m_defaultStacks;
};

}  // namespace nKELVRNIPSTACKS_23_8
