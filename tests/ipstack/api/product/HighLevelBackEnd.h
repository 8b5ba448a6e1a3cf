#pragma once
// What the high-level helper tables need of a stack process and its Linux
// peer: kelsim-stackp with a peer behind a veth pair, or kelvrnipstackp on
// the simulated board's TAP with the peer in the TAP's namespace.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HighLevelPeer.h"
#include "kelvrnipstack.h"

namespace producttest {

class tHighLevelBackEnd {
public:
    virtual ~tHighLevelBackEnd() = default;

    // The stack's address toward the peer, the peer's, and one of the
    // peer's network that nobody answers at.
    virtual std::string NearAddress() const = 0;
    virtual std::string FarAddress() const = 0;
    virtual std::string SilentAddress() const = 0;
    // The stack's VLAN toward the peer and its interface index (valid once
    // a stack with VLANs runs).
    virtual std::string NearVlan() const = 0;
    virtual uint32_t NearIndex() const = 0;
    // The peer's interface toward the stack.
    virtual std::string FarInterface() const = 0;
    // An IPv6 and an IPv4 address of the stack itself, reached through its
    // loopback.
    virtual std::string OwnIpv6() const = 0;
    virtual std::string OwnIpv4() const = 0;

    // The peer, ready for commands, and a capture of what the link to it
    // carries.
    virtual std::unique_ptr<tHighLevelPeer> StartPeer() = 0;
    virtual std::unique_ptr<tCapture> StartCapture(const std::string& file) = 0;
    // A stack of a fresh name; `dualMode` makes it serve IPv6 too; without
    // `vlans` it has no interface records. 0 after a failure.
    virtual qvIpStackRef_t CreateStack(bool dualMode, bool vlans = true) = 0;
    // Whether such a stack can be made here.
    virtual bool CanCreate(bool dualMode, bool vlans) const = 0;
    // The call log of the process serving `stack`, for `method`; none for
    // a process that keeps no log (the real one).
    virtual std::optional<std::vector<std::string>> Calls(qvIpStackRef_t stack, const std::string& method) const = 0;
    // Why this stack answers the table row `row` otherwise than sockets of
    // the host (an unavoidable difference of the kit, lwIP); "" when not.
    virtual std::string Difference(const std::string& row) const = 0;
    // A file in the test's temporary folder.
    virtual std::string TempFile(const std::string& name) = 0;
};

// The number of sockets of the client library's table.
int32_t SocketCount();

// The tables, each one test.
void TcpConnectSendReceiveModesAndClose(tHighLevelBackEnd& backEnd);
void TcpListenAndAcceptFromThePeer(tHighLevelBackEnd& backEnd);
void TcpFailuresLeaveNoSocket(tHighLevelBackEnd& backEnd);
void UdpOpenSendAndReceive(tHighLevelBackEnd& backEnd);
void Ipv6SendersAndIpv4MappedSenders(tHighLevelBackEnd& backEnd);
void MulticastJoinsAndSendsWithItsTimeToLive(tHighLevelBackEnd& backEnd);
void Ipv6MulticastJoinsReceivesAndDrops(tHighLevelBackEnd& backEnd);
void BoundSocketFamilyTable(tHighLevelBackEnd& backEnd);

}  // namespace producttest
