#pragma once
// The listening side of the stack process's and the daemon's servers. Their
// sockets are abstract, so every local user may connect; what one user does
// must not take the service from the others:
// - a peer user other than root and this process's own user holds at most
//   MaxConnectionsPerPeerUser() connections, and all such users together
//   MaxConnectionsOfPeerUsers(); a further one is closed as soon as it is
//   accepted, before anything else is made for it, and so is one whose
//   peer has closed it by then; the listen queue is the longest the system
//   allows, so that other users' connects do not fill it for the owner
//   (and the servers make each connection's handlers on the connection's
//   own thread, tConnectionThreadProcessors.h, so accepting stays fast);
// - no frame may be larger than the service's largest request, and the
//   frames that such users' connections hold (requests being read or in
//   progress, replies being written) stay within the bounds of tPeerLedger;
//   a frame beyond them ends its connection;
// - a begun frame must be complete within kFrameCompletionTime of its
//   first bytes or of the latest kFrameProgressBytes of it that were read
//   (so a peer that trickles is ended, while the time the server itself
//   took to read counts against no peer that had sent), a reply taken by
//   the peer within kReplySendTime, and (where the server asks for it) a
//   connection that is not attached is closed when it waits for a request
//   its unattached life after its accept;
// - an accept that finds the process short of descriptors or memory pauses
//   and accepts again instead of ending the server.
// Stopping the server shuts the receiving side of its connections down,
// which ends the reads that wait on them; replies being written go out.
// Includes Thrift: for IPC code only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TTransport.h>

#include "ipstack/ipc/tPeerLedger.h"

namespace nKELVRNIPSTACK_23_8 {

// A frame buffer above this is given back after its message was done.
inline constexpr uint32_t kFrameBufferKeep = 64 * 1024;
// The pause before accepting again when the process is short of descriptors.
inline constexpr int kAcceptShortagePauseMs = 50;
// The time the rest of a begun frame has to arrive, or its next
// kFrameProgressBytes.
inline constexpr std::chrono::milliseconds kFrameCompletionTime{5000};
inline constexpr uint32_t kFrameProgressBytes = 64 * 1024;
// The time a peer has to take a whole reply.
inline constexpr std::chrono::milliseconds kReplySendTime{10000};

// The listening socket and the transport factory of one server.
struct tGuardedServerTransports {
    std::shared_ptr<apache::thrift::transport::TServerSocket> socket;
    std::shared_ptr<apache::thrift::transport::TTransportFactory> transportFactory;
    std::shared_ptr<tPeerLedger> ledger;
};

// For the endpoint `endpointName`, with frames up to `maxFrameSize` bytes;
// an `unattachedLife` above zero closes connections that are not attached
// (see AttachedMarkOf) once it has passed.
tGuardedServerTransports MakeGuardedServerTransports(const std::string& endpointName, uint32_t maxFrameSize,
                                                     std::chrono::milliseconds unattachedLife = {});

// Marks the accepted connection `transport` attached (it may wait for its
// next request without a limit) or not; for another transport it does
// nothing. It may outlive the connection.
std::function<void(bool)> AttachedMarkOf(const std::shared_ptr<apache::thrift::transport::TTransport>& transport);

}  // namespace nKELVRNIPSTACK_23_8
