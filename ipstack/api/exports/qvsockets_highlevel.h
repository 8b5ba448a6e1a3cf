#pragma once
// What the high-level TCP and UDP helpers share: address texts and socket
// addresses, the bound socket they open, and the clean-up of a socket that
// has not yet entered the socket table.
#include <cstdint>
#include <string>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/socket/tSocket.h"
#include "ipstack/stack/iIpStackClient.h"
#include "kelvrnipstack.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

struct tIpStackInfo;

// A zeroed 128-byte socket-address buffer.
struct tSockaddrBuffer {
    static constexpr int kSize = 128;
    alignas(8) unsigned char bytes[kSize] = {};

    qvsockaddr* get() { return reinterpret_cast<qvsockaddr*>(bytes); }
    const qvsockaddr* get() const { return reinterpret_cast<const qvsockaddr*>(bytes); }
    uint16_t family() const { return get()->sa_family; }
};

enum tHighLevelKind : int { kHighLevelTcp = 0, kHighLevelUdp = 1 };

// Runs `call` with a fresh status that throws when the call left an error.
template <class Call>
auto Checked(Call&& call) {
    kelerr::StatusThrowGuard status;
    return call(static_cast<kelerr::Status&>(status));
}

// The first address the stack resolves for a numeric text; family 0 when
// it resolves none.
tSockaddrBuffer resolveAddressText(iIpStackClient& stack, const char* text);
// Port in host order for IPv4 and IPv6, else 0; written big-endian.
uint16_t socketAddressPort(const qvsockaddr& address);
void SetSocketAddressPort(qvsockaddr& address, uint16_t port);
// 16 for IPv4, 28 for IPv6, else 0.
int socketAddressLength(const qvsockaddr& address);
// The numeric text; an IPv4-mapped IPv6 address reads as IPv4.
std::string socketAddressToText(iIpStackClient& stack, const qvsockaddr& address);

// A TCP or UDP socket, bound to the local text (an interface index, a VLAN
// name or an address) and port, non-blocking, with the stack's default
// buffer sizes; the remote (or group) text, when given, decides the family.
// Not yet in the socket table; closed again when a step fails.
tSocketRef createBoundSocket(iIpStackClient& stack, tHighLevelKind kind, const char* localText, uint16_t localPort,
                             const char* remoteText);

// Closes a socket that is not in the table with a status of its own, so
// the failure that led here stays the one reported.
void CloseUntabled(iIpStackClient& stack, tSocketRef& socket) noexcept;

// Closes its socket at the end of the scope unless released.
class tUntabledSocket {
public:
    tUntabledSocket(iIpStackClient& stack, tSocketRef& socket) : m_stack(stack), m_socket(socket) {}
    ~tUntabledSocket() {
        if (!m_released) CloseUntabled(m_stack, m_socket);
    }
    tUntabledSocket(const tUntabledSocket&) = delete;
    tUntabledSocket& operator=(const tUntabledSocket&) = delete;
    void Release() { m_released = true; }

private:
    iIpStackClient& m_stack;
    tSocketRef& m_socket;
    bool m_released = false;
};

// Enters the socket in the table and returns its id.
int64_t EnterSocket(const tSocketRef& socket);

// The socket's own address (128-byte buffer).
tSockaddrBuffer OwnAddress(iIpStackClient& stack, tSocketRef& socket);

// Sets a socket option, throwing the stack's failure.
void SetOption(iIpStackClient& stack, tSocketRef& socket, int level, int option, const void* value, int length);

}  // namespace nKELVRNIPSTACK_LIB_23_8
