/*
 * Finds a server's TCP port by asking the endpoint service on its host over a separate,
 * short-lived connection. kelrpc_query_endpoint builds the request and resolves the host, then
 * drives a tRpcEndpointQuery through connect, sendAll, readLine and drain in that order. These
 * steps share one socket, one receive buffer and one deadline. The first answer line with a known
 * key decides the result, and socket calls go through the binding's function table.
 */
#include "remote/rpc/RpcEndpointLookup.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <new>

#include "remote/rpc/RpcBinding.h"
#include "remote/rpc/RpcCodes.h"
#include "remote/rpc/RpcTimeouts.h"

namespace {

bool parseDottedQuad(const char* text, in_addr* address) {
    uint32_t value = 0;
    const char* at = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *at++ != '.') return false;
        if (*at < '0' || *at > '9') return false;
        uint32_t number = 0;
        while (*at >= '0' && *at <= '9') {
            number = number * 10 + static_cast<uint32_t>(*at++ - '0');
            // Tested inside the loop, so a long run of digits ends before the number can overflow.
            if (number > 255) return false;
        }
        value = value << 8 | number;
    }
    if (*at != '\0') return false;
    address->s_addr = htonl(value);
    return true;
}

// The lookup's own non-blocking socket, closed on destruction. Every step
// waits only until the lookup's one deadline.
class tRpcEndpointQuery {
public:
    tRpcEndpointQuery(tRpcBinding& binding, const tRpcDeadline& deadline) : binding_(binding), deadline_(deadline) {}
    // Closes the socket on every way out of the query, including a connect that failed halfway.
    ~tRpcEndpointQuery() {
        if (fd_ >= 0) binding_.sockets.close(fd_);
    }
    tRpcEndpointQuery(const tRpcEndpointQuery&) = delete;
    tRpcEndpointQuery& operator=(const tRpcEndpointQuery&) = delete;

    bool connect(const in_addr& host) {
        fd_ = binding_.sockets.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (fd_ < 0 || binding_.sockets.setNonBlocking(fd_, true) != 0) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = binding_.sockets.hostToNetwork16(kRpcEndpointServicePort);
        address.sin_addr = host;
        if (binding_.sockets.connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
        // A non-blocking connect normally reports EINPROGRESS; any other error is final.
        if (errno != EINPROGRESS) return false;
        if (!waitFor(POLLOUT)) return false;
        // Becoming writable only shows that the attempt has ended; SO_ERROR tells whether it
        // succeeded. The start value -1 counts as a failure should the option leave it untouched.
        int pending = -1;
        socklen_t length = sizeof pending;
        return binding_.sockets.getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 && pending == 0;
    }

    bool sendAll(const std::string& request) {
        size_t sent = 0;
        while (sent < request.size()) {
            // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it
            // SIGPIPE could end the process.
            const ssize_t n = binding_.sockets.send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!waitFor(POLLOUT)) return false;
            } else {
                return false;
            }
        }
        return true;
    }

    // The next answer line without carriage returns; false at the end of
    // data, after a time-out or for a line that reached the longest length.
    bool readLine(std::string& line) {
        line.clear();
        for (;;) {
            char c;
            if (!nextByte(c)) return false;
            if (c == '\n') return true;
            if (c == '\r') continue;
            line.push_back(c);
            if (line.size() >= kRpcLongestAnswerLine) return false;
        }
    }

    // Reads and drops what else comes until the peer closes or the
    // deadline passes.
    void drain() {
        for (;;) {
            // Drops the buffered bytes at once, so nextByte has to receive again.
            start_ = end_;
            char c;
            if (!nextByte(c)) return;
        }
    }

