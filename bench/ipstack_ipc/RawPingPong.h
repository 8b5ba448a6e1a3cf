#pragma once
// The baseline of the IPC call benchmarks: a raw ping-pong of given frames
// over an abstract Unix socket (one server thread per connection) or over a
// socket pair with a child process, and the per-call latency counters (p50,
// p99 in microseconds).
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "ipstack/idl/IpcEndpoint.h"

namespace kelbench {

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

inline void ReportLatencies(benchmark::State& state, std::vector<double>& microseconds) {
    if (microseconds.empty()) return;
    std::sort(microseconds.begin(), microseconds.end());
    const auto at = [&](double fraction) {
        return microseconds[std::min(microseconds.size() - 1, static_cast<size_t>(fraction * microseconds.size()))];
    };
    state.counters["p50_us"] = benchmark::Counter(at(0.50), benchmark::Counter::kAvgThreads);
    state.counters["p99_us"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
    state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(microseconds.size()),
                                                       benchmark::Counter::kIsRate);
}

// A thrift frame: the 4-byte length and `body`.
inline std::string Framed(const std::string& body) {
    const uint32_t length = htonl(static_cast<uint32_t>(body.size()));
    return std::string(reinterpret_cast<const char*>(&length), 4) + body;
}

class tRawPingPong {
public:
    // Serves `endpoint`: every `request` frame read is answered with `reply`,
    // `replyDelay` after it was read.
    tRawPingPong(std::string endpoint, std::string request, std::string reply,
                 std::chrono::microseconds replyDelay = {})
        : m_endpoint(std::move(endpoint)), m_request(std::move(request)), m_reply(std::move(reply)) {
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = 0;
        const sockaddr_un address = Address(length);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(listener, 16) != 0)
            throw std::runtime_error("raw server");
        std::thread([listener, request = m_request, reply = m_reply, replyDelay] {
            for (;;) {
                const int connection = ::accept(listener, nullptr, nullptr);
                if (connection < 0) return;
                std::thread([connection, request, reply, replyDelay] {
                    std::string buffer(request.size(), '\0');
                    while (ReadExactly(connection, buffer.data(), buffer.size())) {
                        if (replyDelay.count() > 0) std::this_thread::sleep_for(replyDelay);
                        if (!WriteAll(connection, reply)) break;
                    }
                    ::close(connection);
                }).detach();
            }
        }).detach();
    }

    // One thread's calls: send the request, read the reply.
    void Run(benchmark::State& state) const {
        const int socket = Connect();
        if (socket < 0) {
            state.SkipWithError("raw connect failed");
            return;
        }
        std::vector<double> latencies;
        std::string reply(m_reply.size(), '\0');
        for (auto _ : state) {
            const auto start = Clock::now();
            if (!Call(socket, reply)) {
                state.SkipWithError("raw ping-pong failed");
                break;
            }
            latencies.push_back(Since(start));
        }
        ::close(socket);
        ReportLatencies(state, latencies);
    }

    // A connection to the server, or -1.
    int Connect() const {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = 0;
        const sockaddr_un address = Address(length);
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            ::close(socket);
            return -1;
        }
        return socket;
    }
    // One call on a connection; `reply` has the reply's size.
    bool Call(int socket, std::string& reply) const {
        return WriteAll(socket, m_request) && ReadExactly(socket, reply.data(), reply.size());
    }
    size_t ReplySize() const { return m_reply.size(); }

    static bool ReadExactly(int socket, char* buffer, size_t size) {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(socket, buffer + done, size - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    static bool WriteAll(int socket, const std::string& bytes) {
        return ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

private:
    sockaddr_un Address(socklen_t& length) const {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = nKELVRNIPSTACK_LIB_23_8::AbstractSocketPath(m_endpoint);
        std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path));
        length = sizeof address;
        return address;
    }
    std::string m_endpoint;
    std::string m_request;
    std::string m_reply;
};

// The same ping-pong served by a child process on one connection, so that a
// call crosses processes as a call to the stack process does. The child
// uses only system calls (the parent may have threads) and ends when the
// connection closes.
class tRawChildPingPong {
public:
    tRawChildPingPong(const std::string& request, const std::string& reply, std::chrono::microseconds replyDelay = {})
        : m_request(request), m_replySize(reply.size()) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        std::string buffer(request.size(), '\0');
        const timespec delay{static_cast<time_t>(replyDelay.count() / 1000000),
                             static_cast<long>(replyDelay.count() % 1000000) * 1000};
        m_child = ::fork();
        if (m_child == 0) {
            ::close(pair[0]);
            while (tRawPingPong::ReadExactly(pair[1], buffer.data(), buffer.size())) {
                if (replyDelay.count() > 0) ::nanosleep(&delay, nullptr);
                if (!tRawPingPong::WriteAll(pair[1], reply)) break;
            }
            ::_exit(0);
        }
        ::close(pair[1]);
        if (m_child < 0) {
            ::close(pair[0]);
            return;
        }
        m_socket = pair[0];
    }
    ~tRawChildPingPong() {
        if (m_socket >= 0) ::close(m_socket);
        if (m_child > 0) ::waitpid(m_child, nullptr, 0);
    }
    tRawChildPingPong(const tRawChildPingPong&) = delete;
    tRawChildPingPong& operator=(const tRawChildPingPong&) = delete;

    bool Valid() const { return m_socket >= 0; }
    // One call; `reply` has the reply's size.
    bool Call(std::string& reply) const {
        return tRawPingPong::WriteAll(m_socket, m_request) &&
               tRawPingPong::ReadExactly(m_socket, reply.data(), reply.size());
    }
    size_t ReplySize() const { return m_replySize; }

private:
    std::string m_request;
    size_t m_replySize;
    pid_t m_child = -1;
    int m_socket = -1;
};

}  // namespace kelbench
