#include "remote/rpc/RpcEndpointLookup.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <new>

#include "remote/rpc/RpcBinding.h"
#include "remote/rpc/RpcCodes.h"
#include "remote/rpc/RpcTimeouts.h"

namespace {

using Clock = std::chrono::steady_clock;

std::mutex& lookupMutex() {
    static std::mutex mutex;
    return mutex;
}

bool parseDottedQuad(const char* text, in_addr* address) {
    uint32_t value = 0;
    const char* at = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *at++ != '.') return false;
        if (*at < '0' || *at > '9') return false;
        uint32_t number = 0;
        while (*at >= '0' && *at <= '9') {
            number = number * 10 + static_cast<uint32_t>(*at++ - '0');
            if (number > 255) return false;
        }
        value = value << 8 | number;
    }
    if (*at != '\0') return false;
    address->s_addr = htonl(value);
    return true;
}

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The lookup's own non-blocking socket, closed on destruction.
class tRpcEndpointQuery {
public:
    explicit tRpcEndpointQuery(tRpcBinding& binding) : binding_(binding), stepMs_(kelrpc_timeouts().lookupStepMs) {}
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
        if (errno != EINPROGRESS) return false;
        if (!waitFor(POLLOUT, Clock::now() + std::chrono::milliseconds(stepMs_))) return false;
        int pending = -1;
        socklen_t length = sizeof pending;
        return binding_.sockets.getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 && pending == 0;
    }

    bool sendAll(const std::string& request) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(stepMs_);
        size_t sent = 0;
        while (sent < request.size()) {
            const ssize_t n = binding_.sockets.send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!waitFor(POLLOUT, deadline)) return false;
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
            if (!nextByte(c, Clock::now() + std::chrono::milliseconds(stepMs_))) return false;
            if (c == '\n') return true;
            if (c == '\r') continue;
            line.push_back(c);
            if (line.size() >= kRpcLongestAnswerLine) return false;
        }
    }

    // Reads and drops what else comes until the peer closes or is silent.
    void drain() {
        const uint32_t silenceMs = kelrpc_timeouts().lookupDrainMs;
        for (;;) {
            start_ = end_;
            char c;
            if (!nextByte(c, Clock::now() + std::chrono::milliseconds(silenceMs))) return;
        }
    }

private:
    bool waitFor(short events, Clock::time_point deadline) {
        for (;;) {
            short revents = 0;
            const int ready = binding_.sockets.wait(fd_, events, &revents, remainingMs(deadline));
            if (ready > 0) return true;
            if (ready == 0 || errno != EINTR) return false;
        }
    }

    bool nextByte(char& c, Clock::time_point deadline) {
        while (start_ == end_) {
            if (!waitFor(POLLIN, deadline)) return false;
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
    uint32_t stepMs_;
    int fd_ = -1;
    char buffer_[1024];
    size_t start_ = 0;
    size_t end_ = 0;
};

}  // namespace

std::string kelrpc_escape_key(std::string_view key) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(key.size() * 3);
    for (const char c : key) {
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

std::string kelrpc_endpoint_request(std::string_view objectText) {
    std::string key(kRpcEndpointKeyPrefix);
    key.append(objectText);
    return "GET " + kelrpc_escape_key(key) + " HTTP/1.0\r\n\r\n";
}

bool kelrpc_resolve_ipv4(tRpcBinding& binding, const char* host, in_addr* address) {
    if (host == nullptr || *host == '\0') return parseDottedQuad("127.0.0.1", address);
    if (parseDottedQuad(host, address)) return true;
    return binding.sockets.lookupHost(host, address) == 0;
}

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

int kelrpc_query_endpoint(tRpcBinding& binding, const char* host, const char* objectText, uint16_t* port) {
    try {
        const std::string request = kelrpc_endpoint_request(objectText != nullptr ? objectText : "");
        in_addr address{};
        if (!kelrpc_resolve_ipv4(binding, host, &address)) return kRpcInvalidArgument;
        tRpcEndpointQuery query(binding);
        if (!query.connect(address) || !query.sendAll(request)) return kRpcInvalidArgument;

        int found = 0;
        std::string line;
        for (bool more = true; more;) {
            more = query.readLine(line);
            if (const int value = kelrpc_port_from_answer_line(line); value >= 0) {
                found = value;
                break;
            }
        }
        query.drain();
        if (found == 0) return kRpcEndpointNotRegistered;
        *port = static_cast<uint16_t>(found);
        return kRpcOk;
    } catch (const std::bad_alloc&) {
        return kRpcOutOfMemory;
    }
}

int kelrpc_lookup_endpoint(tRpcBinding& binding, uint16_t* port) {
    const std::lock_guard<std::mutex> lock(lookupMutex());
    return kelrpc_query_endpoint(binding, binding.host, binding.objectText, port);
}
