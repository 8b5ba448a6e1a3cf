#pragma once
// One connection's IpcControl service and what the connection owns: its
// shared-memory block, its "ip" and "someip" handlers. Every request and
// the connection's end run on the connection's thread.
#include <cstdint>
#include <functional>
#include <memory>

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
    // the server makes an "ip" handler) and "someip" in `processor`.
    // `markAttached` tells the connection whether it is attached.
    tIpcHandler(tIpcServer& server, apache::thrift::TMultiplexedProcessor& processor, const tPeerCredentials& peer,
                std::function<void(bool)> markAttached = {});
    // Detaches a still attached connection, then releases the handlers and
    // the block.
    ~tIpcHandler() override;

    // A peer that is neither root nor this process's user may attach only
    // its own process id (-13000 otherwise).
    void AttachClient(thrift::AttachClientOutput& result, int64_t clientPid, bool isRootClient) override;
    void DetachClient() override;
    int64_t GetNumClientProcesses() override;
    // The same peer rule as AttachClient.
    void CloseAllClientResources(int64_t clientPid) override;

private:
    void RequireMayActFor(int64_t clientPid) const;

    tIpcServer* m_server;
    int64_t m_clientPid = 0;
    bool m_nonRoot = true;
    tPeerCredentials m_peer;
    std::function<void(bool)> m_markAttached;
    tSharedMemoryBlock m_block;
    std::shared_ptr<thrift::IpStackIf> m_ipStack;
    std::shared_ptr<tIpcHandlerSomeIp> m_someIp;
};

}  // namespace nKELVRNIPSTACK_23_8
