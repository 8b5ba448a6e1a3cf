/*
 * Judges from a request's arguments alone whether it needs privilege, and with which error it is
 * refused. UnprivilegedOptionValue lowers a value instead of refusing it. Nothing here looks at
 * who is asking, so that is for the caller to settle.
 */
#include "ipstack/ipc/PrivilegedRequests.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

#include "kelvrnipstack.h"
#include "kelvrnipstackStatus.h"

namespace nKELVRNIPSTACK_23_8 {

// The first socket code is -13800, so these are -13801 and -13813.
static_assert(KELVRNIPSTACKP_ERR_NOT_PERMITTED == kelvrnipstackErrSocketFirst - 1);
static_assert(KELVRNIPSTACKP_ERR_ACCESS_DENIED == kelvrnipstackErrSocketFirst - 13);

int32_t PrivilegeRefusalOfSocket(int32_t domain, int32_t type) {
    // The kind without the flags Linux takes with it.
    const int32_t kind = type & 0xF;
    const bool raw = kind == QV_SOCK_RAW || kind == SOCK_PACKET;
    return raw || domain == AF_PACKET ? KELVRNIPSTACKP_ERR_NOT_PERMITTED : 0;
}

int32_t PrivilegeRefusalOfBind(const std::string& name) {
    // Family and port lead both address layouts.
    uint16_t family = 0;
    uint16_t port = 0;
    // 0 only means no privilege refusal; a name too short to judge is not thereby valid.
    if (name.size() < sizeof family + sizeof port) return 0;
    std::memcpy(&family, name.data(), sizeof family);
    std::memcpy(&port, name.data() + sizeof family, sizeof port);
    if (family != QV_AF_INET && family != QV_AF_INET6) return 0;
    // Port bytes 00 50 become 80, which is refused, while 1F 90 become 8080 and pass.
    port = ntohs(port);
    return port != 0 && port < kFirstUnprivilegedPort ? KELVRNIPSTACKP_ERR_ACCESS_DENIED : 0;
}

int32_t PrivilegeRefusalOfOption(int32_t level, int32_t optname) {
    return level == QV_SOL_SOCKET && optname == QV_SO_BINDTODEVICE ? KELVRNIPSTACKP_ERR_NOT_PERMITTED : 0;
}

std::string UnprivilegedOptionValue(int32_t level, int32_t optname, std::string value) {
    uint32_t size = 0;
    if (level != QV_SOL_SOCKET || optname != QV_SO_RCVBUF || value.size() < sizeof size) return value;
    std::memcpy(&size, value.data(), sizeof size);
    // A size of -1 reads as 4294967295 and is lowered to 212992.
    if (size > kMaxUnprivilegedReceiveBuffer) {
        size = kMaxUnprivilegedReceiveBuffer;
        std::memcpy(value.data(), &size, sizeof size);
    }
    return value;
}

}  // namespace nKELVRNIPSTACK_23_8
