// One table of socket scenarios run three ways against Linux peers in the
// peer namespace: with Linux's own sockets, with the API on the host stack
// (both over a veth pair) and with the API on the real stack process (over
// the TAP). Each scenario reads as a line of outcomes; the API ways must
// read as Linux does, except where the host stack's error numbers are its
// own (listed with the reason).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KitStackFixture.h"
#include "ipstack/api/exports/ExportTestSupport.h"
#include "ipstack/stack/doubles/VethPair.h"
#include "kelvrnipstack.h"
#include "support/Wait.h"

namespace kite2e {
namespace {

using keltest::kWaitTimeoutMs;

constexpr char kVethOwn[] = "10.86.0.1";
constexpr char kVethPeer[] = "10.86.0.2";
constexpr char kVethOwn6[] = "fd00:86::1";
constexpr char kVethPeer6[] = "fd00:86::2";

std::string ErrnoName(int e) {
    static const std::map<int, std::string> names = {
        {EINVAL, "EINVAL"},           {EADDRNOTAVAIL, "EADDRNOTAVAIL"}, {ECONNRESET, "ECONNRESET"},
        {ENOTCONN, "ENOTCONN"},       {ECONNREFUSED, "ECONNREFUSED"},   {EINPROGRESS, "EINPROGRESS"},
        {EAGAIN, "EAGAIN"},           {EHOSTUNREACH, "EHOSTUNREACH"},   {EADDRINUSE, "EADDRINUSE"},
        {ECONNABORTED, "ECONNABORTED"},   {EPIPE, "EPIPE"},                 {EMSGSIZE, "EMSGSIZE"},
        {ENOBUFS, "ENOBUFS"},         {ENETUNREACH, "ENETUNREACH"}};
    const auto found = names.find(e);
    return found != names.end() ? found->second : "errno " + std::to_string(e);
}

// The API's socket error numbers by their Linux names.
std::string SocketErrorName(int32_t number) {
    static const std::map<int32_t, int> errnos = {
        {13822, EINVAL},      {13850, EADDRNOTAVAIL}, {13855, ECONNRESET}, {13858, ENOTCONN},
        {13861, ECONNREFUSED}, {13838, EINPROGRESS},   {13837, EAGAIN},     {13864, EHOSTUNREACH},
        {13849, EADDRINUSE},  {13854, ECONNABORTED},  {13831, EPIPE},      {13841, EMSGSIZE},
        {13856, ENOBUFS},     {13852, ENETUNREACH}};
    const auto found = errnos.find(number);
    return found != errnos.end() ? ErrnoName(found->second) : "status " + std::to_string(number);
}

// The outcomes of the steps, in the order written (the elements of a
// braced list are evaluated in order, the operands of + are not).
std::string Join(std::initializer_list<std::string> steps) {
    std::string out;
    for (const std::string& step : steps) out += (out.empty() ? "" : " ") + step;
    return out;
}

// Linux sockets in the peer namespace: made on a thread that entered it.
class tPeer {
public:
    explicit tPeer(pid_t holder) : m_holder(holder) {}

    // A listener; with `receiveBuffer` its connections read slowly: the
    // window closes after a few kilobytes.
    int Listen(const char* address, uint16_t port, int receiveBuffer = 0, int backlog = 8) {
        const int fd = Make(SOCK_STREAM);
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        const sockaddr_in in = Address(address, port);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&in), sizeof in), 0) << std::strerror(errno);
        EXPECT_EQ(::listen(fd, backlog), 0);
        return fd;
    }
    // A connection to the stack under test, made within the wait.
    int Connect(const char* address, uint16_t port) {
        const int fd = Make(SOCK_STREAM);
        fcntl(fd, F_SETFL, O_NONBLOCK);
        const sockaddr_in in = Address(address, port);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&in), sizeof in);
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        EXPECT_EQ(::poll(&p, 1, kWaitTimeoutMs), 1);
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        EXPECT_EQ(error, 0) << std::strerror(error);
        fcntl(fd, F_SETFL, 0);
        return fd;
    }
    // A connection request begun without waiting for its answer.
    int StartConnect(const char* address, uint16_t port) {
        const int fd = Make(SOCK_STREAM);
        fcntl(fd, F_SETFL, O_NONBLOCK);
        const sockaddr_in in = Address(address, port);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&in), sizeof in);
        return fd;
    }
    // Whether a request begun connects within `ms`.
    static bool Connects(int fd, int ms) {
        pollfd p{fd, POLLOUT, 0};
        int error = -1;
        socklen_t length = sizeof error;
        return ::poll(&p, 1, ms) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    // Sends a byte and waits for its acknowledgement: the other end holds
    // the connection (a handshake's last ACK alone may still be on its way).
    static bool Acknowledged(int fd) {
        if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) return false;
        return keltest::waitFor([fd] {
            int unacknowledged = -1;
            return ::ioctl(fd, TIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
        });
    }
    static int Accept(int listener) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, kWaitTimeoutMs) != 1) return -1;
        return ::accept(listener, nullptr, nullptr);
    }
    // What a receive finds within the wait: "data", "end", an error name or "nothing".
    static std::string Read(int fd) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kWaitTimeoutMs) != 1) return "nothing";
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        return n > 0 ? "data" : n == 0 ? "end" : ErrnoName(errno);
    }
    // Reads until the end or an error: the bytes read, and "end", the
    // error's name or "nothing" (no answer within the wait).
    static std::pair<int64_t, std::string> ReadAll(int fd) {
        int64_t total = 0;
        std::vector<char> buffer(65536);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kWaitTimeoutMs) != 1) return {total, "nothing"};
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) return {total, n == 0 ? "end" : ErrnoName(errno)};
            total += n;
        }
    }
    static void Abort(int fd) {
        const linger off{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        ::close(fd);
    }
    static void Send(int fd, const std::string& bytes) {
        EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())) << std::strerror(errno);
    }
    // Each payload as one datagram from one socket to (address, port).
    void SendDatagrams(const char* address, uint16_t port, std::initializer_list<std::string> payloads) {
        const int fd = Make(SOCK_DGRAM);
        const sockaddr_in in = Address(address, port);
        for (const std::string& payload : payloads)
            EXPECT_EQ(::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&in), sizeof in),
                      ssize_t(payload.size()))
                << std::strerror(errno);
        ::close(fd);
    }

private:
    static sockaddr_in Address(const char* address, uint16_t port) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        inet_pton(AF_INET, address, &in.sin_addr);
        return in;
    }
    int Make(int type) {
        int fd = -1;
        std::thread([&] {
            const int ns = ::open(("/proc/" + std::to_string(m_holder) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
            if (ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0) fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
            if (ns >= 0) ::close(ns);
        }).join();
        EXPECT_GE(fd, 0);
        return fd;
    }
    pid_t m_holder;
};

// The peer's bytes of long payloads: a repeating alphabet.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char('a' + i % 26);
    return bytes;
}

// One way of making socket calls. Results read "0", a count, or "-1 NAME".
class tWay {
public:
    virtual ~tWay() = default;
    const char* own = nullptr;
    const char* peer = nullptr;
    const char* peer6 = nullptr;  // the peer's IPv6 address
    uint16_t portBase = 0;

