#pragma once
// The product stack client: a named IP stack served by its own stack
// process. Every slot leases a connection of the client's pool for one call
// of the "ip" wrapper; start, attach and release of the stack process are
// in tVornStackClientProcess.cpp.
#include <chrono>
#include <memory>
#include <string>

#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/stack/iProductStackClient.h"
#include "ipstack/stack/tAccessLock.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

class tIpStackList;
class tIpcClientLease;

// Waits of the start and the reap; tests shorten them.
struct tStackProcessTimings {
    // How long the first connection to a new stack process retries.
    std::chrono::milliseconds openWindow{kOpenRetryWindowMs};
    // How long a released, unreachable stack process may take to end.
    std::chrono::milliseconds reapWait{10000};
};

class tVornStackClient : public iProductStackClient {
public:
    using tTimings = tStackProcessTimings;

    // Checks and lower-cases the name; -13025 when it is not a valid stack name.
    tVornStackClient(qvIpStackRef_t handle, std::string name, tTimings timings = {});
    // Destroys the pool (its connections detach).
    ~tVornStackClient() override;
    tVornStackClient(const tVornStackClient&) = delete;
    tVornStackClient& operator=(const tVornStackClient&) = delete;

    // Makes `list` build its product clients as tVornStackClient.
    static void RegisterWith(tIpStackList& list);

    const std::string& GetIpcName() const { return ipcName; }
    // The stack process's id: our child after a start, the reported one after
    // an attach, 0 before.
    int64_t GetStackProcessId() const { return stackProcessId; }

    void StartStackProcess(const std::string& configuration) override;
    void AttachStackProcess() override;
    void CloseClientResources() override;
    void ReleaseStackProcess() override;
    // Whether a process holds the stack's name: it answers an attach, closes
    // the connection, leaves the attach unanswered or is another user's.
    bool IsStackProcessRunning();
    // Whether the stack process takes an attach and maps its block: not when
    // it is shutting down, closes the connection or does not answer.
    bool IsStackProcessReachable();

    qvIpStackRef_t GetHandle() const override;
    const std::string& GetName() const override;
    tAccessLock& GetAccessLock() override;
    void GetInfo(tIpStackInfo& info) override;

    void IpStackGetProperty(uint32_t propertyId, void* buffer, uint64_t* size) override;
    void NetIfGetProperty(uint32_t netifIndex, uint32_t propertyId, void* buffer, uint64_t* size) override;
    void NetIfSetProperty(uint32_t netifIndex, uint32_t propertyId, const char* data, uint64_t* size) override;
    int64_t NetIfAddIPsecPolicy(uint32_t netifIndex, const char* policy, uint32_t mode) override;
    void NetIfStartIPsecPolicy(uint32_t netifIndex, uint64_t* policyContext) override;
    int64_t GetNumClientProcesses() override;
    std::unique_ptr<tIpcClientPool>* GetConnectionPool() override;

    tSocketRef socket(int domain, int type, int protocol, kelerr::Status& status) override;
    tSocketRef accept(tSocketRef& listening, qvsockaddr* address, int* addrlen, kelerr::Status& status) override;
    int bind(tSocketRef& socket, const qvsockaddr* address, int addrlen, kelerr::Status& status) override;
    int connect(tSocketRef& socket, const qvsockaddr* address, int addrlen, kelerr::Status& status) override;
    int listen(tSocketRef& socket, int backlog, kelerr::Status& status) override;
    int recvfrom(tSocketRef& socket, void* buffer, int size, int flags, qvsockaddr* from, int* fromlen,
                 kelerr::Status& status) override;
    int sendto(tSocketRef& socket, const void* data, int size, int flags, const qvsockaddr* to, int tolen,
               kelerr::Status& status) override;
    int setsockopt(tSocketRef& socket, int level, int option, const void* value, int length,
                   kelerr::Status& status) override;
    int getsockopt(tSocketRef& socket, int level, int option, void* value, int* length,
                   kelerr::Status& status) override;
    int getsockname(tSocketRef& socket, qvsockaddr* address, int* addrlen, kelerr::Status& status) override;
    int getpeername(tSocketRef& socket, qvsockaddr* address, int* addrlen, kelerr::Status& status) override;
    int shutdown(tSocketRef& socket, int how, kelerr::Status& status) override;
    int close(tSocketRef& socket, kelerr::Status& status) override;
    int select(qvfd_set* readSet, qvfd_set* writeSet, qvfd_set* exceptSet, const qvtimeval* timeout,
               kelerr::Status& status) override;
    int select(tSocketRef& socket, SelectMode mode, const qvtimeval* timeout, kelerr::Status& status) override;

    void recv_tcp_high_level(tSocketRef& socket, void* buffer, int size, int mode, int timeoutMs, int* received,
                             kelerr::Status& status) override;
    void sendto_high_level(tSocketRef& socket, const void* data, int size, const qvsockaddr* to, int tolen,
                           int timeoutMs, int* sent, kelerr::Status& status) override;
    void recv_udp_high_level(tSocketRef& socket, void* buffer, int size, qvsockaddr* from, int* fromlen,
                             int timeoutMs, int* received, kelerr::Status& status) override;

    uint32_t inet_addr(const char* text) override;
    const char* inet_ntoa(uint32_t address) override;
    int inet_aton(const char* text, uint32_t* address) override;
    const char* inet_ntop(int family, const void* address, char* buffer, int size, kelerr::Status& status) override;
    int inet_pton(int family, const char* text, void* address, kelerr::Status& status) override;
    int getaddrinfo(const char* node, const char* service, const qvaddrinfo* hints, qvaddrinfo** result,
                    kelerr::Status& status) override;
    int getnameinfo(const qvsockaddr* address, int addrlen, char* host, int hostSize, char* service,
                    int serviceSize, int flags, kelerr::Status& status) override;

    void TestIpcWrite(uint32_t useSharedMemory, const char* data, uint64_t size) override;
    void TestIpcRead(uint32_t useSharedMemory, char* buffer, uint64_t size, uint64_t* bytesRead) override;

protected:
    // Builds the table entry of a socket the stack process made (-1: refused).
    virtual tSocketRef MakeSocketEntry(int64_t stackSocket);

private:
    // An idle connection of the pool for one call; -13009 before a start or attach.
    tIpcClientLease Lease();
    // A new entry for `stackSocket`; a failure closes the socket again.
    tSocketRef NewSocketEntry(int64_t stackSocket);

    qvIpStackRef_t handle;
    std::string name;
    std::string ipcName;
    tAccessLock accessLock;
    std::unique_ptr<tIpcClientPool> pool;
    int64_t stackProcessId = 0;
    std::unique_ptr<tIpcClientPool>* poolAccess = &pool;
    const tTimings m_timings;
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
