/*
 * Forks a child that listens on a list of socket addresses as another user and sends the parent
 * two numbers over the report pipe: first how many names it holds, at the end how many bytes it
 * received. The parent asks for the end by closing its end of the release pipe. The constructor
 * builds the addresses and the poll array before the fork, so that the child need not allocate
 * memory; Release collects the total and reaps the child.
 */
#include "support/SquattedNames.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace keltest {

namespace {

constexpr unsigned kChildLifeSeconds = 60;

// The child: only calls that are safe after fork in a threaded process;
// `polled` has room for every name, kMaxAccepted connections and the
// release pipe.
[[noreturn]] void Squat(const std::vector<sockaddr_un>& addresses, uid_t uid, gid_t gid, int report, int release,
                        pollfd* polled) {
    ::alarm(kChildLifeSeconds);
    // One descriptor per name, up to 4000, can exceed a common soft limit of 1024, so it is raised
    // to the hard one.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(100);
    int listening = 0;
    for (const sockaddr_un& address : addresses) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
            ::close(fd);
            break;
        }
        // Slots 0 to listening - 1 hold the listeners, slot listening the release pipe, and later
        // slots the connections.
        polled[listening++] = pollfd{fd, POLLIN, 0};
    }
    if (::write(report, &listening, sizeof listening) != static_cast<ssize_t>(sizeof listening)) ::_exit(101);
    int used = listening;
    polled[used++] = pollfd{release, POLLIN, 0};
    long received = 0;
    for (;;) {
        if (::poll(polled, static_cast<nfds_t>(used), -1) < 0) continue;
        // The parent's close shows up as a hangup, which works because the child closed its own
        // copy of the write end.
        if (polled[listening].revents != 0) break;
        for (int i = 0; i < used; ++i) {
            if (polled[i].fd < 0 || polled[i].revents == 0 || i == listening) continue;
            if (i < listening) {
                const int accepted = ::accept4(polled[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted < 0) continue;
                // With 3 listeners, used stops at 3 + 1 + 64 = 68, the room in the array. Slots of
                // closed connections are not reused, so the limit counts connections kept over the
                // child's whole life.
                if (used >= listening + 1 + tSquattedNames::kMaxAccepted) {
                    ::close(accepted);
                    continue;
                }
                polled[used++] = pollfd{accepted, POLLIN, 0};
                continue;
            }
            char buffer[4096];
            const ssize_t count = ::recv(polled[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count > 0) {
                received += count;
                continue;
            }
            ::close(polled[i].fd);
            // poll ignores a negative descriptor, so the slot can stay without shifting the
            // others.
            polled[i].fd = -1;
        }
    }
    if (::write(report, &received, sizeof received) != static_cast<ssize_t>(sizeof received)) ::_exit(102);
    ::_exit(0);
}

// Reads exactly `size` bytes within 20 s.
bool ReadReport(int fd, void* data, size_t size) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 20000) != 1) return false;
    // One read is enough, as a pipe takes such a small write whole. If the child died first, end
    // of file reads 0 bytes and fails.
    return ::read(fd, data, size) == static_cast<ssize_t>(size);
}

}  // namespace

std::string PaddedAbstractPath(const std::string& name) {
    std::string path(1, '\0');
    path += name;
    // "abc" becomes 1 + 3 + 104 = 108 bytes on Linux. The trailing NULs count, as the kernel
    // compares abstract names over the full address length.
    path.resize(sizeof(sockaddr_un::sun_path), '\0');
    return path;
}

tSquattedNames::tSquattedNames(const std::vector<std::string>& socketPaths, uid_t uid, gid_t gid) {
    std::vector<sockaddr_un> addresses;
    for (const std::string& path : socketPaths) {
        if (static_cast<int>(addresses.size()) == kMaxNames) break;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path));
        addresses.push_back(address);
    }
    m_descriptors.resize(addresses.size() + 1 + kMaxAccepted);
    std::vector<pollfd> polled(m_descriptors.size());
    int report[2];
    int release[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return;
    if (::pipe2(release, O_CLOEXEC) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        return;
    }
    m_child = ::fork();
    if (m_child == 0) {
        ::close(report[0]);
        ::close(release[1]);
        Squat(addresses, uid, gid, report[1], release[0], polled.data());
    }
    ::close(report[1]);
    ::close(release[0]);
    m_report = report[0];
    m_release = release[1];
    if (m_child < 0) return;
    int listening = -1;
    if (ReadReport(m_report, &listening, sizeof listening)) m_listening = listening;
}

long tSquattedNames::Release() {
    if (m_release >= 0) {
        ::close(m_release);
        m_release = -1;
        long received = -1;
        if (ReadReport(m_report, &received, sizeof received)) m_received = received;
    }
    if (m_child > 0) {
        int status = 0;
        const bool clean = ::waitpid(m_child, &status, 0) == m_child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // An end by the alarm or with an error code voids the total even if it had come.
        if (!clean) m_received = -1;
        m_child = -1;
    }
    return m_received;
}

tSquattedNames::~tSquattedNames() {
    Release();
    if (m_report >= 0) ::close(m_report);
}

}  // namespace keltest