    virtual int64_t Socket(int type) = 0;  // QV_SOCK_STREAM or QV_SOCK_DGRAM
    virtual int64_t Socket6(int type) = 0;  // the same over IPv6
    virtual std::string Bind(int64_t s, const char* address, uint16_t port) = 0;
    virtual std::string Listen(int64_t s, int backlog = 8) = 0;
    virtual std::string Connect(int64_t s, const char* address, uint16_t port) = 0;
    virtual std::string Receive(int64_t s) = 0;
    // A send of `length` bytes of the pattern, to (address, port) when
    // `address` is not null.
    virtual std::string SendTo(int64_t s, int length, const char* address = nullptr, uint16_t port = 0) = 0;
    virtual std::string SendTo6(int64_t s, int length, const char* address, uint16_t port) = 0;
    virtual std::string Connect6(int64_t s, const char* address, uint16_t port) = 0;
    virtual std::string Bind6(int64_t s, const char* address, uint16_t port) = 0;
    virtual std::string V6Only(int64_t s) = 0;  // sets IPv6-only
    // An option of the socket level (the API's number) read or set to
    // `value` with `length` bytes: "RESULT" and, for a read, the length it
    // left.
    virtual std::string GetOption(int64_t s, int option, int length) = 0;
    virtual std::string SetOption(int64_t s, int option, int length, int32_t value = 4096) = 0;
    // An integer option of the socket level read whole: its value or "-1 NAME".
    virtual std::string OptionValue(int64_t s, int option) = 0;
    // A select of the socket for reading or writing, waiting at most `ms`:
    // its result, and "in the set" when the set still names the socket.
    virtual std::string Select(int64_t s, bool write, int ms) = 0;
    virtual std::string Shutdown(int64_t s, int how) = 0;
    virtual std::string Close(int64_t s) = 0;
    virtual std::string Linger(int64_t s, int on, int seconds) = 0;
    virtual std::string NonBlocking(int64_t s) = 0;
    virtual std::string Blocking(int64_t s) = 0;
    // The bytes queued for receiving.
    virtual int Queued(int64_t s) = 0;
    // Sends `chunk` bytes at a time on a non-blocking socket until the send
    // buffer is full (or `most` bytes went): the bytes the sends took.
    virtual int64_t Fill(int64_t s, int chunk, int64_t most) = 0;
    // Whether the socket becomes readable (or writable) within the wait.
    virtual bool Ready(int64_t s, bool write) = 0;
    // The pending error by name, "0" for none, read with `size` bytes (a
    // short read gets the value's first bytes).
    virtual std::string PendingError(int64_t s, int size = 4) = 0;
    // Closes a socket that a receive on another thread blocks on.
    virtual void Abandon(int64_t s) { Close(s); }
    // A receive of at most `length` bytes with the API's flags (1 peek, 2
    // wait-all): "COUNT TEXT", the text shown up to 16 bytes, longer ones
    // as "COUNT bytes" and whether they hold the peer's pattern.
    virtual std::string ReceiveFlags(int64_t s, int length, int flags) = 0;
    // An accept, with or without room for the peer's address: the new
    // socket (-1 on failure), `outcome` "accepted" or "-1 NAME".
    virtual int64_t Accept(int64_t listener, bool withAddress, std::string& outcome) = 0;

