#pragma once
// Listeners for tests of a client's probes: an abstract socket padded as the
// clients' names are, and a server that treats each connection one way.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

namespace ipctest {

// A listening abstract socket of this process, padded as the clients'.
inline int ListenAbstract(const std::string& name, int backlog) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// How a probe's server treats each connection it is given.
enum class tProbeServer { kClosesAtAccept, kClosesUnanswered, kNeverAccepts, kAbsent };

// A probe server on a thread of its own until it is destroyed.
class tProbeServerThread {
public:
    tProbeServerThread(const std::string& name, tProbeServer how)
        : m_listener(how == tProbeServer::kAbsent ? -1 : ListenAbstract(name, 4)) {
        if (::pipe2(m_wake, O_CLOEXEC) != 0) m_wake[0] = m_wake[1] = -1;
        if (m_listener >= 0 && how != tProbeServer::kNeverAccepts) m_thread = std::thread([this, how] { Serve(how); });
    }
    ~tProbeServerThread() {
        static_cast<void>(!::write(m_wake[1], "e", 1));
        if (m_thread.joinable()) m_thread.join();
        for (const int fd : {m_listener, m_wake[0], m_wake[1]}) {
            if (fd >= 0) ::close(fd);
        }
    }
    tProbeServerThread(const tProbeServerThread&) = delete;
    tProbeServerThread& operator=(const tProbeServerThread&) = delete;

private:
    // Whether `fd` became readable before the wake.
    bool Readable(int fd) {
        pollfd polled[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        return ::poll(polled, 2, -1) > 0 && (polled[1].revents & POLLIN) == 0;
    }
    void Serve(tProbeServer how) {
        while (Readable(m_listener)) {
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            if (how == tProbeServer::kClosesUnanswered && Readable(connection)) {
                char question[4096];
                static_cast<void>(!::read(connection, question, sizeof question));
            }
            ::close(connection);
        }
    }

    int m_listener;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

}  // namespace ipctest
