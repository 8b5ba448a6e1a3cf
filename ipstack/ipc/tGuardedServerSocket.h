#pragma once
// The listening side of the stack process's and the daemon's servers. Their
// sockets are abstract, so every local user may connect; what one user does
// must not take the service from the others:
// - a peer user other than root and this process's own user holds at most
//   MaxConnectionsPerPeerUser() connections; a further one is closed at once;
// - no frame may be larger than the service's largest request, and the
//   frames that one such peer user's connections hold together stay within
//   kMaxFrameBytesPerPeerUser; a frame beyond either ends its connection;
// - an accept that finds the process short of descriptors or memory pauses
//   and accepts again instead of ending the server.
// Stopping the server shuts the receiving side of its connections down,
// which ends the reads that wait on them; replies being written go out.
// Includes Thrift: for IPC code only.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TTransport.h>

namespace nKELVRNIPSTACK_23_8 {

// Frame bytes one bounded peer user's connections may hold together.
inline constexpr uint64_t kMaxFrameBytesPerPeerUser = 64u * 1024 * 1024;
// A frame buffer above this is given back after its request was read.
inline constexpr uint32_t kFrameBufferKeep = 64 * 1024;
// The pause before accepting again when the process is short of descriptors.
inline constexpr int kAcceptShortagePauseMs = 50;

// A quarter of the process's open-file limit, at least 8 and at most 256.
uint32_t MaxConnectionsPerPeerUser();

// What each bounded peer user holds.
class tPeerLedger {
public:
    // One more connection of `uid`; false when it holds the most already.
    bool AdmitConnection(uid_t uid);
    void ReleaseConnection(uid_t uid);
    // `bytes` more frame memory for `uid`; false when that passes its bound.
    bool ChargeFrameBytes(uid_t uid, uint64_t bytes);
    void ReleaseFrameBytes(uid_t uid, uint64_t bytes);
    // Connections `uid` holds.
    uint32_t ConnectionsOf(uid_t uid);

private:
    struct tUse {
        uint32_t connections = 0;
        uint64_t frameBytes = 0;
    };
    void DropIfUnused(std::map<uid_t, tUse>::iterator use);

    std::mutex m_mutex;
    std::map<uid_t, tUse> m_uses;
};

// The listening socket and the transport factory of one server.
struct tGuardedServerTransports {
    std::shared_ptr<apache::thrift::transport::TServerSocket> socket;
    std::shared_ptr<apache::thrift::transport::TTransportFactory> transportFactory;
    std::shared_ptr<tPeerLedger> ledger;
};

// For the endpoint `endpointName`, with frames up to `maxFrameSize` bytes.
tGuardedServerTransports MakeGuardedServerTransports(const std::string& endpointName, uint32_t maxFrameSize);

}  // namespace nKELVRNIPSTACK_23_8