    // ReceiveFlags on another thread; `meanwhile` runs once the receive
    // sits in its system call or waits for the stack process's reply (or
    // has returned). A receive still blocked
    // after the wait is ended by a close and reads "blocked".
    std::string ReceiveFlagsWhile(int64_t s, int length, int flags, const std::function<void()>& meanwhile) {
        std::atomic<pid_t> receiver{0};
        auto done = std::async(std::launch::async, [&] {
            receiver = keltest::currentThreadId();
            return ReceiveFlags(s, length, flags);
        });
        keltest::waitFor([&] { return receiver != 0; });
        keltest::waitFor([&] {
            const long call = keltest::blockedSyscallOf(receiver);
            return call == SYS_recvfrom || call == keltest::kIpcReplyWait ||
                   done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        meanwhile();
        if (done.wait_for(keltest::kWaitTimeout) == std::future_status::ready) return done.get();
        Abandon(s);
        done.wait();
        return "blocked";
    }
    std::string ReceiveFlagsSoon(int64_t s, int length, int flags) {
        return ReceiveFlagsWhile(s, length, flags, [] {});
    }

    // A receive that must answer: it runs on a thread; when it still blocks
    // after the wait, the socket is closed (which wakes it) and the outcome
    // reads "blocked".
    std::string ReceiveSoon(int64_t s) {
        auto done = std::async(std::launch::async, [this, s] { return Receive(s); });
        if (done.wait_for(keltest::kWaitTimeout) == std::future_status::ready) return done.get();
        Abandon(s);
        done.wait();
        return "blocked";
    }
    // Closes the socket while a receive blocks on it on another thread:
    // what the receive returned.
    std::string CloseDuringReceive(int64_t s) {
        std::atomic<pid_t> receiver{0};
        auto done = std::async(std::launch::async, [this, s, &receiver] {
            receiver = keltest::currentThreadId();
            return Receive(s);
        });
        const bool blocked = keltest::waitFor([&] { return receiver != 0; }) &&
                             keltest::waitUntilReceiving(receiver);
        const std::string closed = Close(s);
        if (done.wait_for(keltest::kWaitTimeout) != std::future_status::ready) return "still blocked";
        return Join({blocked ? "blocked" : "not blocked", "close", closed + ",", "receive", done.get()});
    }
};


std::string Received(int result, const char* bytes, const std::string& lastError) {
    if (result < 0) return "-1 " + lastError;
    const std::string text(bytes, size_t(result));
    if (text.size() <= 16) return std::to_string(result) + (text.empty() ? "" : " " + text);
    return std::to_string(result) + (text == Pattern(text.size()) ? " bytes of the pattern" : " bytes, not the pattern");
}

class tLinuxWay : public tWay {
public:
    int64_t Socket(int type) override {
        return ::socket(AF_INET, (type == QV_SOCK_STREAM ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    }
    int64_t Socket6(int type) override {
        return ::socket(AF_INET6, (type == QV_SOCK_STREAM ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    }
    std::string Bind(int64_t s, const char* address, uint16_t port) override {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        inet_pton(AF_INET, address, &in.sin_addr);
        return Result(::bind(int(s), reinterpret_cast<const sockaddr*>(&in), sizeof in));
    }
    std::string Listen(int64_t s, int backlog) override { return Result(::listen(int(s), backlog)); }
    std::string Connect(int64_t s, const char* address, uint16_t port) override {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        inet_pton(AF_INET, address, &in.sin_addr);
        return Result(::connect(int(s), reinterpret_cast<const sockaddr*>(&in), sizeof in));
    }
    std::string Receive(int64_t s) override {
        char buffer[64];
        return Result(int(::recv(int(s), buffer, sizeof buffer, 0)));
    }
    std::string SendTo(int64_t s, int length, const char* address, uint16_t port) override {
        const std::string bytes = Pattern(size_t(length));
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        if (address != nullptr) inet_pton(AF_INET, address, &in.sin_addr);
        return Result(int(::sendto(int(s), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                   address != nullptr ? reinterpret_cast<const sockaddr*>(&in) : nullptr,
                                   address != nullptr ? sizeof in : 0)));
    }
    std::string SendTo6(int64_t s, int length, const char* address, uint16_t port) override {
        const std::string bytes = Pattern(size_t(length));
        const sockaddr_in6 in = Address6(address, port);
        return Result(int(::sendto(int(s), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&in), sizeof in)));
    }
    std::string Connect6(int64_t s, const char* address, uint16_t port) override {
        const sockaddr_in6 in = Address6(address, port);
        return Result(::connect(int(s), reinterpret_cast<const sockaddr*>(&in), sizeof in));
    }
    std::string Bind6(int64_t s, const char* address, uint16_t port) override {
        const sockaddr_in6 in = Address6(address, port);
        return Result(::bind(int(s), reinterpret_cast<const sockaddr*>(&in), sizeof in));
    }
    std::string V6Only(int64_t s) override {
        const int on = 1;
        return Result(::setsockopt(int(s), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on));
    }
    std::string GetOption(int64_t s, int option, int length) override {
        int32_t value[2] = {};
        socklen_t size = socklen_t(length);
        return Join({Result(::getsockopt(int(s), SOL_SOCKET, LinuxOption(option), value, &size)), std::to_string(size)});
    }
    std::string SetOption(int64_t s, int option, int length, int32_t value) override {
        const int32_t values[2] = {value, 0};
        return Result(::setsockopt(int(s), SOL_SOCKET, LinuxOption(option), values, socklen_t(length)));
    }
    std::string OptionValue(int64_t s, int option) override {
        int32_t value = 0;
        socklen_t size = sizeof value;
        const int result = ::getsockopt(int(s), SOL_SOCKET, LinuxOption(option), &value, &size);
        return result == 0 ? std::to_string(value) : Result(result);
    }
    std::string Select(int64_t s, bool write, int ms) override {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(int(s), &set);
        timeval wait{ms / 1000, (ms % 1000) * 1000};
        const std::string result =
            Result(::select(int(s) + 1, write ? nullptr : &set, write ? &set : nullptr, nullptr, &wait));
        return FD_ISSET(int(s), &set) ? result + " in the set" : result;
    }
    std::string ReceiveFlags(int64_t s, int length, int flags) override {
        std::vector<char> buffer(size_t(length) + 1);
        const int linuxFlags = ((flags & 1) ? MSG_PEEK : 0) | ((flags & QV_MSG_WAITALL) ? MSG_WAITALL : 0);
        const int result = int(::recv(int(s), buffer.data(), size_t(length), linuxFlags));
        return Received(result, buffer.data(), ErrnoName(errno));
    }
    int64_t Accept(int64_t listener, bool withAddress, std::string& outcome) override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int fd = ::accept(int(listener), withAddress ? reinterpret_cast<sockaddr*>(&address) : nullptr,
                                withAddress ? &length : nullptr);
        outcome = fd >= 0 ? "accepted" : "-1 " + ErrnoName(errno);
        return fd;
    }
    std::string Shutdown(int64_t s, int how) override { return Result(::shutdown(int(s), how)); }
    std::string Close(int64_t s) override { return Result(::close(int(s))); }
    void Abandon(int64_t s) override {
        // A close does not wake a receive blocked on another thread on Linux.
        ::shutdown(int(s), SHUT_RDWR);
        ::close(int(s));
    }
    std::string Linger(int64_t s, int on, int seconds) override {
        const linger value{on, seconds};
        return Result(::setsockopt(int(s), SOL_SOCKET, SO_LINGER, &value, sizeof value));
    }
    std::string NonBlocking(int64_t s) override { return Result(::fcntl(int(s), F_SETFL, O_NONBLOCK)); }
    std::string Blocking(int64_t s) override { return Result(::fcntl(int(s), F_SETFL, 0)); }
    int Queued(int64_t s) override {
        int queued = -1;
        ::ioctl(int(s), FIONREAD, &queued);
        return queued;
    }
    int64_t Fill(int64_t s, int chunk, int64_t most) override {
        const std::string bytes = Pattern(size_t(chunk));
        int64_t total = 0;
        while (total < most) {
            const ssize_t n = ::send(int(s), bytes.data(), bytes.size(), 0);
            if (n <= 0) break;
            total += n;
        }
        return total;
    }
    bool Ready(int64_t s, bool write) override {
        pollfd p{int(s), short(write ? POLLOUT : POLLIN), 0};
        return ::poll(&p, 1, kWaitTimeoutMs) == 1;
    }
    std::string PendingError(int64_t s, int size) override {
        int error = 0;
        socklen_t length = socklen_t(size);
        if (::getsockopt(int(s), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return Result(-1);
        return error == 0 ? "0" : ErrnoName(error);
    }

private:
    static std::string Result(int result) {
        return result >= 0 ? std::to_string(result) : "-1 " + ErrnoName(errno);
    }
    static sockaddr_in6 Address6(const char* address, uint16_t port) {
        sockaddr_in6 in{};
        in.sin6_family = AF_INET6;
        in.sin6_port = htons(port);
        inet_pton(AF_INET6, address, &in.sin6_addr);
        return in;
    }
    static int LinuxOption(int option) {
        switch (option) {
            case QV_SO_RCVBUF: return SO_RCVBUF;
            case QV_SO_SNDBUF: return SO_SNDBUF;
            case QV_SO_ERROR: return SO_ERROR;
            default: return -1;
        }
    }
};

class tApiWay : public tWay {
public:
    explicit tApiWay(qvIpStackRef_t stack) : m_stack(stack) {}
    int64_t Socket(int type) override {
        return qvsocket(m_stack, QV_AF_INET, type, type == QV_SOCK_STREAM ? QV_IPPROTO_TCP : QV_IPPROTO_UDP);
    }
    int64_t Socket6(int type) override {
        return qvsocket(m_stack, QV_AF_INET6, type, type == QV_SOCK_STREAM ? QV_IPPROTO_TCP : QV_IPPROTO_UDP);
    }
    std::string Bind(int64_t s, const char* address, uint16_t port) override {
        const qvsockaddr in = Ipv4(address, port);
        return Result(qvbind(s, &in, sizeof in));
    }
    std::string Listen(int64_t s, int backlog) override { return Result(qvlisten(s, backlog)); }
    std::string Connect(int64_t s, const char* address, uint16_t port) override {
        const qvsockaddr in = Ipv4(address, port);
        return Result(qvconnect(s, &in, sizeof in));
    }
    std::string Receive(int64_t s) override {
        char buffer[64];
        return Result(qvrecv(s, buffer, sizeof buffer, 0));
    }
    std::string SendTo(int64_t s, int length, const char* address, uint16_t port) override {
        const std::string bytes = Pattern(size_t(length));
        const qvsockaddr to = address != nullptr ? Ipv4(address, port) : qvsockaddr{};
        return Result(qvsendto(s, bytes.data(), length, 0, address != nullptr ? &to : nullptr,
                               address != nullptr ? int32_t(sizeof to) : 0));
    }
    std::string SendTo6(int64_t s, int length, const char* address, uint16_t port) override {
        const std::string bytes = Pattern(size_t(length));
        int32_t toLength = 0;
        const Ipv6Address to = Ipv6(address, port, &toLength);
        return Result(qvsendto(s, bytes.data(), length, 0, to.records, toLength));
    }
    std::string Connect6(int64_t s, const char* address, uint16_t port) override {
        int32_t toLength = 0;
        const Ipv6Address to = Ipv6(address, port, &toLength);
        return Result(qvconnect(s, to.records, toLength));
    }
    std::string Bind6(int64_t s, const char* address, uint16_t port) override {
        int32_t length = 0;
        const Ipv6Address at = Ipv6(address, port, &length);
        return Result(qvbind(s, at.records, length));
    }
    std::string V6Only(int64_t s) override {
        const int32_t on = 1;
        return Result(qvsetsockopt(s, QV_IPPROTO_IPV6, QV_IPV6_V6ONLY, &on, sizeof on));
    }
    std::string GetOption(int64_t s, int option, int length) override {
        int32_t value[2] = {};
        int32_t size = length;
        return Join({Result(qvgetsockopt(s, QV_SOL_SOCKET, option, value, &size)), std::to_string(size)});
    }
    std::string SetOption(int64_t s, int option, int length, int32_t value) override {
        const int32_t values[2] = {value, 0};
        return Result(qvsetsockopt(s, QV_SOL_SOCKET, option, values, length));
    }
    std::string OptionValue(int64_t s, int option) override {
        int32_t value = 0;
        int32_t size = sizeof value;
        const int32_t result = qvgetsockopt(s, QV_SOL_SOCKET, option, &value, &size);
        return result == 0 ? std::to_string(value) : Result(result);
    }
    std::string Select(int64_t s, bool write, int ms) override {
        qvfd_set set{};
        set.fd_count = 1;
        set.fd_array[0] = s;
        const qvtimeval wait{ms / 1000, (ms % 1000) * 1000};
        const std::string result = Result(qvselect(1, write ? nullptr : &set, write ? &set : nullptr, nullptr, &wait));
        return qvfd_isset(s, &set) != 0 ? result + " in the set" : result;
    }
    std::string ReceiveFlags(int64_t s, int length, int flags) override {
        std::vector<char> buffer(size_t(length) + 1);
        const int32_t result = qvrecv(s, buffer.data(), length, flags);
        return Received(result, buffer.data(), SocketErrorName(qvgetlasterrornum()));
    }
    int64_t Accept(int64_t listener, bool withAddress, std::string& outcome) override {
        qvsockaddr address[2]{};
        int32_t length = sizeof address;
        const int64_t s = qvaccept(listener, withAddress ? address : nullptr, withAddress ? &length : nullptr);
        outcome = s >= 0 ? "accepted" : "-1 " + SocketErrorName(qvgetlasterrornum());
        return s;
    }
    std::string Shutdown(int64_t s, int how) override { return Result(qvshutdown(s, how)); }
    std::string Close(int64_t s) override { return Result(qvclose(s)); }
    std::string Linger(int64_t s, int on, int seconds) override {
        const int32_t value[2] = {on, seconds};
        return Result(qvsetsockopt(s, QV_SOL_SOCKET, QV_SO_LINGER, value, sizeof value));
    }
    std::string NonBlocking(int64_t s) override {
        const int32_t on = 1;
        return Result(qvsetsockopt(s, QV_SOL_SOCKET, QV_SO_NONBLOCK, &on, sizeof on));
    }
    std::string Blocking(int64_t s) override {
        const int32_t off = 0;
        return Result(qvsetsockopt(s, QV_SOL_SOCKET, QV_SO_NONBLOCK, &off, sizeof off));
    }
    int Queued(int64_t s) override {
        int32_t queued = -1;
        int32_t length = sizeof queued;
        qvgetsockopt(s, QV_SOL_SOCKET, QV_SO_NREAD, &queued, &length);
        return queued;
    }
    int64_t Fill(int64_t s, int chunk, int64_t most) override {
        const std::string bytes = Pattern(size_t(chunk));
        int64_t total = 0;
        while (total < most) {
            const int32_t n = qvsend(s, bytes.data(), chunk, 0);
            if (n <= 0) break;
            total += n;
        }
        return total;
    }
    bool Ready(int64_t s, bool write) override {
        qvfd_set set{};
        set.fd_count = 1;
        set.fd_array[0] = s;
        const qvtimeval wait{kWaitTimeoutMs / 1000, 0};
        return qvselect(1, write ? nullptr : &set, write ? &set : nullptr, nullptr, &wait) == 1;
    }
    std::string PendingError(int64_t s, int size) override {
        int32_t error = 0;
        int32_t length = size;
        if (qvgetsockopt(s, QV_SOL_SOCKET, QV_SO_ERROR, &error, &length) != 0) return Result(-1);
        return error == 0 ? "0" : SocketErrorName(error);
    }

private:
    static std::string Result(int32_t result) {
        return result >= 0 ? std::to_string(result) : "-1 " + SocketErrorName(qvgetlasterrornum());
    }
    qvIpStackRef_t m_stack;
};

using tScenario = std::function<std::string(tWay&, tPeer&)>;

struct tRow {
    const char* what;
    tScenario run;
    // False where Linux has no such call: the API ways are compared with
    // each other, the product stack deciding.
    bool onLinux = true;
};

// The peer listens; the way connects and the peer accepts: {way socket, peer socket}.
std::pair<int64_t, int> Connected(tWay& way, tPeer& peer, uint16_t port) {
    const int listener = peer.Listen(way.peer, port);
    const int64_t s = way.Socket(QV_SOCK_STREAM);
    const std::string connected = way.Connect(s, way.peer, port);
    EXPECT_EQ(connected, "0");
    const int accepted = tPeer::Accept(listener);
    ::close(listener);
    return {s, accepted};
}

std::string ListenerClose(tWay& way, tPeer& peer, bool peerClosedFirst) {
    const uint16_t port = uint16_t(way.portBase + (peerClosedFirst ? 1 : 0));
    const int64_t listener = way.Socket(QV_SOCK_STREAM);
    const std::string listening = Join({way.Bind(listener, way.own, port), way.Listen(listener)});
    const int client = peer.Connect(way.own, port);
    if (peerClosedFirst) ::shutdown(client, SHUT_WR);
    const std::string pending = way.Ready(listener, false) ? "pending" : "none pending";
    const std::string closed = way.Close(listener);
    const std::string read = tPeer::Read(client);
    ::close(client);
    const int64_t next = way.Socket(QV_SOCK_STREAM);
    if (next >= 0) way.Close(next);
    return Join({listening, pending, "close", closed + ",", "peer reads", read + ",",
                 next >= 0 ? "next socket" : "no next socket"});
}

std::string SecondBind(tWay& way, int type) {
    const int64_t s = way.Socket(type);
    const int64_t other = way.Socket(type);
    const std::string out =
        Join({way.Bind(s, way.own, 0), way.Bind(s, way.own, 0) + ",", "another socket", way.Bind(other, way.own, 0)});
    way.Close(s);
    way.Close(other);
    return out;
}

constexpr int kPeek = 1;  // the API's peek flag
constexpr int kWaitAll = QV_MSG_WAITALL;

// A connection the peer fills with "abc" and then ends: peeks with wait-all
// for more than is queued, then receives.
std::string PeekWaitAllStream(tWay& way, tPeer& peer) {
    auto [s, accepted] = Connected(way, peer, 7210);
    tPeer::Send(accepted, "abc");
    ::shutdown(accepted, SHUT_WR);
    const std::string out = Join({way.ReceiveFlagsSoon(s, 6, kPeek | kWaitAll) + ",", way.ReceiveFlagsSoon(s, 6, 0) + ",",
                                  way.ReceiveFlagsSoon(s, 6, 0)});
    way.Close(s);
    ::close(accepted);
    return out;
}

// Datagrams received with `flags` for 8 bytes each.
std::string DatagramsWithFlags(tWay& way, tPeer& peer, uint16_t port, int flags) {
    const int64_t udp = way.Socket(QV_SOCK_DGRAM);
    const std::string bound = way.Bind(udp, way.own, port);
    peer.SendDatagrams(way.own, port, {"ab", "cd", "efghij"});
    std::string out = bound + ",";
    for (int i = 0; i < 3; ++i) out = Join({out, way.ReceiveFlagsSoon(udp, 8, flags) + ","});
    way.Close(udp);
    return out;
}

// The peer connects, sends "hello" and resets the connection before the way
// accepts it; a datagram the peer sends after the reset arrives after it.
std::string AcceptAfterReset(tWay& way, tPeer& peer, bool withAddress) {
    const uint16_t port = uint16_t(way.portBase + (withAddress ? 4 : 3));
    const int64_t listener = way.Socket(QV_SOCK_STREAM);
    const int64_t marker = way.Socket(QV_SOCK_DGRAM);
    const std::string ready = Join({way.Bind(listener, way.own, port), way.Listen(listener),
                                    way.Bind(marker, way.own, uint16_t(port + 10))});
    const int client = peer.Connect(way.own, port);
    tPeer::Send(client, "hello");
    tPeer::Abort(client);
    peer.SendDatagrams(way.own, uint16_t(port + 10), {"after"});
    const std::string marked = way.ReceiveFlagsSoon(marker, 8, 0);
    std::string accepted;
    const int64_t s = way.Accept(listener, withAddress, accepted);
    std::string out = Join({ready + ",", "marker", marked + ",", accepted});
    if (s >= 0) {
        out = Join({out + ",", way.ReceiveFlagsSoon(s, 64, 0), way.ReceiveFlagsSoon(s, 64, 0)});
        way.Close(s);
    }
    way.Close(marker);
    way.Close(listener);
    return out;
}

// An address on the way's subnet that nobody holds: a connection request
// to it stays unanswered (until the neighbour lookup gives up). Each call
// names another: ways that share a kernel would otherwise share its lookup,
// and a request would end with the earlier one's failure.
const char* AbsentHost(const tWay& way) {
    static std::list<std::string> absent;
    static int next = 100;
    absent.push_back(std::string(way.peer).substr(0, std::string(way.peer).rfind('.')) + "." + std::to_string(next++));
    return absent.back().c_str();
}

// A listener with backlog 1 holds two connections for the accept (as on
// Linux, one more than the backlog); a third request waits, unanswered,
// until an accept makes room.
std::string BacklogOverflow(tWay& way, tPeer& peer) {
    const uint16_t port = uint16_t(way.portBase + 8);
    const int64_t listener = way.Socket(QV_SOCK_STREAM);
    std::string out = Join({way.Bind(listener, way.own, port), way.Listen(listener, 1) + ","});
    int clients[3];
    for (int& client : clients) {
        client = peer.StartConnect(way.own, port);
        const bool last = &client == &clients[2];
        // The third is given a moment only: it must not connect at all.
        const bool connected = tPeer::Connects(client, last ? 1000 : kWaitTimeoutMs) && tPeer::Acknowledged(client);
        out = Join({out, connected ? "connects" : "waits"});
    }
    std::string outcome;
    for (int i = 0; i < 2; ++i) {
        const int64_t s = way.Accept(listener, false, outcome);
        out = Join({out, outcome});
        if (s >= 0) way.Close(s);
    }
    const bool third = tPeer::Connects(clients[2], kWaitTimeoutMs);
    out = Join({out + ",", third ? "then the third connects" : "the third still waits"});
    if (third) {
        const int64_t s = way.Accept(listener, false, outcome);
        out = Join({out, outcome});
        if (s >= 0) way.Close(s);
    }
    for (const int client : clients) ::close(client);
    way.Close(listener);
    return out;
}

// Datagrams of each size sent from one socket over IPv4 or IPv6 to
// (address, 7216): each send's outcome.
std::string DatagramSizes(tWay& way, bool ipv6, const std::string& address, std::initializer_list<int> sizes) {
    const int64_t udp = ipv6 ? way.Socket6(QV_SOCK_DGRAM) : way.Socket(QV_SOCK_DGRAM);
    std::string out;
    for (const int size : sizes)
        out = Join({out, ipv6 ? way.SendTo6(udp, size, address.c_str(), 7216)
                              : way.SendTo(udp, size, address.c_str(), 7216)});
    way.Close(udp);
    return out;
}

// Connections a listener with each backlog holds for the accept, counted
// up to 260, and what becomes of the next request: it waits (unanswered
// for a moment) or is cut (refused, or connected and then lost). Each way
// holds at least one more than the backlog, up to 127: those requests get
// the whole wait, the later ones a moment only.
std::string HeldForAccept(tWay& way, tPeer& peer, const std::vector<int>& backlogs) {
    constexpr int kMost = 260;
    constexpr int kSureMost = 127;
    std::string out;
    for (size_t i = 0; i < backlogs.size(); ++i) {
        const uint16_t port = uint16_t(way.portBase + 200 + i);
        const int64_t listener = way.Socket(QV_SOCK_STREAM);
        const std::string listening = Join({way.Bind(listener, way.own, port), way.Listen(listener, backlogs[i])});
        const int sure = backlogs[i] < 0 || backlogs[i] >= kSureMost ? kSureMost : backlogs[i] + 1;
        std::vector<int> clients;
        const std::string all = "all " + std::to_string(kMost) + " held";
        std::string next = all;
        for (int held = 0; held < kMost && next == all; ++held) {
            clients.push_back(peer.StartConnect(way.own, port));
            const bool connected = tPeer::Connects(clients.back(), held < sure ? kWaitTimeoutMs : 1000);
            if (connected && tPeer::Acknowledged(clients.back())) continue;
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(clients.back(), SOL_SOCKET, SO_ERROR, &error, &length);
            next = std::to_string(held) + (connected || error != 0 ? " held, the next cut" : " held, the next waits");
        }
        for (const int client : clients) ::close(client);
        way.Close(listener);
        out = Join({out, std::to_string(backlogs[i]) + ":", listening, next + ","});
    }
    return out;
}

// A number the kernel's settings hold (-1 when unread).
int KernelSetting(const char* name) {
    FILE* file = std::fopen((std::string("/proc/sys/net/core/") + name).c_str(), "r");
    int value = -1;
    if (file != nullptr) {
        if (std::fscanf(file, "%d", &value) != 1) value = -1;
        std::fclose(file);
    }
    return value;
}

// The kernel's largest backlog.
int SoMaxConn() { return KernelSetting("somaxconn"); }

// Buffer sizes set to nothing, a negative size, and small ones.
constexpr int32_t kOddBufferSizes[] = {0, -1, 1, 1000};

// A UDP socket for each odd size set as its receive and send buffer: the
// sets' results, then what a datagram of 3,000 bytes from the peer gives
// a receive (Linux takes a datagram into an empty queue whatever its size)
// and a send of 100 bytes.
std::string OddBufferSizes(tWay& way, tPeer& peer) {
    std::string out;
    uint16_t port = uint16_t(way.portBase + 30);
    for (const int32_t size : kOddBufferSizes) {
        const int64_t udp = way.Socket(QV_SOCK_DGRAM);
        out = Join({out, std::to_string(size) + ":", way.Bind(udp, way.own, port),
                    way.SetOption(udp, QV_SO_RCVBUF, 4, size), way.SetOption(udp, QV_SO_SNDBUF, 4, size)});
        peer.SendDatagrams(way.own, port++, {Pattern(3000)});
        out = Join({out, way.ReceiveFlagsSoon(udp, 4000, 0), way.SendTo(udp, 100, way.peer, 7216) + ","});
        way.Close(udp);
    }
    return out;
}

// The receive and send buffer sizes read back after each odd size was set.
std::string OddBufferSizesReadBack(tWay& way) {
    std::string out;
    for (const int32_t size : kOddBufferSizes) {
        const int64_t udp = way.Socket(QV_SOCK_DGRAM);
        way.SetOption(udp, QV_SO_RCVBUF, 4, size);
        way.SetOption(udp, QV_SO_SNDBUF, 4, size);
        out = Join({out, std::to_string(size) + ":", way.OptionValue(udp, QV_SO_RCVBUF),
                    way.OptionValue(udp, QV_SO_SNDBUF) + ","});
        way.Close(udp);
    }
    return out;
}

const std::vector<tRow>& Table() {
    static const std::vector<tRow> rows = {
        {"listener closed with a connection not accepted",
         [](tWay& way, tPeer& peer) { return ListenerClose(way, peer, false); }},
        {"listener closed with a connection not accepted, its peer half-closed",
         [](tWay& way, tPeer& peer) { return ListenerClose(way, peer, true); }},
        {"second bind of a TCP socket", [](tWay& way, tPeer&) { return SecondBind(way, QV_SOCK_STREAM); }},
        {"second bind of a UDP socket", [](tWay& way, tPeer&) { return SecondBind(way, QV_SOCK_DGRAM); }},
        {"bind to an address of nobody here",
         [](tWay& way, tPeer&) {
             std::string out;
             for (const int type : {QV_SOCK_STREAM, QV_SOCK_DGRAM}) {
                 const int64_t s = way.Socket(type);
                 out = Join({out, way.Bind(s, "203.0.113.9", uint16_t(way.portBase + 2))});
                 way.Close(s);
             }
             return out;
         }},
        {"abortive close",
         [](tWay& way, tPeer& peer) {
             auto [s, accepted] = Connected(way, peer, 7203);
             const std::string out = Join({way.Linger(s, 1, 0), way.Close(s) + ",", "peer reads", tPeer::Read(accepted)});
             ::close(accepted);
             return out;
         }},
        {"receive on a TCP socket never connected",
         [](tWay& way, tPeer&) {
             const int64_t fresh = way.Socket(QV_SOCK_STREAM);
             const std::string unconnected = way.ReceiveSoon(fresh);
             way.Close(fresh);
             const int64_t listener = way.Socket(QV_SOCK_STREAM);
             const std::string out = Join({unconnected + ",", "listening", way.Bind(listener, way.own, 0),
                                           way.Listen(listener), way.ReceiveSoon(listener)});
             way.Close(listener);
             return out;
         }},
        {"end of stream after the peer's close",
         [](tWay& way, tPeer& peer) {
             auto [s, accepted] = Connected(way, peer, 7204);
             ::close(accepted);
             const std::string out = Join({way.ReceiveSoon(s), way.ReceiveSoon(s), way.ReceiveSoon(s)});
             way.Close(s);
             return out;
         }},
        {"receive after the own receive side shut down",
         [](tWay& way, tPeer& peer) {
             auto [s, accepted] = Connected(way, peer, 7205);
             const std::string out = Join({way.Shutdown(s, QV_SHUT_RD), way.ReceiveSoon(s), way.ReceiveSoon(s)});
             way.Close(s);
             ::close(accepted);
             return out;
         }},
        {"receive after the peer reset",
         [](tWay& way, tPeer& peer) {
             auto [s, accepted] = Connected(way, peer, 7206);
             tPeer::Abort(accepted);
             const std::string out = Join({way.ReceiveSoon(s), way.ReceiveSoon(s)});
             way.Close(s);
             return out;
         }},
        {"refused connect, blocking and not",
         [](tWay& way, tPeer&) {
             const int64_t blocking = way.Socket(QV_SOCK_STREAM);
             const std::string refused = way.Connect(blocking, way.peer, 7209);
             way.Close(blocking);
             const int64_t s = way.Socket(QV_SOCK_STREAM);
             const std::string out = Join({refused + ",", way.NonBlocking(s), way.Connect(s, way.peer, 7209),
                                           way.Ready(s, true) ? "writable" : "not writable", way.PendingError(s)});
             way.Close(s);
             return out;
         }},
        {"pending error read into 2 bytes after a refused non-blocking connect",
         [](tWay& way, tPeer&) {
             const int64_t s = way.Socket(QV_SOCK_STREAM);
             const std::string out = Join({way.NonBlocking(s), way.Connect(s, way.peer, 7219),
                                           way.Ready(s, true) ? "writable" : "not writable", way.PendingError(s, 2)});
             way.Close(s);
             return out;
         }},
        {"peek with wait-all for more than the peer sent before its end", PeekWaitAllStream},
        {"wait-all gathers a stream's pieces",
         [](tWay& way, tPeer& peer) {
             auto [s, accepted] = Connected(way, peer, 7211);
             tPeer::Send(accepted, "abc");
             const std::string out = way.ReceiveFlagsWhile(s, 6, kWaitAll, [&] { tPeer::Send(accepted, "def"); });
             way.Close(s);
             ::close(accepted);
             return out;
         }},
        {"wait-all on a UDP socket",
         [](tWay& way, tPeer& peer) { return DatagramsWithFlags(way, peer, uint16_t(way.portBase + 5), kWaitAll); }},
        {"peek with wait-all on a UDP socket",
         [](tWay& way, tPeer& peer) {
             return DatagramsWithFlags(way, peer, uint16_t(way.portBase + 6), kPeek | kWaitAll);
         }},
        {"the largest UDP datagram from the peer",
         [](tWay& way, tPeer& peer) {
             const uint16_t port = uint16_t(way.portBase + 7);
             const int64_t udp = way.Socket(QV_SOCK_DGRAM);
             const std::string bound = way.Bind(udp, way.own, port);
             peer.SendDatagrams(way.own, port, {Pattern(65507)});
             const std::string out = Join({bound + ",", way.ReceiveFlagsSoon(udp, 65536, 0)});
             way.Close(udp);
             return out;
         }},
        {"accept without the address of a connection reset while queued",
         [](tWay& way, tPeer& peer) { return AcceptAfterReset(way, peer, false); }},
        {"accept with the address of a connection reset while queued",
         [](tWay& way, tPeer& peer) { return AcceptAfterReset(way, peer, true); }},
        {"backlog of one: two connections wait for the accept, a third waits for room", BacklogOverflow},
        {"option values read and set with lengths other than their own",
         [](tWay& way, tPeer&) {
             const int64_t s = way.Socket(QV_SOCK_STREAM);
             const std::string out =
                 Join({"receive buffer", way.GetOption(s, QV_SO_RCVBUF, 2) + ",", "send buffer",
                       way.GetOption(s, QV_SO_SNDBUF, 2) + ",", "error", way.GetOption(s, QV_SO_ERROR, 2) + ",",
                       "length 0", way.GetOption(s, QV_SO_RCVBUF, 0) + ",", "set with 2",
                       way.SetOption(s, QV_SO_RCVBUF, 2), way.SetOption(s, QV_SO_SNDBUF, 2)});
             way.Close(s);
             return out;
         }},
        {"select with and without a time-out: nothing to read, connection requests unanswered",
         [](tWay& way, tPeer& peer) {
             const int64_t udp = way.Socket(QV_SOCK_DGRAM);
             const uint16_t port = uint16_t(way.portBase + 9);
             std::string idle = Join({way.Bind(udp, way.own, port), way.Select(udp, false, 0)});
             peer.SendDatagrams(way.own, port, {"x"});
             idle = Join({idle, way.Ready(udp, false) ? "then" : "nothing came,", way.Select(udp, false, 0)});
             way.Close(udp);
             // The neighbour lookup gives up after seconds: within half a
             // second the request is still under way.
             const int64_t s = way.Socket(QV_SOCK_STREAM);
             const std::string out =
                 Join({idle + ",", way.NonBlocking(s), way.Connect(s, AbsentHost(way), 7212), "write",
                       way.Select(s, true, 0), way.Select(s, true, 500), "read", way.Select(s, false, 0)});
             way.Close(s);
             // A listener whose queue is full drops the request: no answer.
             const int full = peer.Listen(way.peer, 7217, 0, 0);
             const int queued = peer.StartConnect(way.peer, 7217);
             const bool filled = tPeer::Connects(queued, kWaitTimeoutMs);
             const int64_t unanswered = way.Socket(QV_SOCK_STREAM);
             const std::string dropped =
                 Join({filled ? "queue full," : "queue not full,", way.NonBlocking(unanswered),
                       way.Connect(unanswered, way.peer, 7217), "write", way.Select(unanswered, true, 0),
                       way.Select(unanswered, true, 500), "read", way.Select(unanswered, false, 0)});
             way.Close(unanswered);
             ::close(queued);
             ::close(full);
             return Join({out + ";", dropped});
         }},
        {"sends and a receive before a connect and after a refused one",
         [](tWay& way, tPeer&) {
             const int64_t s = way.Socket(QV_SOCK_STREAM);
             const std::string out = Join({"before", way.SendTo(s, 0), way.SendTo(s, 1) + ",", "refused",
                                           way.Connect(s, way.peer, 7213) + ",", "then", way.ReceiveSoon(s),
                                           way.SendTo(s, 0), way.SendTo(s, 1)});
             way.Close(s);
             return out;
         }},
        {"connect retried after a refusal",
         [](tWay& way, tPeer& peer) {
             const int64_t s = way.Socket(QV_SOCK_STREAM);
             std::string out = Join({way.Connect(s, way.peer, 7218), way.Connect(s, way.peer, 7218) + ","});
             const int listener = peer.Listen(way.peer, 7218);
             const std::string retried = way.Connect(s, way.peer, 7218);
             out = Join({out, "listening", retried});
             if (retried == "0") {
                 const int accepted = tPeer::Accept(listener);
                 out = Join({out, accepted >= 0 ? "accepted," : "not accepted,", way.SendTo(s, 5), tPeer::Read(accepted)});
                 ::close(accepted);
             }
             way.Close(s);
             ::close(listener);
             return out;
         }},
        {"non-blocking connect refused, then receives",
         [](tWay& way, tPeer&) {
             const int64_t s = way.Socket(QV_SOCK_STREAM);
             const std::string out =
                 Join({way.NonBlocking(s), way.Connect(s, way.peer, 7214), way.Ready(s, true) ? "writable" : "not writable",
                       way.Receive(s), way.Receive(s), way.SendTo(s, 0)});
             way.Close(s);
             return out;
         }},
        {"send of nothing after the peer reset",
         [](tWay& way, tPeer& peer) {
             auto [s, accepted] = Connected(way, peer, 7215);
             tPeer::Abort(accepted);
             const std::string out = Join({way.Ready(s, false) ? "reset seen" : "reset not seen", way.SendTo(s, 0),
                                           way.SendTo(s, 0), way.SendTo(s, 1), way.ReceiveSoon(s)});
             way.Close(s);
             return out;
         }},
        {"UDP datagrams of the largest size and beyond",
         [](tWay& way, tPeer&) { return DatagramSizes(way, false, way.peer, {65507, 65508, 65535, 70000}); }},
        {"IPv6 sockets to an IPv4-mapped address: UDP of the largest size and beyond, from IPv6-only sockets",
         // An IPv6-only socket binds, sends and connects to no IPv4-mapped address.
         [](tWay& way, tPeer&) {
             const std::string mapped = std::string("::ffff:") + way.peer;
             std::string out = DatagramSizes(way, true, mapped, {65507, 65508, 65535}) + ",";
             for (const int type : {QV_SOCK_DGRAM, QV_SOCK_STREAM}) {
                 const int64_t only = way.Socket6(type);
                 const bool datagram = type == QV_SOCK_DGRAM;
                 out = Join({out, datagram ? "IPv6-only UDP" : "IPv6-only TCP", way.V6Only(only),
                             way.Bind6(only, ("::ffff:" + std::string(way.own)).c_str(), 0)});
                 if (datagram) out = Join({out, way.SendTo6(only, 65508, mapped.c_str(), 7216)});
                 out = Join({out, way.Connect6(only, mapped.c_str(), 7216) + ","});
                 way.Close(only);
             }
             return out;
         }},
        {"IPv6-only set after a connect to an IPv4-mapped address; IPv6-only sockets to a multicast-mapped one",
         [](tWay& way, tPeer&) {
             const std::string mapped = std::string("::ffff:") + way.peer;
             const int64_t s = way.Socket6(QV_SOCK_DGRAM);
             std::string out = Join({way.Connect6(s, mapped.c_str(), 7217), way.V6Only(s), way.SendTo(s, 10) + ","});
             way.Close(s);
             for (const int type : {QV_SOCK_DGRAM, QV_SOCK_STREAM}) {
                 const int64_t only = way.Socket6(type);
                 out = Join({out, way.V6Only(only)});
                 if (type == QV_SOCK_DGRAM) out = Join({out, way.SendTo6(only, 10, "::ffff:224.0.0.251", 7218)});
                 out = Join({out, way.Connect6(only, "::ffff:224.0.0.251", 7218) + ","});
                 way.Close(only);
             }
             return out;
         }},
        {"UDP over IPv6: the largest sizes",
         [](tWay& way, tPeer&) { return DatagramSizes(way, true, way.peer6, {65487, 65488, 65527, 65528}); }},
        {"listen backlogs at and beyond their limits: connections held for the accept",
         [](tWay& way, tPeer& peer) {
             return HeldForAccept(way, peer, {-1, 0, 1, INT_MAX, SoMaxConn() + 1});
         }},
        {"UDP buffers set to nothing, a negative size or a small one: a larger datagram arrives", OddBufferSizes},
        {"UDP buffer sizes read back after odd sizes were set",
         [](tWay& way, tPeer&) { return OddBufferSizesReadBack(way); }},
        // A Linux close does not wake a receive blocked on another thread.
        {"close while a receive on another thread blocks",
         [](tWay& way, tPeer& peer) {
             auto [s, accepted] = Connected(way, peer, 7207);
             const std::string tcp = way.CloseDuringReceive(s);
             ::close(accepted);
             const int64_t udp = way.Socket(QV_SOCK_DGRAM);
             const std::string bound = way.Bind(udp, way.own, 0);
             return Join({"TCP", tcp + ";", "UDP", bound, way.CloseDuringReceive(udp)});
         },
         false},
    };
    return rows;
}

// What the peer queues before the receives: its pieces, each sent once the
// one before arrived (so that each is a segment of its own), then its end.
struct tShape {
    const char* what;
    std::vector<std::string> pieces;
    bool reset;  // the end is a reset, else an orderly end
    int length;  // the length each receive asks for
};

// A receive with `flags` (on a non-blocking socket or not) on the queue
// the shape makes, then two plain blocking receives.
std::string ReceiveShape(tWay& way, tPeer& peer, const tShape& shape, int flags, bool nonBlocking) {
    auto [s, accepted] = Connected(way, peer, 7240);
    int queued = 0;
    for (const std::string& piece : shape.pieces) {
        tPeer::Send(accepted, piece);
        queued += int(piece.size());
        EXPECT_TRUE(keltest::waitFor([&] { return way.Queued(s) >= queued; })) << shape.what;
    }
    if (shape.reset) tPeer::Abort(accepted);
    else ::shutdown(accepted, SHUT_WR);
    if (nonBlocking) way.NonBlocking(s);
    std::string out = way.ReceiveFlagsSoon(s, shape.length, flags) + ",";
    if (nonBlocking) way.Blocking(s);
    out = Join({out, way.ReceiveFlagsSoon(s, shape.length, 0) + ",", way.ReceiveFlagsSoon(s, shape.length, 0)});
    way.Close(s);
    if (!shape.reset) ::close(accepted);
    return out;
}

// A close lingering `seconds` (on a non-blocking socket or not) with the
// send buffer full towards a peer that reads only after the close: what
// the close answers and what the peer then reads.
std::string LingerWithQueuedData(tWay& way, tPeer& peer, int seconds, bool nonBlocking) {
    const int listener = peer.Listen(way.peer, 7241, 4096);
    const int64_t s = way.Socket(QV_SOCK_STREAM);
    EXPECT_EQ(way.Connect(s, way.peer, 7241), "0");
    const int accepted = tPeer::Accept(listener);
    ::close(listener);
    way.NonBlocking(s);
    const int64_t sent = way.Fill(s, 16384, int64_t(8) << 20);
    if (!nonBlocking) way.Blocking(s);
    const std::string closed = Join({way.Linger(s, 1, seconds), way.Close(s)});
    const auto [read, end] = tPeer::ReadAll(accepted);
    ::close(accepted);
    const char* bytes = read == sent ? "every byte" : read == 0 ? "no byte" : "some bytes";
    return Join({closed + ",", sent > 0 ? "sent," : "nothing sent,", "peer reads", bytes, "and", end});
}

// Rows where the product stack answers otherwise than Linux (README, "What
// it does not do"): its answer.
const std::map<std::string, std::string> kProductStackDifferences = {
    {"connect retried after a refusal", "-1 ECONNREFUSED -1 ENOTCONN, listening -1 ENOTCONN"},
    {"UDP over IPv6: the largest sizes", "65487 -1 EMSGSIZE -1 EMSGSIZE -1 EMSGSIZE"},
    {"listen backlogs at and beyond their limits: connections held for the accept",
     "-1: 0 0 127 held, the next waits, 0: 0 0 1 held, the next waits, 1: 0 0 2 held, the next waits, 2147483647: 0 "
     "0 127 held, the next waits, " +
         std::to_string(SoMaxConn() + 1) + ": 0 0 127 held, the next waits,"},
    {"UDP buffer sizes read back after odd sizes were set", "0: 0 0, -1: -1 -1, 1: 1 1, 1000: 1000 1000,"},
};

// Rows where the host stack answers otherwise than Linux by its own rules.
const std::map<std::string, std::string> kHostStackDifferences = {
    {"second bind of a TCP socket", "the host stack reports host errors outside its table as internal (-13000)"},
    {"second bind of a UDP socket", "as above"},
    {"receive on a TCP socket never connected", "as above (ENOTCONN)"},
    {"peek with wait-all for more than the peer sent before its end", "the host stack drops peek (1)"},
    {"peek with wait-all on a UDP socket", "as above"},
    {"option values read and set with lengths other than their own", "as above (EINVAL)"},
    {"sends and a receive before a connect and after a refused one", "as above (EPIPE, ENOTCONN)"},
    {"non-blocking connect refused, then receives", "as above (EPIPE)"},
    {"send of nothing after the peer reset", "as above (EPIPE)"},
    {"UDP datagrams of the largest size and beyond", "as above (EMSGSIZE)"},
    {"IPv6 sockets to an IPv4-mapped address: UDP of the largest size and beyond, from IPv6-only sockets",
     "as above (EMSGSIZE)"},
    {"IPv6-only set after a connect to an IPv4-mapped address; IPv6-only sockets to a multicast-mapped one",
     "as above (EINVAL)"},
    {"UDP over IPv6: the largest sizes", "as above (EMSGSIZE)"},
    {"pending error read into 2 bytes after a refused non-blocking connect", "the host stack's value is Linux's number"},
};

// Linux's own sockets reach the peer over a veth pair whose far end is in
// the peer's namespace.
class SocketSemantics : public KitStackE2e {
protected:
    void WireLinuxToPeer() {
        m_veth = std::make_unique<keltest::VethPair>("ksm0", "ksm1", std::string(kVethOwn) + "/24");
        ASSERT_TRUE(m_veth->ok());
        ASSERT_TRUE(m_veth->MovePeerTo(Peer().Holder()));
        RunTool(Peer().In({IpTool(), "addr", "add", std::string(kVethPeer) + "/24", "dev", "ksm1"}));
        RunTool(Peer().In({IpTool(), "-6", "addr", "add", std::string(kVethPeer6) + "/64", "dev", "ksm1", "nodad"}));
        RunTool(Peer().In({IpTool(), "link", "set", "ksm1", "up"}));
        RunTool({IpTool(), "-6", "addr", "add", std::string(kVethOwn6) + "/64", "dev", "ksm0", "nodad"});
    }

private:
    std::unique_ptr<keltest::VethPair> m_veth;
};

std::vector<std::string> RunTable(tWay& way, tPeer& peer) {
    std::vector<std::string> outcomes;
    const bool linuxWay = dynamic_cast<tLinuxWay*>(&way) != nullptr;
    for (const tRow& row : Table()) outcomes.push_back(row.onLinux || !linuxWay ? row.run(way, peer) : "");
    return outcomes;
}

TEST_F(SocketSemantics, TheStacksAnswerAsLinuxSocketsDo) {
    ASSERT_NO_FATAL_FAILURE(WireLinuxToPeer());
    tPeer peer(Peer().Holder());

    tLinuxWay linux;
    linux.own = kVethOwn;
    linux.peer = kVethPeer;
    linux.peer6 = kVethPeer6;
    linux.portBase = 7100;
    const std::vector<std::string> expected = RunTable(linux, peer);

    tApiWay host(exportstest::kHostStack);
    host.own = kVethOwn;
    host.peer = kVethPeer;
    host.peer6 = kVethPeer6;
    host.portBase = 7110;
    std::vector<std::string> hostOutcomes = RunTable(host, peer);

    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    tApiWay product(stack);
    product.own = kStackIpv4;
    product.peer = kPeerIpv4;
    product.peer6 = kPeerIpv6;
    product.portBase = 7120;
    std::vector<std::string> productOutcomes = RunTable(product, peer);
    // A receive meets the close inside the stack process: it reads the end
    // of the stream the close's shut-down gives (on TCP and, as on Linux
    // after a shut-down, on UDP), or not connected when the close got there
    // first (the host stack's UDP sockets). Both end the wait.
    const size_t closeIndex = Table().size() - 1;  // the last row
    for (std::string* closeRow : {&productOutcomes[closeIndex], &hostOutcomes[closeIndex]}) {
        for (const char* kind : {"TCP", "UDP 0"}) {
            const std::string notConnected = std::string(kind) + " blocked close 0, receive -1 ENOTCONN";
            const size_t at = closeRow->find(notConnected);
            if (at != std::string::npos)
                closeRow->replace(at, notConnected.size(), std::string(kind) + " blocked close 0, receive 0");
        }
    }

    for (size_t i = 0; i < Table().size(); ++i) {
        const std::string what = Table()[i].what;
        if (!Table()[i].onLinux) {
            EXPECT_EQ(hostOutcomes[i], productOutcomes[i]) << "host stack: " << what;
            continue;
        }
        const auto own = kProductStackDifferences.find(what);
        if (own == kProductStackDifferences.end()) EXPECT_EQ(productOutcomes[i], expected[i]) << "product stack: " << what;
        else EXPECT_EQ(productOutcomes[i], own->second) << "product stack: " << what;
        if (kHostStackDifferences.count(what) == 0) EXPECT_EQ(hostOutcomes[i], expected[i]) << "host stack: " << what;
        else EXPECT_NE(hostOutcomes[i], expected[i]) << "host stack: " << what << " no longer differs";
    }
    // The table means something: Linux answers as the scenarios expect.
    EXPECT_EQ(expected[0], "0 0 pending close 0, peer reads ECONNRESET, next socket");
    EXPECT_EQ(expected[2], "0 -1 EINVAL, another socket 0");
    EXPECT_EQ(expected[5], "0 0, peer reads ECONNRESET");
    EXPECT_EQ(expected[7], "0 0 0");
    EXPECT_EQ(expected[9], "-1 ECONNRESET 0");
    const auto linuxSays = [&](const std::string& what) {
        for (size_t i = 0; i < Table().size(); ++i)
            if (Table()[i].what == what) return expected[i];
        return std::string("no such row");
    };
    EXPECT_EQ(linuxSays("peek with wait-all for more than the peer sent before its end"), "3 abc, 3 abc, 0");
    EXPECT_EQ(linuxSays("wait-all gathers a stream's pieces"), "6 abcdef");
    EXPECT_EQ(linuxSays("wait-all on a UDP socket"), "0, 2 ab, 2 cd, 6 efghij,");
    EXPECT_EQ(linuxSays("peek with wait-all on a UDP socket"), "0, 2 ab, 2 ab, 2 ab,");
    EXPECT_EQ(linuxSays("the largest UDP datagram from the peer"), "0, 65507 bytes of the pattern");
    EXPECT_EQ(linuxSays("accept with the address of a connection reset while queued"),
              "0 0 0, marker 5 after, accepted, 5 hello -1 ECONNRESET");
    EXPECT_EQ(linuxSays("backlog of one: two connections wait for the accept, a third waits for room"),
              "0 0, connects connects waits accepted accepted, then the third connects accepted");
    EXPECT_EQ(linuxSays("option values read and set with lengths other than their own"),
              "receive buffer 0 2, send buffer 0 2, error 0 2, length 0 0 0, set with 2 -1 EINVAL -1 EINVAL");
    EXPECT_EQ(linuxSays("select with and without a time-out: nothing to read, connection requests unanswered"),
              "0 0 then 1 in the set, 0 -1 EINPROGRESS write 0 0 read 0; queue full, 0 -1 EINPROGRESS write 0 0 read 0");
    EXPECT_EQ(linuxSays("sends and a receive before a connect and after a refused one"),
              "before -1 EPIPE -1 EPIPE, refused -1 ECONNREFUSED, then -1 ENOTCONN -1 EPIPE -1 EPIPE");
    EXPECT_EQ(linuxSays("connect retried after a refusal"),
              "-1 ECONNREFUSED -1 ECONNREFUSED, listening 0 accepted, 5 data");
    EXPECT_EQ(linuxSays("pending error read into 2 bytes after a refused non-blocking connect"),
              "0 -1 EINPROGRESS writable ECONNREFUSED");
    EXPECT_EQ(linuxSays("non-blocking connect refused, then receives"), "0 -1 EINPROGRESS writable -1 ECONNREFUSED 0 -1 EPIPE");
    EXPECT_EQ(linuxSays("send of nothing after the peer reset"), "reset seen -1 ECONNRESET -1 EPIPE -1 EPIPE 0");
    EXPECT_EQ(linuxSays("UDP datagrams of the largest size and beyond"), "65507 -1 EMSGSIZE -1 EMSGSIZE -1 EMSGSIZE");
    EXPECT_EQ(linuxSays("IPv6 sockets to an IPv4-mapped address: UDP of the largest size and beyond, from "
                        "IPv6-only sockets"),
              "65507 -1 EMSGSIZE -1 EMSGSIZE, IPv6-only UDP 0 -1 EINVAL -1 ENETUNREACH -1 ENETUNREACH, IPv6-only "
              "TCP 0 -1 EINVAL -1 ENETUNREACH,");
    EXPECT_EQ(linuxSays("IPv6-only set after a connect to an IPv4-mapped address; IPv6-only sockets to a "
                        "multicast-mapped one"),
              "0 -1 EINVAL 10, 0 -1 ENETUNREACH -1 ENETUNREACH, 0 -1 ENETUNREACH,");
    EXPECT_EQ(linuxSays("UDP over IPv6: the largest sizes"), "65487 65488 65527 -1 EMSGSIZE");
    EXPECT_EQ(linuxSays("listen backlogs at and beyond their limits: connections held for the accept"),
              "-1: 0 0 all 260 held, 0: 0 0 1 held, the next waits, 1: 0 0 2 held, the next waits, 2147483647: 0 0 "
              "all 260 held, " + std::to_string(SoMaxConn() + 1) + ": 0 0 all 260 held,");
    EXPECT_EQ(linuxSays("UDP buffers set to nothing, a negative size or a small one: a larger datagram arrives"),
              "0: 0 0 0 3000 bytes of the pattern 100, -1: 0 0 0 3000 bytes of the pattern 100, 1: 0 0 0 3000 bytes "
              "of the pattern 100, 1000: 0 0 0 3000 bytes of the pattern 100,");
    // Doubled, at least SOCK_MIN_RCVBUF and SOCK_MIN_SNDBUF, a negative
    // size taken as unsigned and lowered to the kernel's largest.
    EXPECT_EQ(linuxSays("UDP buffer sizes read back after odd sizes were set"),
              "0: 2304 4608, -1: " + std::to_string(2 * KernelSetting("rmem_max")) + " " +
                  std::to_string(2 * KernelSetting("wmem_max")) + ", 1: 2304 4608, 1000: 2304 4608,");
    EXPECT_EQ(productOutcomes[closeIndex], "TCP blocked close 0, receive 0; UDP 0 blocked close 0, receive 0");
    EXPECT_EQ(qvIpStackClear(stack), 0);
}


// Receive flags against the shapes of the queue, and closes lingering with
// data queued: the product stack answers as Linux does, and the peer reads
// what it reads from Linux.
TEST_F(SocketSemantics, ReceiveFlagsAndLingeringClosesAnswerAsOnLinux) {
    ASSERT_NO_FATAL_FAILURE(WireLinuxToPeer());
    tPeer peer(Peer().Holder());
    tLinuxWay linux;
    linux.own = kVethOwn;
    linux.peer = kVethPeer;
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    tApiWay product(stack);
    product.own = kStackIpv4;
    product.peer = kPeerIpv4;

    const tShape shapes[] = {
        {"two segments, then the end", {"HD", "R!"}, false, 4},
        {"data, then the end", {"abc"}, false, 10},
        {"data, then a reset", {"abc"}, true, 10},
    };
    std::map<std::string, std::string> linuxSays;
    for (const tShape& shape : shapes) {
        for (const int flags : {0, kPeek, kWaitAll, kPeek | kWaitAll}) {
            for (const bool nonBlocking : {false, true}) {
                const std::string what = std::string(shape.what) + ", flags " + std::to_string(flags) +
                                         (nonBlocking ? ", non-blocking" : ", blocking");
                const std::string expected = ReceiveShape(linux, peer, shape, flags, nonBlocking);
                EXPECT_EQ(ReceiveShape(product, peer, shape, flags, nonBlocking), expected) << what;
                linuxSays[what] = expected;
            }
        }
    }
    for (const int seconds : {0, 1}) {
        for (const bool nonBlocking : {false, true}) {
            const std::string what =
                "linger " + std::to_string(seconds) + (nonBlocking ? ", non-blocking" : ", blocking");
            const std::string expected = LingerWithQueuedData(linux, peer, seconds, nonBlocking);
            EXPECT_EQ(LingerWithQueuedData(product, peer, seconds, nonBlocking), expected) << what;
            linuxSays[what] = expected;
        }
    }
    // The table means something: Linux answers as the scenarios expect.
    EXPECT_EQ(linuxSays["two segments, then the end, flags 1, blocking"], "4 HDR!, 4 HDR!, 0");
    EXPECT_EQ(linuxSays["data, then a reset, flags 2, blocking"], "3 abc, -1 ECONNRESET, 0");
    EXPECT_EQ(linuxSays["linger 1, blocking"], "0 0, sent, peer reads every byte and end");
    EXPECT_EQ(linuxSays["linger 0, non-blocking"], "0 0, sent, peer reads some bytes and ECONNRESET");
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

}  // namespace
}  // namespace kite2e
