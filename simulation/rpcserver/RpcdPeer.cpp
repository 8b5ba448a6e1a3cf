#include "simulation/rpcserver/RpcdPeer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace kelrpcd {

namespace {

constexpr char kTcpTable[] = "/proc/net/tcp";

// "0100007F:1F90" as the table prints an IPv4 address (its bytes as a
// host-order word) and a port.
bool ParseEndpoint(const std::string& text, uint32_t& address, unsigned& port) {
    unsigned long word = 0;
    char colon = 0;
    if (std::sscanf(text.c_str(), "%8lx%c%4x", &word, &colon, &port) != 3 || colon != ':') return false;
    address = static_cast<uint32_t>(word);
    return true;
}

bool Endpoint(int fd, int (*name)(int, sockaddr*, socklen_t*), sockaddr_in& where) {
    socklen_t length = sizeof where;
    return name(fd, reinterpret_cast<sockaddr*>(&where), &length) == 0 && where.sin_family == AF_INET;
}

}  // namespace

bool tPeer::IsPrivileged() const {
    return known && (uid == 0 || uid == ::geteuid());
}

tPeer ReadPeer(int fd) {
    tPeer peer;
    sockaddr_in own{};
    sockaddr_in other{};
    if (!Endpoint(fd, ::getsockname, own) || !Endpoint(fd, ::getpeername, other)) return peer;
    // The peer's socket is the line whose local end is our remote one and
    // whose remote end is ours.
    std::ifstream table(kTcpTable);
    std::string line;
    std::getline(table, line);  // column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned long uid = 0, inode = 0;
        int timeout = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        uint32_t localAddress = 0, remoteAddress = 0;
        unsigned localPort = 0, remotePort = 0;
        if (!ParseEndpoint(local, localAddress, localPort) || !ParseEndpoint(remote, remoteAddress, remotePort))
            continue;
        if (localAddress == other.sin_addr.s_addr && localPort == ntohs(other.sin_port) &&
            remoteAddress == own.sin_addr.s_addr && remotePort == ntohs(own.sin_port)) {
            // A socket no process holds any more (closed, waiting for our
            // end) is listed without its user, as uid 0: not known.
            if (inode == 0) return peer;
            peer.known = true;
            peer.uid = static_cast<uid_t>(uid);
            return peer;
        }
    }
    return peer;
}

}  // namespace kelrpcd
