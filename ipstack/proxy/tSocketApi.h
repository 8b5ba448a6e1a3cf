#pragma once
// The socket operations of one side of a proxy (the host's own stack or the
// kit stack), so that proxy servers and connections work the same on both.
// Sockets are 64-bit values, constants those of the public socket API; each
// operation reports a failure in its status and returns -1.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/stack/iIpStackClient.h"
#include "kelvrnipstack.h"

namespace nKELVRNIPSTACK_LIB_23_8 {
struct tIpStackInfo;
}

namespace nKELVRNIPSTACK_23_8 {

class iIpStack;
using nKELVRNIPSTACK_LIB_23_8::SelectMode;
using nKELVRNIPSTACK_LIB_23_8::tIpStackInfo;

// A socket address of any family: family at byte 0, port (network order)
// at bytes 2-3; IPv4 address at byte 4; IPv6 flow information at byte 4
// and address at bytes 8-23.
struct qvsockaddr_storage {
    uint16_t ss_family;
    unsigned char ss_data[126];
};
static_assert(sizeof(qvsockaddr_storage) == 128);

struct tSocketApi {
    std::function<int64_t(int32_t family, int32_t type, int32_t protocol, kelerr::Status&)> socket;
    std::function<int32_t(int64_t s, kelerr::Status&)> close;
    std::function<int32_t(int64_t s, void* buffer, int32_t length, int32_t flags, qvsockaddr* from,
                          int32_t* fromLength, kelerr::Status&)>
        recvfrom;
    std::function<int32_t(int64_t s, const void* data, int32_t length, int32_t flags, const qvsockaddr* to,
                          int32_t toLength, kelerr::Status&)>
        sendto;
    // Ready or -1; -13860 when the socket is not ready in time.
    std::function<int32_t(int64_t s, SelectMode mode, qvtimeval timeout, kelerr::Status&)> select_socket;
    std::function<int32_t(int64_t s, const qvsockaddr* address, int32_t length, kelerr::Status&)> connect;
    std::function<int32_t(int64_t s, const qvsockaddr* address, int32_t length, kelerr::Status&)> bind;
    std::function<int64_t(int64_t s, qvsockaddr* peer, int32_t* length, kelerr::Status&)> accept;
    std::function<int32_t(int64_t s, int32_t backlog, kelerr::Status&)> listen;
    std::function<int32_t(int64_t s, int32_t level, int32_t option, const void* value, int32_t length,
                          kelerr::Status&)>
        setsockopt;
    std::function<int32_t(int64_t s, int32_t level, int32_t option, void* value, int32_t* length, kelerr::Status&)>
        getsockopt;
    std::function<int32_t(int64_t s, int32_t how, kelerr::Status&)> shutdown;
    // The side's own resolver; throws kelerr::Exception.
    std::function<qvsockaddr_storage(const std::string& address)> ResolveAddress;
    std::function<void(tIpStackInfo&)> GetInfo;
    // A server listening here without a listen address takes the IPv6 any
    // address instead of the IPv4 one.
    uint8_t dualMode = 0;
};

// The host's own stack; dualMode 0.
tSocketApi MakeHostSocketApi();
// The operations of `stack`, which must outlive every copy of the table;
// dualMode 0.
tSocketApi MakeKitSocketApi(iIpStack& stack);

}  // namespace nKELVRNIPSTACK_23_8
