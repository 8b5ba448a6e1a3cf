#pragma once
// The "ip" service of one stack-process connection. Every operation locks
// the connection, calls the generated client, moves payload through the
// connection's shared-memory block where the call is a shared-memory call,
// and folds the reply's status into the caller's. Stack socket numbers are
// the stack process's own; constants pass in the API's numbering.
// Includes Thrift: for IPC code only.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/idl/IpStack.h"
#include "ipstack/stack/iIpStackClient.h"
#include "kelvrnipstack.h"

namespace apache::thrift::transport {
class TTransport;
}

namespace nKELVRNIPSTACK_LIB_23_8 {

struct tIpStackInfo;
class tIpcSharedMemory;
class tReplyWait;

// A program's socket id to the stack's socket number.
using tSocketNumberMapping = std::function<int32_t(int64_t socketId)>;
// The socket table's mapping: the entry's stack socket number; an unknown
// id fails as the table's lookup does (-13008).
int32_t SocketTableMapping(int64_t socketId);

class tIpcClientIpStack {
public:
    // `mutex`, `transport`, `replyWait` and `sharedMemory` belong to the
    // owning connection.
    tIpcClientIpStack(std::mutex& mutex, apache::thrift::transport::TTransport& transport, tReplyWait& replyWait,
                      tIpcSharedMemory& sharedMemory, std::shared_ptr<apache::thrift::protocol::TProtocol> protocol);
    tIpcClientIpStack(const tIpcClientIpStack&) = delete;
    tIpcClientIpStack& operator=(const tIpcClientIpStack&) = delete;

    // Stack control, properties, IPsec.
    bool IsIpStackInitialized();
    void InitializeIpStack(const std::string& configJson);
    // A null buffer asks for the size only; a buffer smaller than the value
    // throws -13002.
    void IpStackGetProperty(uint32_t propertyId, void* buffer, uint64_t* size);
    void NetIfGetProperty(uint32_t netifIndex, uint32_t propertyId, void* buffer, uint64_t* size);
    void NetIfSetProperty(uint32_t netifIndex, uint32_t propertyId, const char* data, const uint64_t* size);
    int64_t NetIfAddIPsecPolicy(uint32_t netifIndex, const char* address, uint32_t mode);
    void NetIfStartIPsecPolicy(uint32_t netifIndex, int64_t policyContext);
    // Appends one record per network interface of the stack.
    void GetInfo(tIpStackInfo& info);

    // Socket calls: the stack's result, -1 with the status on failure.
    int socket(int domain, int type, int protocol, kelerr::Status& status);
    int close(int32_t s, kelerr::Status& status);
    int bind(int32_t s, const qvsockaddr* address, int addrlen, kelerr::Status& status);
    int connect(int32_t s, const qvsockaddr* address, int addrlen, kelerr::Status& status);
    int listen(int32_t s, int backlog, kelerr::Status& status);
    int accept(int32_t s, qvsockaddr* address, int* addrlen, kelerr::Status& status);
    int setsockopt(int32_t s, int level, int option, const void* value, int length, kelerr::Status& status);
    int getsockopt(int32_t s, int level, int option, void* value, int* length, kelerr::Status& status);
    int getsockname(int32_t s, qvsockaddr* address, int* addrlen, kelerr::Status& status);
    int getpeername(int32_t s, qvsockaddr* address, int* addrlen, kelerr::Status& status);
    int shutdown(int32_t s, int how, kelerr::Status& status);
    // Payload through the shared-memory block: at most its size - 1 bytes.
    int sendto(int32_t s, const void* data, int length, int flags, const qvsockaddr* to, int tolen,
               kelerr::Status& status);
    int recvfrom(int32_t s, void* buffer, int length, int flags, qvsockaddr* from, int* fromlen,
                 kelerr::Status& status);

    // Sets of socket ids (each may be null), mapped to stack numbers by
    // `mapping`; a null time-out waits without limit.
    int select(qvfd_set* readSet, qvfd_set* writeSet, qvfd_set* exceptSet, const qvtimeval* timeout,
               kelerr::Status& status, const tSocketNumberMapping& mapping = SocketTableMapping);
    // One stack socket; -13860 when it was not reported ready.
    int select(int32_t s, SelectMode mode, const qvtimeval* timeout, kelerr::Status& status);

    // High-level transfers, in region-sized chunks under one lock.
    void recv_tcp_high_level(int32_t s, void* buffer, int length, int mode, int timeoutMs, int* received,
                             kelerr::Status& status);
    void sendto_high_level(int32_t s, const void* data, int length, const qvsockaddr* to, int tolen, int timeoutMs,
                           int* sent, kelerr::Status& status);
    void recv_udp_high_level(int32_t s, void* buffer, int length, qvsockaddr* from, int* fromlen, int timeoutMs,
                             int* size, kelerr::Status& status);

    // Address conversions and resolution.
    uint32_t inet_addr(const char* text);
    // The text in a buffer of the calling thread, valid until its next call.
    const char* inet_ntoa(uint32_t address);
    int inet_aton(const char* text, uint32_t* address);
    const char* inet_ntop(int family, const void* address, char* text, int size, kelerr::Status& status);
    int inet_pton(int family, const char* text, void* address, kelerr::Status& status);
    // The chain stored into *result is owned by a tAddrinfoCAdapter.
    int getaddrinfo(const char* node, const char* service, const qvaddrinfo* hints, qvaddrinfo** result,
                    kelerr::Status& status);
    int getnameinfo(const qvsockaddr* address, int addrlen, char* host, int hostSize, char* service,
                    int serviceSize, int flags, kelerr::Status& status);

    // IPC self-tests: mode 0 inline, mode 1 through the shared-memory block.
    void TestIpcWrite(uint32_t mode, const char* data, uint64_t length);
    void TestIpcRead(uint32_t mode, char* buffer, uint64_t size, uint64_t* length);

    // The connection's region.
    size_t RegionSize() const;

private:
    template <class Call>
    decltype(auto) Locked(Call&& call);
    // The same for a call that may block by design in the stack (waiting
    // for the network, a peer or a time-out the caller gave).
    template <class Call>
    decltype(auto) LockedMayBlock(Call&& call);
    int SelectSets(qvfd_set* readSet, qvfd_set* writeSet, qvfd_set* exceptSet, const qvtimeval* timeout,
                   kelerr::Status& status, const tSocketNumberMapping& mapping);
    void ChunkedReceive(int32_t s, char* buffer, int length, int mode, int timeoutMs, int* received,
                        kelerr::Status& status);
    void ChunkedSend(int32_t s, const char* data, int length, const std::string& to, int timeoutMs, int* sent,
                     kelerr::Status& status);

    std::mutex& m_mutex;
    apache::thrift::transport::TTransport& m_transport;
    tReplyWait& m_replyWait;
    tIpcSharedMemory& m_sharedMemory;
    thrift::IpStackClient m_client;
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
