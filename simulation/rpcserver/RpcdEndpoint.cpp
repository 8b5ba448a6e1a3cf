/*
 * Answers a single lookup: the request is read up to its empty line, its first line is compared
 * with the one expected for the interface key, and the port or a 404 goes back. A request that
 * does not arrive whole gets no answer. The caller keeps the descriptor.
 */
#include "simulation/rpcserver/RpcdEndpoint.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>

namespace kelrpcd {

namespace {

constexpr char kInterfaceKey[] = "Kelmark Devices/KEL-RPC/Interface/3d5295bd-e956-455a-8abd-c8721edbd64f";
constexpr size_t kLongestRequest = 4096;

// Escapes every byte but ASCII letters and digits, so "/" becomes %2F, a space %20 and "-" %2D.
// The client must escape the same way, as the comparison is made on the escaped text.
std::string Escaped(const std::string& key) {
    std::string out;
    for (const unsigned char c : key) {
        if (std::isalnum(c) != 0 && c < 0x80) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The request up to its empty line; false when it does not arrive whole.
bool ReadRequest(int fd, std::string& request) {
    char c = 0;
    while (request.size() < kLongestRequest) {
        const ssize_t got = ::recv(fd, &c, 1, 0);
        if (got < 0 && errno == EINTR) continue;
        // Also the way out when the receive timeout expires: recv then returns -1 with an errno
        // other than EINTR.
        if (got <= 0) return false;
        request += c;
        if (request.size() >= 4 && request.compare(request.size() - 4, 4, "\r\n\r\n") == 0) return true;
    }
    return false;
}

void SendAll(int fd, const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const ssize_t sent = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;
        at += static_cast<size_t>(sent);
    }
}

}  // namespace

void AnswerLookup(int fd, uint16_t rpcPort, const tOptions& options) {
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string request;
    if (!ReadRequest(fd, request)) return;
    const std::string expected = "GET " + Escaped(kInterfaceKey) + " HTTP/1.0\r\n";
    // Only the request line is compared; header lines after it are ignored.
    if (request.compare(0, expected.size(), expected) != 0) {
        SendAll(fd, "HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n\r\n");
        return;
    }
    std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    // Port 1024 gives the line "Mapping=1024", or "Port=1024" under the switch.
    if (!options.lookupNoPort)
        answer += std::string(options.lookupPortKey ? "Port=" : "Mapping=") + std::to_string(rpcPort) + "\r\n";
    SendAll(fd, answer);
}

}  // namespace kelrpcd
