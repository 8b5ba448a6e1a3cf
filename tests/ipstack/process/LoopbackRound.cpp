#include "LoopbackRound.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace processtest {

namespace {

qvsockaddr Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = QV_AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    qvsockaddr converted{};
    static_assert(sizeof converted == sizeof address);
    std::memcpy(&converted, &address, sizeof address);
    return converted;
}

// Closes what it holds at the end of the round.
class tRoundSockets {
public:
    ~tRoundSockets() {
        for (int64_t& socket : m_sockets) {
            if (socket > 0) qvclose(socket);
        }
    }
    int64_t& operator[](int which) { return m_sockets[which]; }

private:
    int64_t m_sockets[3] = {-1, -1, -1};
};

// These index tRoundSockets and also set the closing order, since its destructor walks the array
// from 0 up.
enum { kConnecting, kAccepted, kListener };

}  // namespace

// The error number is read before the destructor of sockets runs, so the closes cannot change the
// result.
int32_t LoopbackRound(qvIpStackRef_t stack) {
    tRoundSockets sockets;
    int64_t& listener = sockets[kListener];
    listener = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    if (listener < 0) return qvgetlasterrornum();
    qvsockaddr address = Loopback(0);
    // Port 0 lets the stack choose; qvgetsockname then overwrites address with the chosen port for
    // qvconnect.
    int32_t length = sizeof address;
    if (qvbind(listener, &address, length) != 0 || qvlisten(listener, 1) != 0 ||
        qvgetsockname(listener, &address, &length) != 0) {
        return qvgetlasterrornum();
    }
    int64_t& connecting = sockets[kConnecting];
    connecting = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    if (connecting < 0 || qvconnect(connecting, &address, length) != 0) return qvgetlasterrornum();
    sockets[kAccepted] = qvaccept(listener, nullptr, nullptr);
    if (sockets[kAccepted] < 0) return qvgetlasterrornum();
    return 0;
}

}  // namespace processtest
