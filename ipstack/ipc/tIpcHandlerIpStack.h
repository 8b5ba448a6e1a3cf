#pragma once
// One connection's "ip" service: each request becomes one call on the
// process's stack (or on one of its interfaces or their IPsec support),
// with the payload of the shared-memory calls in the connection's block.
// Socket failures come back inside the reply; every other failure leaves
// as thrift::IpcException.
// Includes the generated service: for IPC code only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ipstack/idl/IpStack.h"
#include "ipstack/ipc/PeerCredentials.h"

namespace nKELVRNIPSTACK_23_8 {

class iIpStack;
class tIpcServer;
class tCallBuffer;
class tPeerLedger;
class tSharedMemoryBlock;
struct tIpcConnection;

class tIpcHandlerIpStack : public thrift::IpStackIf {
public:
    // Borrows all three; `clientId` is the number of the connection's client record
    // (0 until attached), read at every call.
    tIpcHandlerIpStack(tIpcServer& server, const int64_t* clientId, tSharedMemoryBlock* block,
                       const tPeerCredentials& peer);

    // Stack control, properties, IPsec. InitializeIpStack and the
    // fault-injection properties need a privileged peer (-13000).
    void InitializeIpStack(const std::string& configJson) override;
    bool IsIpStackInitialized() override;
    void IpStackGetProperty(std::string& _return, int32_t propertyId) override;
    void IpStackGetInfo(thrift::StackInfo& _return) override;
    void NetIfGetProperty(std::string& _return, int32_t netifIndex, int32_t propertyId) override;
    void NetIfSetProperty(int32_t netifIndex, int32_t propertyId, const std::string& data) override;
    // A policy is recorded for the client that added it; only that client
    // may start it (-13007).
    int64_t NetIfAddIPsecPolicy(int32_t netifIndex, const std::string& addressString, int32_t mode) override;
    void NetIfStartIPsecPolicy(int32_t netifIndex, int64_t policyContext) override;

    // IPC self-tests on the process's test buffer, under the server's lock;
    // the buffer is the process's own: only a privileged peer may use it
    // (-13000; TestIpcReadWithSharedMem copies nothing for another).
    void TestIpcWrite(const std::string& data) override;
    void TestIpcRead(std::string& _return, int32_t size) override;
    void TestIpcWriteWithSharedMem(int32_t size) override;
    int32_t TestIpcReadWithSharedMem(int32_t size) override;

    // Socket calls. Sockets made by socket and accept are recorded for the
    // client; one that cannot be recorded is closed again (-13005). What
    // Linux reserves to a privileged process (PrivilegedRequests.h) is
    // refused to a peer other than root and the stack's own user.
    void socket(thrift::SocketErr& _return, int32_t domain, int32_t type, int32_t protocol) override;
    void close(thrift::SocketErr& _return, int32_t s) override;
    void bind(thrift::SocketErr& _return, int32_t s, const std::string& name) override;
    void accept(thrift::AcceptOutput& _return, int32_t s, int32_t addrlen) override;
    void connect(thrift::SocketErr& _return, int32_t s, const std::string& name) override;
    void listen(thrift::SocketErr& _return, int32_t s, int32_t backlog) override;
    void sendto(thrift::SocketErr& _return, int32_t s, const std::string& data, int32_t flags,
                const std::string& to) override;
    void recvfrom(thrift::RecvFromOutput& _return, int32_t s, int32_t len, int32_t flags, int32_t addrlen) override;
    void setsockopt(thrift::SocketErr& _return, int32_t s, int32_t level, int32_t optname,
                    const std::string& optval) override;
    void getsockopt(thrift::GetSockOptOutput& _return, int32_t s, int32_t level, int32_t optname,
                    int32_t optlen) override;
    void getsockname(thrift::GetSockNameOutput& _return, int32_t s, int32_t addrlen) override;
    void getpeername(thrift::GetPeerNameOutput& _return, int32_t s, int32_t addrlen) override;
    void shutdown(thrift::SocketErr& _return, int32_t s, int32_t how) override;
    void select(thrift::SelectOutput& _return, const thrift::qvfd_set& readfds, const thrift::qvfd_set& writefds,
                const thrift::qvfd_set& exceptfds, bool infiniteTimeout, const thrift::qvtimeval& timeout) override;