private:
    // The remaining time is worked out anew in each round, so interrupted waits do not extend the
    // deadline. revents is not looked at: the socket call that follows shows what happened.
    bool waitFor(short events) {
        for (;;) {
            const int leftMs = deadline_.RemainingMs();
            if (leftMs == 0) return false;
            short revents = 0;
            const int ready = binding_.sockets.wait(fd_, events, &revents, leftMs);
            if (ready > 0) return true;
            if (ready == 0 || errno != EINTR) return false;
        }
    }

    // Hands out bytes from the buffer and receives only when it is empty. A receive that finds
    // nothing after all goes back to waiting, still bound by the deadline.
    bool nextByte(char& c) {
        while (start_ == end_) {
            if (!waitFor(POLLIN)) return false;
            const ssize_t n = binding_.sockets.recv(fd_, buffer_, sizeof buffer_, 0);
            if (n == 0) return false;
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                return false;
            }
            start_ = 0;
            end_ = static_cast<size_t>(n);
        }
        c = buffer_[start_++];
        return true;
    }

    tRpcBinding& binding_;
    const tRpcDeadline deadline_;
    int fd_ = -1;
    char buffer_[1024];
    size_t start_ = 0;
    size_t end_ = 0;
};

}  // namespace

std::string kelrpc_escape_key(std::string_view key) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    // Room for the worst case, in which every byte becomes three characters.
    escaped.reserve(key.size() * 3);
    for (const char c : key) {
        // Unsigned, because a negative char shifted right would index before the start of kHex. A
        // slash, 0x2F, becomes "%2F".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
            escaped.push_back(c);
        } else {
            escaped.push_back('%');
            escaped.push_back(kHex[byte >> 4]);
            escaped.push_back(kHex[byte & 0x0F]);
        }
    }
    return escaped;
}

// The prefix is escaped together with the object text, so no space or line break in either can
// split the request line. The empty line ends the request.
std::string kelrpc_endpoint_request(std::string_view objectText) {
    std::string key(kRpcEndpointKeyPrefix);
    key.append(objectText);
    return "GET " + kelrpc_escape_key(key) + " HTTP/1.0\r\n\r\n";
}

bool kelrpc_resolve_ipv4(tRpcBinding& binding, const char* host, in_addr* address) {
    if (host == nullptr || *host == '\0') return parseDottedQuad("127.0.0.1", address);
    // Numeric addresses are settled here and cost no name look-up.
    if (parseDottedQuad(host, address)) return true;
    return binding.sockets.lookupHost(host, address) == 0;
}

// The difference between -1 and 0 matters to the caller: -1 lets the search go on, 0 ends it
// without a port. Text after the digits is ignored, so "Port=4711 x" gives 4711, while "Port=x"
// and "Port=70000" give 0.
int kelrpc_port_from_answer_line(std::string_view line) {
    std::string_view rest;
    if (line.starts_with("Mapping=")) {
        rest = line.substr(8);
    } else if (line.starts_with("Port=")) {
        rest = line.substr(5);
    } else {
        return -1;
    }
    uint32_t value = 0;
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        value = value * 10 + static_cast<uint32_t>(rest[digits] - '0');
        if (value > 0xFFFF) return 0;
        ++digits;
    }
    return static_cast<int>(value);
}

int kelrpc_query_endpoint(tRpcBinding& binding, const char* host, const char* objectText, uint16_t* port,
                          const tRpcDeadline* within) {
    try {
        const std::string request = kelrpc_endpoint_request(objectText != nullptr ? objectText : "");
        in_addr address{};
        if (!kelrpc_resolve_ipv4(binding, host, &address)) return kRpcInvalidArgument;
        // The deadline is made after the host has been resolved and covers connecting, sending and
        // reading.
        tRpcEndpointQuery query(binding, tRpcDeadline::In(kelrpc_timeouts().lookupLimitMs, within));
        if (!query.connect(address) || !query.sendAll(request)) return kRpcInvalidArgument;

        int found = 0;
        std::string line;
        for (bool more = true; more;) {
            // The line is examined even when readLine returns false, so a last line without a
            // newline still counts.
            more = query.readLine(line);
            if (const int value = kelrpc_port_from_answer_line(line); value >= 0) {
                found = value;
                break;
            }
        }
        if (found == 0) return kRpcEndpointNotRegistered;
        // The port is known by now; reading on lets the service finish its answer, since closing
        // with unread data can reset the connection.
        query.drain();
        *port = static_cast<uint16_t>(found);
        return kRpcOk;
    } catch (const std::bad_alloc&) {
        return kRpcOutOfMemory;
    }
}

int kelrpc_lookup_endpoint(tRpcBinding& binding, uint16_t* port, const tRpcDeadline* within) {
    return kelrpc_query_endpoint(binding, binding.host, binding.objectText, port, within);
}
