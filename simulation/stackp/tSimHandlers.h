/*
 * Implements the two Thrift interfaces a client calls after connecting. Both handlers hold a
 * reference to a tSimConnection, through which they reach the shared block and, by its State(),
 * the tSimState that all connections have in common. MakeConnectionProcessor is the entry point:
 * the factory in main.cpp calls it for each accepted connection. TThreadedServer gives each
 * connection a thread, so handlers of different connections can be inside the same method at once,
 * and anything they share needs its own locking.
 */
#pragma once
// The services of one connection of the simulated stack process:
// "ipccontrol" (attachment), "ip" (the stack, on host sockets) and the
// processor that serves them with "someip" and the fault switches.
#include <memory>

#include <thrift/TProcessor.h>

#include "ipstack/idl/IpStack.h"
#include "ipstack/idl/IpcControl.h"
#include "simulation/stackp/tSimConnection.h"

namespace kelsim::stackp {

// Has no record of its own: the pid and the root flag of an attachment live in tSimConnection,
// which also detaches when it is destroyed, so a client that vanishes without DetachClient is
// still detached.
class tSimControlHandler : public thrift::IpcControlIf {
public:
    explicit tSimControlHandler(tSimConnection& connection) : m_connection(connection) {}
    void AttachClient(thrift::AttachClientOutput& _return, int64_t clientPid, bool isRootClient) override;
    void DetachClient() override;
    int64_t GetNumClientProcesses() override;
    void CloseAllClientResources(int64_t clientPid) override;

private:
    // Not owned: the connection must outlive the handler.
    tSimConnection& m_connection;
};

// Holds nothing but the connection reference, so whatever has to last between calls goes
// elsewhere: the test buffer into tSimState, written interface properties into a table in
// tSimIpStackHandler.cpp. Results travel back through _return or the return value, failures as a
// status inside the output or as an exception, depending on the call.
class tSimIpStackHandler : public thrift::IpStackIf {
public:
    explicit tSimIpStackHandler(tSimConnection& connection) : m_connection(connection) {}

    // Stack control, properties, self-tests (tSimIpStackHandler.cpp).
    void InitializeIpStack(const std::string& configJson) override;
    // Can be asked at any time; it reports the state and does not require initialisation.
    bool IsIpStackInitialized() override;
    void TestIpcWrite(const std::string& data) override;
    void TestIpcRead(std::string& _return, int32_t size) override;
    // The SharedMem self-tests carry only a size in the message. The bytes themselves sit at the
    // start of the connection's block, where the client puts them before this call and finds them
    // after the matching read.
    void TestIpcWriteWithSharedMem(int32_t size) override;
    int32_t TestIpcReadWithSharedMem(int32_t size) override;
    void IpStackGetProperty(std::string& _return, int32_t propertyId) override;
    void IpStackGetInfo(thrift::StackInfo& _return) override;
    void NetIfGetProperty(std::string& _return, int32_t netifIndex, int32_t propertyId) override;
    void NetIfSetProperty(int32_t netifIndex, int32_t propertyId, const std::string& data) override;
    int64_t NetIfAddIPsecPolicy(int32_t netifIndex, const std::string& addressString, int32_t mode) override;
    void NetIfStartIPsecPolicy(int32_t netifIndex, int64_t policyContext) override;

    // Socket calls and select (tSimIpStackSockets.cpp).
    void socket(thrift::SocketErr& _return, int32_t domain, int32_t type, int32_t protocol) override;
    void close(thrift::SocketErr& _return, int32_t s) override;
    void bind(thrift::SocketErr& _return, int32_t s, const std::string& name) override;
    void accept(thrift::AcceptOutput& _return, int32_t s, int32_t addrlen) override;
    void connect(thrift::SocketErr& _return, int32_t s, const std::string& name) override;
    void listen(thrift::SocketErr& _return, int32_t s, int32_t backlog) override;
    void sendto(thrift::SocketErr& _return, int32_t s, const std::string& data, int32_t flags,
                const std::string& to) override;
    void sendto_sharedmem(thrift::SocketErr& _return, int32_t s, int32_t size, int32_t flags,
                          const std::string& to) override;
    void recvfrom(thrift::RecvFromOutput& _return, int32_t s, int32_t len, int32_t flags, int32_t addrlen) override;
    void recvfrom_sharedmem(thrift::RecvFromSharedMemOutput& _return, int32_t s, int32_t len, int32_t flags,
                            int32_t addrlen) override;
    void setsockopt(thrift::SocketErr& _return, int32_t s, int32_t level, int32_t optname,
                    const std::string& optval) override;
    void getsockopt(thrift::GetSockOptOutput& _return, int32_t s, int32_t level, int32_t optname,
                    int32_t optlen) override;
    void getsockname(thrift::GetSockNameOutput& _return, int32_t s, int32_t addrlen) override;
    void getpeername(thrift::GetPeerNameOutput& _return, int32_t s, int32_t addrlen) override;
    void shutdown(thrift::SocketErr& _return, int32_t s, int32_t how) override;
    void select(thrift::SelectOutput& _return, const thrift::qvfd_set& readfds, const thrift::qvfd_set& writefds,
                const thrift::qvfd_set& exceptfds, bool infiniteTimeout, const thrift::qvtimeval& timeout) override;

    // High-level transfers (tSimIpStackHighLevel.cpp).
    void recv_tcp_high_level(thrift::RecvTcpHighLevelOutput& _return, int32_t s, int32_t len, int32_t tcpRecvMode,
                             int32_t timeoutMs) override;
    void sendto_high_level(thrift::SendToHighLevelOutput& _return, int32_t s, int32_t size, const std::string& to,
                           int32_t timeoutMs) override;
    void recv_udp_high_level(thrift::RecvUdpHighLevelOutput& _return, int32_t s, int32_t len, int32_t addrlen,
                             int32_t timeoutMs) override;

    // Address calls (tSimIpStackAddress.cpp).
    int32_t inet_addr(const std::string& src) override;
    void inet_ntoa(std::string& _return, int32_t src) override;
    void inet_aton(thrift::AToNOutput& _return, const std::string& src, int32_t dstSize) override;
    void inet_ntop(thrift::NToPOutput& _return, int32_t af, const std::string& src, int32_t dstSize) override;
    // srcIsNull tells a null pointer from an empty string, since a Thrift string cannot be null.
    void inet_pton(thrift::PToNOutput& _return, int32_t af, const std::string& src, int32_t dstSize,
                   bool srcIsNull) override;
    // nodeProvided and serviceProvided do the same for the two texts: an empty string with false
    // reaches the resolver as null, with true as an empty text.
    void getaddrinfo(thrift::GetAddrInfoOutput& _return, const std::string& node, bool nodeProvided,
                     const std::string& serv, bool serviceProvided, const thrift::AddrInfo& hints) override;
    void getnameinfo(thrift::GetNameInfoOutput& _return, const std::string& addr, int32_t hostlen, int32_t servlen,
                     int32_t flags) override;

private:
    tSimState& State() { return m_connection.State(); }
    // -13000 for a payload larger than the block.
    void RequireFits(int64_t size);

    tSimConnection& m_connection;
};

// The processor of one connection: the three services, the empty replies
// and the exit after the first attach the settings ask for, and the end of
// the process once the reply that caused it has gone out.
std::shared_ptr<apache::thrift::TProcessor> MakeConnectionProcessor(tSimState& state);

}  // namespace kelsim::stackp
