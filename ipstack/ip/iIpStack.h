#pragma once
// The stack object of the stack process. The socket-like operations return
// what their BSD counterpart returns (-1, null or a resolver code on
// failure) and record the failure in the status; they do not throw for a
// failure of the stack. The structural operations throw kelerr::Exception.
// Everything uses the public socket-API numbering.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ipstack/ip/iNetIf.h"
#include "ipstack/shared/tAddrinfoCAdapter.h"
#include "ipstack/shared/tIpStackConfig.h"
#include "ipstack/shared/tIpStackInfo.h"
#include "ipstack/stack/iIpStackClient.h"
#include "kelvrnipstack.h"

namespace kelerr {
class Status;
}

namespace nKELVRNIPSTACK_23_8 {

using nKELVRNIPSTACK_LIB_23_8::SelectMode;
using nKELVRNIPSTACK_LIB_23_8::tAddrinfoCAdapter;
using nKELVRNIPSTACK_LIB_23_8::tIpStackConfig;
using nKELVRNIPSTACK_LIB_23_8::tIpStackInfo;

// A descriptor set as the stack reads it: the count, then the sockets. On
// return the first `count` entries are the ready sockets.
struct tDescriptorSet {
    uint32_t count = 0;
    std::vector<int32_t> sockets;
};

class iIpStack {
public:
    virtual ~iIpStack() = default;

    virtual std::string GetProperty(uint32_t propertyId) = 0;
    // The interface with that index (owned by the stack).
    virtual iNetIf* GetNetIf(uint32_t netifIndex) = 0;
    virtual std::vector<iNetIf*> GetNetIfs() = 0;
    virtual uint32_t GetNumNetIfs() = 0;
    virtual void Initialize(const tIpStackConfig& config) = 0;
    virtual void GetInfo(tIpStackInfo& info) = 0;

    virtual int socket(int domain, int type, int protocol, kelerr::Status& status) = 0;
    virtual int close(int s, kelerr::Status& status) = 0;
    virtual int bind(int s, const qvsockaddr* name, int namelen, kelerr::Status& status) = 0;
    virtual int accept(int s, qvsockaddr* addr, int* addrlen, kelerr::Status& status) = 0;
    virtual int connect(int s, const qvsockaddr* name, int namelen, kelerr::Status& status) = 0;
    virtual int listen(int s, int backlog, kelerr::Status& status) = 0;
    virtual int recvfrom(int s, void* buffer, int len, int flags, qvsockaddr* from, int* fromlen,
                         kelerr::Status& status) = 0;
    virtual int sendto(int s, const void* data, int len, int flags, const qvsockaddr* to, int tolen,
                       kelerr::Status& status) = 0;
    virtual int setsockopt(int s, int level, int optname, const void* optval, int optlen,
                           kelerr::Status& status) = 0;
    virtual int getsockopt(int s, int level, int optname, void* optval, int* optlen, kelerr::Status& status) = 0;
    virtual int getsockname(int s, qvsockaddr* name, int* namelen, kelerr::Status& status) = 0;
    virtual int getpeername(int s, qvsockaddr* name, int* namelen, kelerr::Status& status) = 0;
    virtual int shutdown(int s, int how, kelerr::Status& status) = 0;
    // Absent sets are null; a null time-out waits without limit.
    virtual int select(tDescriptorSet* readfds, tDescriptorSet* writefds, tDescriptorSet* exceptfds,
                       const qvtimeval* timeout, kelerr::Status& status) = 0;
    virtual int select_socket(int s, SelectMode mode, const qvtimeval* timeout, kelerr::Status& status) = 0;
    // Receive modes 1-4; time-outs in milliseconds, -1 without limit.
    virtual int recv_tcp_high_level(int s, void* buffer, int len, int mode, int timeoutMs, int* received,
                                    kelerr::Status& status) = 0;
    virtual int sendto_high_level(int s, const void* data, int len, const qvsockaddr* to, int tolen, int timeoutMs,
                                  int* sent, kelerr::Status& status) = 0;
    virtual int recv_udp_high_level(int s, void* buffer, int len, qvsockaddr* from, int* fromlen, int timeoutMs,
                                    int* received, kelerr::Status& status) = 0;
    // Node and service may be null; the chain (when any) passes to `result`.
    virtual int getaddrinfo(const char* node, const char* service, const qvaddrinfo* hints,
                            std::unique_ptr<tAddrinfoCAdapter>& result) = 0;
    virtual int getnameinfo(const qvsockaddr* addr, int addrlen, char* host, int hostlen, char* serv, int servlen,
                            int flags, kelerr::Status& status) = 0;
    virtual uint32_t inet_addr(const char* text) = 0;
    virtual std::string inet_ntoa(uint32_t address) = 0;
    virtual int inet_aton(const char* text, uint32_t* address) = 0;
    virtual const char* inet_ntop(int family, const void* source, char* buffer, int size,
                                  kelerr::Status& status) = 0;
    virtual int inet_pton(int family, const char* text, void* destination, kelerr::Status& status) = 0;

    // "fusion" for the stack over the TCP/IP kit.
    virtual std::string GetType() = 0;

    // Charges the connection of socket `s` to `owner` (not 0), also after
    // the socket's close; of what the owner's closed sockets leave in the
    // stack (connections that finish or wait in TIME-WAIT) at most
    // `leftovers` stay, and of what every owner's leave at most `together`,
    // the oldest that deliver nothing any more ending first, then the
    // oldest still finishing. A stack that keeps nothing after a close
    // ignores it.
    virtual void ChargeConnection(int s, uint32_t owner, int leftovers, int together) {
        (void)s;
        (void)owner;
        (void)leftovers;
        (void)together;
    }
};

}  // namespace nKELVRNIPSTACK_23_8
