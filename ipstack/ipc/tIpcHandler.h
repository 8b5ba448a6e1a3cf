#pragma once
// One connection's IpcControl service and what the connection owns: its
// shared-memory block, its "ip" and "someip" handlers. Every request and
// the connection's end run on the connection's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <utility>

#include <thrift/processor/TMultiplexedProcessor.h>

#include "ipstack/idl/IpcControl.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/ipc/PeerCredentials.h"
#include "ipstack/ipc/tSharedMemoryBlock.h"

namespace thrift {
class IpStackIf;
}

namespace nKELVRNIPSTACK_23_8 {

class tIpcServer;
class tIpcHandlerSomeIp;

class tIpcHandler : public thrift::IpcControlIf {
public:
    static constexpr size_t kSharedMemorySize = nKELVRNIPSTACK_LIB_23_8::kSharedMemoryBlockSize;

    // Creates the block under a fresh UUID name and registers "ip" (when
    // the server makes an "ip" handler) and "someip" in `processor`. When
    // the peer of the connection's socket `descriptor` (-1: none) closes
    // while a request runs, the connection's attachment is taken back at
    // once, as its end would, without waiting for the request.
    // `markAttached` tells the connection whether it is attached.
    tIpcHandler(tIpcServer& server, apache::thrift::TMultiplexedProcessor& processor, const tPeerCredentials& peer,
                int descriptor = -1, std::function<void(bool)> markAttached = {});
    // Detaches a still attached connection, then releases the handlers and
    // the block.
    ~tIpcHandler() override;

    // A peer that is neither root nor this process's user may attach only
    // its own process id, and only while the process that connected still
    // runs (-13000 otherwise). The client is known by its process id and
    // start time (tIpcServer::AttachClient).
    void AttachClient(thrift::AttachClientOutput& result, int64_t clientPid, bool isRootClient) override;
    void DetachClient() override;
    // -13000 for a connection that is not attached, unless its peer is
    // privileged.
    int64_t GetNumClientProcesses() override;
    // The same peer rule as AttachClient; the record of the process as it
    // runs now, when the peer may use it.
    void CloseAllClientResources(int64_t clientPid) override;

private:
    // The attachments the connection holds, each taken back once: one of
    // the latest kind by DetachClient, all that remain by the connection's
    // end or by the hang-up of its peer. Counted per process and kind, so
    // that repeated attaches take no more room.
    class tAttachment {
    public:
        void Add(int64_t record, bool nonRoot);
        void TakeBackLatest(tIpcServer& server);
        void TakeBackAll(tIpcServer& server);

    private:
        using tKind = std::pair<int64_t, bool>;  // record number, nonRoot
        std::mutex m_mutex;
        std::map<tKind, uint64_t> m_held;
        tKind m_latest{0, true};
    };

    void RequireMayActFor(int64_t clientPid) const;
    // -13000 when the peer is not privileged and the process that connected
    // has ended.
    void RequireOwnProcessRuns() const;
    // The start time of the process `clientPid`: the peer's own as read
    // when the connection was accepted, another's as it runs now.
    uint64_t StartOfClient(int64_t clientPid) const;

    tIpcServer* m_server;
    // The number of the connection's client record; 0 while not attached.
    int64_t m_clientRecord = 0;
    std::shared_ptr<tAttachment> m_attachment = std::make_shared<tAttachment>();
    uint64_t m_hangUpWatch = 0;
    tPeerCredentials m_peer;
    std::function<void(bool)> m_markAttached;
    tSharedMemoryBlock m_block;
    std::shared_ptr<thrift::IpStackIf> m_ipStack;
    std::shared_ptr<tIpcHandlerSomeIp> m_someIp;
};

}  // namespace nKELVRNIPSTACK_23_8
