// kelsim-rpcd ADDRESS [switches]: the stand-in remote API server. Serves the
// endpoint lookup on TCP port 3580 and the remote interface on an ephemeral
// port of the loopback ADDRESS, under the caller's KELVORN_SYSROOT, until
// SIGINT or SIGTERM. Prints one line with the RPC port once it listens.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "simulation/rpcserver/RpcdConnection.h"
#include "simulation/rpcserver/RpcdConnections.h"
#include "simulation/rpcserver/RpcdEndpoint.h"
#include "simulation/rpcserver/RpcdOptions.h"

namespace {

// A signal handler gets no context argument, so the pipe is global; main polls its read end.
int g_stopPipe[2] = {-1, -1};

// Turns a signal into a readable descriptor. write may be called in a signal handler, and the byte
// is never read back, so the pipe stays readable until the loop sees it.
void OnStopSignal(int) {
    const char byte = 's';
    [[maybe_unused]] const ssize_t ignored = ::write(g_stopPipe[1], &byte, 1);
}

// Returns a listening IPv4 socket, or -1 with the reason in `error`. With port 0 the kernel picks
// a free port, which BoundPort reads back.
int Listen(const std::string& address, uint16_t port, std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(fd, 16) != 0) {
        // The text is built before close, which could overwrite errno.
        error = address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

uint16_t BoundPort(int fd) {
    sockaddr_in where{};
    socklen_t length = sizeof where;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
    // The port is kept in network byte order: bytes C3 50 mean 50000, which a little-endian host
    // would read as 20675 without ntohs.
    return ntohs(where.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
    kelrpcd::tOptions options;
    std::string error;
    if (!kelrpcd::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "kelsim-rpcd: %s\n%s", error.c_str(), kelrpcd::Usage());
        return 2;
    }
    // The pipe must exist before the handlers are installed, since OnStopSignal writes to it.
    if (::pipe2(g_stopPipe, O_CLOEXEC) != 0) {
        std::perror("kelsim-rpcd: pipe");
        return 1;
    }
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    const int rpc = Listen(options.address, 0, error);
    // Tried only once the first socket listens, so `error` keeps the reason of the first failure.
    const int lookup = rpc < 0 ? -1 : Listen(options.address, kelrpcd::kEndpointServicePort, error);
    if (rpc < 0 || lookup < 0) {
        std::fprintf(stderr, "kelsim-rpcd: cannot listen on %s\n", error.c_str());
        return 1;
    }
    const uint16_t rpcPort = BoundPort(rpc);
    std::printf("kelsim-rpcd: serving on %s, RPC port %u\n", options.address.c_str(), rpcPort);
    // Stdout is fully buffered when it is a pipe or file: without the flush, a parent waiting for
    // this line would not get it while the server runs.
    std::fflush(stdout);

    kelrpcd::tConnections connections;
    pollfd watched[3] = {{g_stopPipe[0], POLLIN, 0}, {rpc, POLLIN, 0}, {lookup, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 3, -1) < 0) {
            // A stop signal during the wait ends here; the next poll finds its byte in the pipe.
            if (errno == EINTR) continue;
            std::perror("kelsim-rpcd: poll");
            break;
        }
        // Tested ahead of the listeners, so a stop wins over connections still waiting to be
        // accepted.
        if (watched[0].revents != 0) break;
        if ((watched[1].revents & POLLIN) != 0) {
            const int fd = ::accept4(rpc, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                connections.Start(fd, [&options](int connection, const kelrpcd::tPeer& peer) {
                    // `options` is captured by reference: it is declared before `connections`, so
                    // it is destroyed after it.
                    kelrpcd::ServeConnection(connection, peer, options);
                });
        }
        if ((watched[2].revents & POLLIN) != 0) {
            const int fd = ::accept4(lookup, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                connections.Start(fd, [&options, rpcPort](int connection, const kelrpcd::tPeer&) {
                    kelrpcd::AnswerLookup(connection, rpcPort, options);
                });
        }
    }
    ::close(rpc);
    ::close(lookup);
    connections.StopAll();
    return 0;
}
