// Who the stand-in server takes the other end of a connection for: only a
// socket a process still holds tells its user.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "simulation/rpcserver/RpcdPeer.h"

namespace {

constexpr uid_t kPeerNobody = 65534;

struct PeerListener {
    PeerListener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        port = ntohs(address.sin_port);
    }
    ~PeerListener() { ::close(fd); }
    int fd = -1;
    uint16_t port = 0;
};

// The state the kernel's TCP table lists for the socket bound to local port
// `port` ("01" established, "05" closed and waiting for the peer's end...).
std::string StateOfLocalPort(uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (fields >> slot >> local >> remote >> state && local.ends_with(wanted)) return state;
    }
    return {};
}

enum class Client { Kept, ClosedFirst };

// A connection to `listener` made by a process of user `uid` (IPv6 socket
// to the mapped address when `v6`); the accepted end, with the client's
// process still holding its socket (Kept) or gone and its socket closed.
// `release` ends a kept client.
int AcceptFrom(const PeerListener& listener, uid_t uid, bool v6, Client client, int* release) {
    int ready[2];
    int done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(done[1]);
        char ok = 0;
        if (::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0) {
            int fd = -1;
            if (v6) {
                fd = ::socket(AF_INET6, SOCK_STREAM, 0);
                sockaddr_in6 to{};
                to.sin6_family = AF_INET6;
                to.sin6_port = htons(listener.port);
                ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &to.sin6_addr);
                ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
            } else {
                fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(listener.port);
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
            }
            if (client == Client::ClosedFirst) ::close(fd);
        }
        [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
        n = ::read(done[0], &ok, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char ok = 0;
    if (::read(ready[0], &ok, 1) != 1 || !ok) ADD_FAILURE() << "the client did not connect";
    ::close(ready[0]);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int accepted = ::accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (client == Client::ClosedFirst) {
        // Once the close has run its course the table lists the socket as
        // waiting for the other end, no longer with its user.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (StateOfLocalPort(ntohs(peer.sin_port)) != "05" && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        EXPECT_EQ(StateOfLocalPort(ntohs(peer.sin_port)), "05");
    }
    *release = done[1];
    return accepted;
}

TEST(RpcdPeer, OnlyRootAndTheServersUserArePrivilegedAndOnlyWhileTheyHoldTheirSocket) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    struct Case {
        const char* name;
        uid_t uid;
        bool v6;
        Client client;
        bool known;
        bool privileged;
    };
    const Case cases[] = {
        {"root, connected", 0, false, Client::Kept, true, true},
        {"another user, connected", kPeerNobody, false, Client::Kept, true, false},
        {"another user, closed before the server looked", kPeerNobody, false, Client::ClosedFirst, false, false},
        {"root, closed before the server looked", 0, false, Client::ClosedFirst, false, false},
        {"another user over an IPv6 socket", kPeerNobody, true, Client::Kept, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerListener listener;
        int release = -1;
        const int accepted = AcceptFrom(listener, c.uid, c.v6, c.client, &release);
        ASSERT_GE(accepted, 0);
        const kelrpcd::tPeer peer = kelrpcd::ReadPeer(accepted);
        EXPECT_EQ(peer.known, c.known);
        if (c.known) {
            EXPECT_EQ(peer.uid, c.uid);
        }
        EXPECT_EQ(peer.IsPrivileged(), c.privileged);
        ::close(release);
        ::close(accepted);
        ::wait(nullptr);
    }
}

}  // namespace
