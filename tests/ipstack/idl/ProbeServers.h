#pragma once
// Listeners for tests of a client's probes: an abstract socket padded as the
// clients' names are, and a server that treats each connection one way;
// system calls of a thread refused as the system refuses them.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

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

// Makes the system calls `numbers` fail with `error` on the calling thread
// (and the threads it starts); false when the system refused the filter.
inline bool RefuseOnThisThread(std::initializer_list<long> numbers, int error) {
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    // Each match jumps past the later ones and the allowing return.
    auto left = static_cast<unsigned char>(numbers.size());
    for (const long number : numbers) {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), left--, 0));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)));
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

}  // namespace ipctest
