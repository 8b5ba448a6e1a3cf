/*
 * Forks a child that opens many Unix stream connections as another user and reports back over a
 * pipe. The constructor sets up a report pipe and a release pipe; RunFlood connects in the child,
 * writes the connected count as one int, then one byte for each connection the server closed.
 * ReadReport turns that stream into m_connected and m_closed, relying on this order alone to tell
 * count from notices. Release closes the test's end of the release pipe, whose hangup ends the
 * child's poll loop, and then reaps the child.
 */
#include "support/ConnectionFlood.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "support/Wait.h"

namespace keltest {

namespace {

constexpr unsigned kChildLifeSeconds = 60;

// The child: only calls that are safe after fork in a threaded process.
[[noreturn]] void RunFlood(const sockaddr_un& address, int count, uid_t uid, gid_t gid, const std::string& firstBytes,
                           int report, int release) {
    ::alarm(kChildLifeSeconds);
    // Ends of other floods' pipes, inherited from the test, would keep
    // their children from seeing their release.
    const unsigned low = static_cast<unsigned>(std::min(report, release));
    // Three ranges around the two kept ends: with 5 and 6, 3 to 4 and everything from 7 are
    // closed, while the middle range 6 to 5 is refused without effect.
    const unsigned high = static_cast<unsigned>(std::max(report, release));
    ::close_range(3, low - 1, 0);
    ::close_range(low + 1, high - 1, 0);
    ::close_range(high + 1, ~0u, 0);
    // Groups and gid go first, because setuid gives up the right to change them. On failure no
    // count is written, so Connected stays at -1.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(100);
    char first[tConnectionFlood::kMaxFirstBytes];
    const size_t firstSize = std::min(firstBytes.size(), sizeof first);
    std::memcpy(first, firstBytes.data(), firstSize);
    // The window moves by one byte, so the marker is found at any offset. Process id 0x1234 is
    // written as six zero bytes, then 12 34.
    for (size_t at = 0; at + 8 <= firstSize; ++at) {
        uint64_t value = 0;
        for (size_t i = 0; i < 8; ++i) value = value << 8 | static_cast<uint8_t>(first[at + i]);
        if (value != tConnectionFlood::kOwnPidMarker) continue;
        const uint64_t pid = static_cast<uint64_t>(::getpid());
        for (size_t i = 0; i < 8; ++i) first[at + i] = static_cast<char>(pid >> (56 - 8 * i));
    }
    pollfd polled[tConnectionFlood::kMaxConnections + 1];
    int connected = 0;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        // The whole of sun_path counts, so an abstract name includes its trailing NULs and the
        // server must bind it the same way.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            break;
        }
        // A server that closed the connection right after its accept fails
        // the send: the connection was made, and its close is reported below.
        const ssize_t sent = firstSize != 0 ? ::send(fd, first, firstSize, MSG_NOSIGNAL) : 0;
        const bool closedByServer = sent < 0 && (errno == EPIPE || errno == ECONNRESET);
        if (sent != static_cast<ssize_t>(firstSize) && !closedByServer) {
            ::close(fd);
            break;
        }
        polled[connected++] = pollfd{fd, POLLIN, 0};
    }
    if (::write(report, &connected, sizeof connected) != static_cast<ssize_t>(sizeof connected)) ::_exit(101);
    // The release pipe takes the extra last slot; poll reports its hangup even though only POLLIN
    // is asked for.
    polled[connected] = pollfd{release, POLLIN, 0};
    for (;;) {
        if (::poll(polled, static_cast<nfds_t>(connected) + 1, -1) < 0) continue;
        if (polled[connected].revents != 0) break;
        for (int i = 0; i < connected; ++i) {
            if (polled[i].fd < 0 || polled[i].revents == 0) continue;
            char byte = 0;
            // Data from the server is dropped a byte at a time; end of stream or an error counts
            // as closed. The fd of -1 then makes poll skip the slot, so each close is reported
            // once.
            if (::recv(polled[i].fd, &byte, 1, MSG_DONTWAIT) > 0) continue;
            ::close(polled[i].fd);
            polled[i].fd = -1;
            const char closed = 'c';
            if (::write(report, &closed, 1) != 1) ::_exit(102);
        }
    }
    for (int i = 0; i < connected; ++i) {
        if (polled[i].fd >= 0) ::close(polled[i].fd);
    }
    ::_exit(0);
}

}  // namespace

tConnectionFlood::tConnectionFlood(const std::string& socketPath, int count, uid_t uid, gid_t gid,
                                   const std::string& firstBytes) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.data(), std::min(socketPath.size(), sizeof address.sun_path));
    // The child's poll array has room for kMaxConnections sockets and the release pipe, no more.
    count = std::clamp(count, 0, kMaxConnections);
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
        RunFlood(address, count, uid, gid, firstBytes, report[1], release[0]);
    }
    ::close(report[1]);
    ::close(release[0]);
    m_report = report[0];
    m_release = release[1];
}

// The report pipe is closed after the child is reaped, so its last notices still have a reader.
tConnectionFlood::~tConnectionFlood() {
    Release();
    if (m_report >= 0) ::close(m_report);
}

void tConnectionFlood::ReadReport(int timeoutMs) {
    if (m_report < 0) return;
    pollfd polled{m_report, POLLIN, 0};
    while (::poll(&polled, 1, timeoutMs) > 0) {
        if (m_connected < 0) {
            int connected = -1;
            // End of file means the child went without a count; returning here keeps the loop from
            // spinning on the hangup.
            if (::read(m_report, &connected, sizeof connected) != static_cast<ssize_t>(sizeof connected)) return;
            m_connected = connected;
        } else {
            char bytes[256];
            const ssize_t n = ::read(m_report, bytes, sizeof bytes);
            if (n <= 0) return;
            m_closed += static_cast<int>(n);
        }
        // Only the first poll waits; later rounds take what is already there.
        timeoutMs = 0;
    }
}

int tConnectionFlood::Connected() {
    if (m_child < 0) return -1;
    waitFor([&] {
        ReadReport(10);
        return m_connected >= 0;
    });
    return m_connected;
}

int tConnectionFlood::ClosedByServer(int atLeast) {
    Connected();
    waitFor([&] {
        ReadReport(10);
        return m_closed >= atLeast;
    });
    return m_closed;
}

bool tConnectionFlood::Release() {
    if (m_release >= 0) {
        ::close(m_release);
        m_release = -1;
    }
    // A second call returns false even when the first returned true, and never waits for the same
    // id again.
    if (m_child <= 0 || m_reaped) return false;
    int status = 0;
    const bool ended = ::waitpid(m_child, &status, 0) == m_child;
    m_reaped = true;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace keltest
