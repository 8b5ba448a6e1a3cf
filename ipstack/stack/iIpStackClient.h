#pragma once
// The stack-client interface: every IP stack a program uses is reached
// through one object of it, a product stack over IPC or the host's own
// stack. Operations with a status record their failures in it and return
// the failure value of their BSD-like counterpart; the others throw.
#include <cstdint>
#include <memory>
#include <string>

#include "kelvrnipstack.h"

namespace kelerr {
class Status;
}

namespace nKELVRNIPSTACK_LIB_23_8 {

struct tIpStackInfo;
class tAccessLock;
class tSocketRef;
class tIpcClientPool;

// Handle of the host operating system's stack.
inline constexpr qvIpStackRef_t kOsStackHandle = -2;

// Direction of the single-socket select.
enum SelectMode : int32_t { kSelectReadable = 0, kSelectWritable = 1 };

class iIpStackClient {
public:
    virtual ~iIpStackClient();

    virtual qvIpStackRef_t GetHandle() const = 0;
    // The stack name; lives as long as the client.
    virtual const std::string& GetName() const = 0;
    // Reader/writer lock held shared by every call on the stack, exclusively
    // while the stack is started or cleared.
    virtual tAccessLock& GetAccessLock() = 0;
    // Replaces `info` with one record per network interface.
    virtual void GetInfo(tIpStackInfo& info) = 0;

    virtual void IpStackGetProperty(uint32_t propertyId, void* buffer, uint64_t* size) = 0;
    virtual void NetIfGetProperty(uint32_t netifIndex, uint32_t propertyId, void* buffer, uint64_t* size) = 0;
    virtual void NetIfSetProperty(uint32_t netifIndex, uint32_t propertyId, const char* data, uint64_t* size) = 0;
    virtual int64_t NetIfAddIPsecPolicy(uint32_t netifIndex, const char* policy, uint32_t mode) = 0;
    virtual void NetIfStartIPsecPolicy(uint32_t netifIndex, uint64_t* policyContext) = 0;
    virtual int64_t GetNumClientProcesses() = 0;
    virtual std::unique_ptr<tIpcClientPool>* GetConnectionPool() = 0;

    // A new socket entry (socket id -1 when the stack refused), held shared;
    // the caller adds it to the socket table.
    virtual tSocketRef socket(int domain, int type, int protocol, kelerr::Status& status) = 0;
    virtual tSocketRef accept(tSocketRef& listening, qvsockaddr* address, int* addrlen, kelerr::Status& status) = 0;
    virtual int bind(tSocketRef& socket, const qvsockaddr* address, int addrlen, kelerr::Status& status) = 0;
    virtual int connect(tSocketRef& socket, const qvsockaddr* address, int addrlen, kelerr::Status& status) = 0;
    virtual int listen(tSocketRef& socket, int backlog, kelerr::Status& status) = 0;
    virtual int recvfrom(tSocketRef& socket, void* buffer, int size, int flags, qvsockaddr* from, int* fromlen,
                         kelerr::Status& status) = 0;
    virtual int sendto(tSocketRef& socket, const void* data, int size, int flags, const qvsockaddr* to, int tolen,
                       kelerr::Status& status) = 0;
    virtual int setsockopt(tSocketRef& socket, int level, int option, const void* value, int length,
                           kelerr::Status& status) = 0;
    virtual int getsockopt(tSocketRef& socket, int level, int option, void* value, int* length,
                           kelerr::Status& status) = 0;
    virtual int getsockname(tSocketRef& socket, qvsockaddr* address, int* addrlen, kelerr::Status& status) = 0;
    virtual int getpeername(tSocketRef& socket, qvsockaddr* address, int* addrlen, kelerr::Status& status) = 0;
    virtual int shutdown(tSocketRef& socket, int how, kelerr::Status& status) = 0;
    virtual int close(tSocketRef& socket, kelerr::Status& status) = 0;
    // Sets of socket ids (each may be null); a null time-out waits without limit.
    virtual int select(qvfd_set* readSet, qvfd_set* writeSet, qvfd_set* exceptSet, const qvtimeval* timeout,
                       kelerr::Status& status) = 0;
    virtual int select(tSocketRef& socket, SelectMode mode, const qvtimeval* timeout, kelerr::Status& status) = 0;

    virtual void recv_tcp_high_level(tSocketRef& socket, void* buffer, int size, int mode, int timeoutMs,
                                     int* received, kelerr::Status& status) = 0;
    virtual void sendto_high_level(tSocketRef& socket, const void* data, int size, const qvsockaddr* to, int tolen,
                                   int timeoutMs, int* sent, kelerr::Status& status) = 0;
    virtual void recv_udp_high_level(tSocketRef& socket, void* buffer, int size, qvsockaddr* from, int* fromlen,
                                     int timeoutMs, int* received, kelerr::Status& status) = 0;

    virtual uint32_t inet_addr(const char* text) = 0;
    virtual const char* inet_ntoa(uint32_t address) = 0;
    virtual int inet_aton(const char* text, uint32_t* address) = 0;
    virtual const char* inet_ntop(int family, const void* address, char* buffer, int size,
                                  kelerr::Status& status) = 0;
    virtual int inet_pton(int family, const char* text, void* address, kelerr::Status& status) = 0;
    // The chain stored into *result is owned by a tAddrinfoCAdapter.
    virtual int getaddrinfo(const char* node, const char* service, const qvaddrinfo* hints, qvaddrinfo** result,
                            kelerr::Status& status) = 0;
    virtual int getnameinfo(const qvsockaddr* address, int addrlen, char* host, int hostSize, char* service,
                            int serviceSize, int flags, kelerr::Status& status) = 0;

    // IPC tests; refused unless a back end offers them.
    virtual void TestIpcWrite(uint32_t useSharedMemory, const char* data, uint64_t size);
    virtual void TestIpcRead(uint32_t useSharedMemory, char* buffer, uint64_t size, uint64_t* bytesRead);
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
