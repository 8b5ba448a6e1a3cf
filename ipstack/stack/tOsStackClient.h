/*
 * Declares the stack client that serves calls on the host rather than through a leased connection
 * to a stack process. Callers reach the one object through Instance() and use it through the
 * iIpStackClient interface, so code holding that interface need not know which kind of stack it
 * talks to. Sockets travel as tSocketRef entries: socket and accept hand them out, and the other
 * socket slots take one back, so one of those two has to come first. The socket slots report
 * failures through the caller's Status as well as by their result.
 */
#pragma once
// The stack client of the host operating system's stack (handle -2): every
// socket, conversion and resolver operation runs on the host through
// OsStack; property, IPsec, pool, high-level and reverse-resolution
// operations are refused with -13847.
#include "ipstack/stack/iIpStackClient.h"
#include "ipstack/stack/tAccessLock.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// Final, with a private constructor: outside code cannot default-construct a second client, and no
// derived class can change a slot.
class tOsStackClient final : public iIpStackClient {
public:
    // "__OsIpStack__"
    static const std::string& Name();
    // The process's host client: never destroyed, so socket entries reach
    // it directly as long as the process runs.
    static tOsStackClient& Instance();

    qvIpStackRef_t GetHandle() const override;
    const std::string& GetName() const override;
    // Returned by reference, so callers lock the same object and not a copy of it.
    tAccessLock& GetAccessLock() override;
    void GetInfo(tIpStackInfo& info) override;

    // The property and IPsec slots are here because the interface requires them. They take no
    // Status, so a refusal has no status argument to be reported through.
    void IpStackGetProperty(uint32_t propertyId, void* buffer, uint64_t* size) override;
    void NetIfGetProperty(uint32_t netifIndex, uint32_t propertyId, void* buffer, uint64_t* size) override;
    void NetIfSetProperty(uint32_t netifIndex, uint32_t propertyId, const char* data, uint64_t* size) override;
    int64_t NetIfAddIPsecPolicy(uint32_t netifIndex, const char* policy, uint32_t mode) override;
    void NetIfStartIPsecPolicy(uint32_t netifIndex, uint64_t* policyContext) override;
    int64_t GetNumClientProcesses() override;
    // The return type points at a pool's owning pointer; this client has no such member, since its
    // calls need no IPC connection.
    std::unique_ptr<tIpcClientPool>* GetConnectionPool() override;

    // The result is an entry and not a bare descriptor, so a refusal is read from status; the
    // entry then stands for descriptor -1.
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
    // This overload takes no entry, so nothing in the call ties the sets to socket entries. The
    // one below waits on a single entry in one mode.
    int select(qvfd_set* readSet, qvfd_set* writeSet, qvfd_set* exceptSet, const qvtimeval* timeout,
               kelerr::Status& status) override;
    int select(tSocketRef& socket, SelectMode mode, const qvtimeval* timeout, kelerr::Status& status) override;

    // These three return void: the byte count has its own out parameter and the outcome goes to
    // status. As this client refuses them, host sockets are served by recvfrom and sendto.
    void recv_tcp_high_level(tSocketRef& socket, void* buffer, int size, int mode, int timeoutMs, int* received,
                             kelerr::Status& status) override;
    void sendto_high_level(tSocketRef& socket, const void* data, int size, const qvsockaddr* to, int tolen,
                           int timeoutMs, int* sent, kelerr::Status& status) override;
    void recv_udp_high_level(tSocketRef& socket, void* buffer, int size, qvsockaddr* from, int* fromlen,
                             int timeoutMs, int* received, kelerr::Status& status) override;

    uint32_t inet_addr(const char* text) override;
    // No buffer is passed in, so the text does not belong to the caller; copy it if it is needed
    // later. inet_ntop writes to the caller's own buffer instead.
    const char* inet_ntoa(uint32_t address) override;
    int inet_aton(const char* text, uint32_t* address) override;
    const char* inet_ntop(int family, const void* address, char* buffer, int size, kelerr::Status& status) override;
    int inet_pton(int family, const char* text, void* address, kelerr::Status& status) override;
    int getaddrinfo(const char* node, const char* service, const qvaddrinfo* hints, qvaddrinfo** result,
                    kelerr::Status& status) override;
    int getnameinfo(const qvsockaddr* address, int addrlen, char* host, int hostSize, char* service,
                    int serviceSize, int flags, kelerr::Status& status) override;

private:
    tOsStackClient() = default;

    // A new socket entry for a host descriptor (-1 when the host refused).
    tSocketRef MakeSocketEntry(int descriptor);

    // The only data member: what belongs to a single socket is kept in its entry, not in this
    // client.
    tAccessLock m_accessLock;
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
