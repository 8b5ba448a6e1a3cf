/*
 * Runs three small TCP/IP exercises on the host's stack: an echo between two loopback sockets, a
 * listing of interfaces with their addresses, and a connect to a port just closed. One thread
 * plays both ends of the echo, so each send comes before the matching receive. Only the echo and
 * the listing decide the result.
 */
#include "examples/IpStackEcho.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

#include "kelvrnipstack.h"

namespace kelexample {

namespace {

constexpr qvIpStackRef_t kHostStack = -2;
// Passed as the address length, because a qvsockaddr built here holds a copied sockaddr_in.
constexpr int32_t kIpv4Length = sizeof(sockaddr_in);

qvsockaddr Loopback(uint16_t port) {
    sockaddr_in host{};
    host.sin_family = AF_INET;
    host.sin_port = htons(port);
    host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    qvsockaddr address{};
    std::memcpy(&address, &host, sizeof host);
    return address;
}

// A listening TCP socket on a free loopback port; its address in `bound`.
int64_t Listener(qvsockaddr& bound) {
    const int64_t id = qvsocket(kHostStack, QV_AF_INET, QV_SOCK_STREAM, 0);
    // Port 0 lets the system pick a free port; qvgetsockname reads the chosen one back after the
    // bind.
    qvsockaddr any = Loopback(0);
    int32_t length = sizeof bound;
    if (id < 0 || qvbind(id, &any, kIpv4Length) != 0 || qvlisten(id, 1) != 0 ||
        qvgetsockname(id, &bound, &length) != 0)
        return -1;
    return id;
}

void PrintLastError(const char* call) {
    char text[256];
    std::printf("%s failed: %s\n", call, qvgetlasterrorstr(text, sizeof text));
}

int Echo() {
    qvsockaddr address{};
    const int64_t listener = Listener(address);
    if (listener < 0) return PrintLastError("listen"), 1;
    const int64_t client = qvsocket(kHostStack, QV_AF_INET, QV_SOCK_STREAM, 0);
    if (qvconnect(client, &address, kIpv4Length) != 0) return PrintLastError("qvconnect"), 1;
    // The connect above can finish before this accept, since the listening socket queues the
    // connection.
    const int64_t server = qvaccept(listener, nullptr, nullptr);
    char received[16] = {};
    char echoed[16] = {};
    // One byte less than the buffer is read, so the text stays zero-terminated.
    const int32_t length = qvsend(client, "ping", 4, 0) == 4 ? qvrecv(server, received, sizeof received - 1, 0) : -1;
    // The client reads only after the server has sent, else it would block with nobody left to
    // answer.
    const bool ok = length == 4 && qvsend(server, received, length, 0) == length &&
                    qvrecv(client, echoed, sizeof echoed - 1, 0) == length;
    if (ok) std::printf("TCP echo over loopback: %s\n", echoed);
    else PrintLastError("echo");
    qvclose(server);
    qvclose(client);
    qvclose(listener);
    return ok ? 0 : 1;
}

int Interfaces() {
    qvVlanInfo_t* info = nullptr;
    if (qvIpStackGetInfo(kHostStack, 1, &info) != 0) return PrintLastError("qvIpStackGetInfo"), 1;
    for (const qvVlanInfo_t* vlan = info; vlan; vlan = vlan->next) {
        std::printf("host interface %s:", vlan->vlanName);
        for (const qvIpAddressInfo_t* address = vlan->ipAddresses; address; address = address->next)
            std::printf(" %s/%u", address->address, address->prefixLength);
        std::printf("\n");
    }
    // Frees the list from its head, once the loop has finished with its names and addresses.
    qvIpStackFreeInfo(info);
    return 0;
}

// A port that was free a moment ago: nobody listens there.
void RefusedConnect() {
    qvsockaddr address{};
    const int64_t listener = Listener(address);
    qvclose(listener);
    const int64_t client = qvsocket(kHostStack, QV_AF_INET, QV_SOCK_STREAM, 0);
    char text[256];
    if (qvconnect(client, &address, kIpv4Length) != 0)
        std::printf("connect to a closed port: %s\n", qvgetlasterrorstr(text, sizeof text));
    qvclose(client);
}

}  // namespace

int ShowHostIpStack() {
    std::printf("\nThe host's IP stack through libkelvrnipstack:\n");
    int failed = Echo();
    // The |= form runs the listing even when the echo failed.
    failed |= Interfaces();
    RefusedConnect();
    return failed;
}

}  // namespace kelexample