    // Payload in the connection's block: a size or len outside 0 to the
    // block size is refused (-13000) before the stack is called.
    void sendto_sharedmem(thrift::SocketErr& _return, int32_t s, int32_t size, int32_t flags,
                          const std::string& to) override;
    void recvfrom_sharedmem(thrift::RecvFromSharedMemOutput& _return, int32_t s, int32_t len, int32_t flags,
                            int32_t addrlen) override;
    void recv_tcp_high_level(thrift::RecvTcpHighLevelOutput& _return, int32_t s, int32_t len, int32_t tcpRecvMode,
                             int32_t timeoutMs) override;
    void sendto_high_level(thrift::SendToHighLevelOutput& _return, int32_t s, int32_t size, const std::string& to,
                           int32_t timeoutMs) override;
    void recv_udp_high_level(thrift::RecvUdpHighLevelOutput& _return, int32_t s, int32_t len, int32_t addrlen,
                             int32_t timeoutMs) override;

    // Address conversion and resolution.
    int32_t inet_addr(const std::string& src) override;
    void inet_ntoa(std::string& _return, int32_t src) override;
    void inet_aton(thrift::AToNOutput& _return, const std::string& src, int32_t dstSize) override;
    void inet_ntop(thrift::NToPOutput& _return, int32_t af, const std::string& src, int32_t dstSize) override;
    void inet_pton(thrift::PToNOutput& _return, int32_t af, const std::string& src, int32_t dstSize,
                   bool srcIsNull) override;
    void getaddrinfo(thrift::GetAddrInfoOutput& _return, const std::string& node, bool nodeProvided,
                     const std::string& serv, bool serviceProvided, const thrift::AddrInfo& hints) override;
    void getnameinfo(thrift::GetNameInfoOutput& _return, const std::string& addr, int32_t hostlen, int32_t servlen,
                     int32_t flags) override;

private:
    // One kit socket charged to a bounded peer's user (-13823 when it, or
    // all bounded users together, hold the most); given back at its end
    // unless kept by the client's record.
    class tSocketCharge {
    public:
        tSocketCharge(tPeerLedger& ledger, const tPeerCredentials& peer);
        ~tSocketCharge();
        tSocketCharge(const tSocketCharge&) = delete;
        tSocketCharge& operator=(const tSocketCharge&) = delete;
        std::optional<uid_t> Uid() const { return m_uid; }
        void Keep() { m_uid.reset(); }

    private:
        tPeerLedger* m_ledger;
        std::optional<uid_t> m_uid;
    };

    // Enters a socket the stack made in the client's record, with its
    // charge; when that fails the socket is closed in the stack and the
    // failure thrown.
    void RecordSocket(iIpStack& stack, int32_t socket, tSocketCharge& charge);
    void RequirePrivilegedPeer() const;
    // Throws `refusal` (a PrivilegedRequests.h answer, 0 for none) unless
    // the peer is privileged: another user gets what Linux gives an
    // unprivileged process.
    void RequireLinuxPrivilege(int32_t refusal) const;
    // The stack for a request on socket `s`: -13809 unless the socket is
    // one of this connection's client record.
    std::shared_ptr<iIpStack> StackFor(int32_t s) const;
    // -13000 unless 0 <= size <= block size.
    void CheckBlockSize(int32_t size) const;
    // A copy of the block's first `size` bytes, charged (-13000 when the
    // size is refused or the block no longer holds them).
    std::unique_ptr<tCallBuffer> PayloadFromBlock(int32_t size) const;
    // A charged buffer for a receive of `len` bytes into the block.
    std::unique_ptr<tCallBuffer> ReceiveBuffer(int32_t len) const;
    // The first `received` bytes of `buffer` into the block.
    void ReceivedToBlock(const tCallBuffer& buffer, int32_t received) const;

    tIpcServer* m_server;
    const int64_t* m_clientId;
    tSharedMemoryBlock* m_block;
    tPeerCredentials m_peer;
};

// The server's factory of "ip" handlers.
std::shared_ptr<thrift::IpStackIf> MakeIpcHandlerIpStack(tIpcServer& server, const tIpcConnection& connection);

}  // namespace nKELVRNIPSTACK_23_8
