/*
 * Serves TCP transfers either from a thread of the caller's process or from a forked child in its
 * own network namespace. Both ways use Listen and then AcceptForever, which gives each connection
 * to ServeConnection on a new thread. Parent and child keep step over two pipes: the child writes
 * 'n' once its namespace exists, the caller moves the device there and calls Start, which writes
 * 'g', and the child answers 'r' when it listens.
 */
#include "bench/ipstack_process/BenchPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace kelbench {

namespace {

// Owns `connection` and closes it at the end, also when the job byte is missing or unknown.
void ServeConnection(int connection) {
    char job = 0;
    if (::recv(connection, &job, 1, MSG_WAITALL) == 1) {
        // Zeroed by the vector, so it doubles as the data that 'R' sends. MSG_NOSIGNAL there makes
        // a closed peer end the loop with an error instead of killing the process by SIGPIPE.
        std::vector<char> buffer(256 * 1024);
        if (job == 'S')
            while (::recv(connection, buffer.data(), buffer.size(), 0) > 0) {
            }
        else if (job == 'R')
            while (::send(connection, buffer.data(), buffer.size(), MSG_NOSIGNAL) > 0) {
            }
    }
    ::close(connection);
}

int Listen(const std::string& address) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets the port be bound again while connections of an earlier run are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_port = htons(kPeerPort);
    ::inet_pton(AF_INET, address.c_str(), &own.sin_addr);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
        ::listen(listener, 16) != 0) {
        if (listener >= 0) ::close(listener);
        return -1;
    }
    return listener;
}

void AcceptForever(int listener) {
    for (;;) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) return;
        std::thread(ServeConnection, connection).detach();
    }
}

bool Ip(const std::vector<std::string>& arguments) {
    std::string command = "/usr/sbin/ip";
    for (const std::string& argument : arguments) command += " " + argument;
    return std::system(command.c_str()) == 0;
}

}  // namespace

// The socket already listens when this returns true, so a connect made right away waits in the
// backlog even if the thread has not reached accept.
bool ServeTcpPeer(const std::string& address) {
    const int listener = Listen(address);
    if (listener < 0) return false;
    std::thread(AcceptForever, listener).detach();
    return true;
}

tNamespacePeer::tNamespacePeer(const std::string& device, const std::string& addressWithPrefix) {
    int go[2], ready[2];
    if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(ready, O_CLOEXEC) != 0) return;
    m_pid = ::fork();
    // The child leaves only through _exit, so it never runs the parent's exit handlers. Codes 2 to
    // 6 tell which step failed.
    if (m_pid == 0) {
        char byte = 'n';
        if (::unshare(CLONE_NEWNET) != 0) ::_exit(2);
        if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(3);
        if (!Ip({"link", "set", "lo", "up"}) || !Ip({"addr", "add", addressWithPrefix, "dev", device}) ||
            !Ip({"link", "set", device, "up"}))
            ::_exit(4);
        const int listener = Listen(addressWithPrefix.substr(0, addressWithPrefix.find('/')));
        if (listener < 0) ::_exit(5);
        byte = 'r';
        if (::write(ready[1], &byte, 1) != 1) ::_exit(6);
        AcceptForever(listener);
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(ready[1]);
    m_go = go[1];
    m_ready = ready[0];
    char byte = 0;
    // The parent has closed its write end of `ready`, so a child that exits early makes this read
    // return 0 instead of blocking.
    if (m_pid < 0 || ::read(m_ready, &byte, 1) != 1 || byte != 'n') {
        ::close(m_go);
        m_go = -1;
    }
}

// To be called once, after the device was moved: the child answers a single time, so a second call
// would wait for a byte that never comes.
bool tNamespacePeer::Start() {
    char byte = 'g';
    return m_go >= 0 && ::write(m_go, &byte, 1) == 1 && ::read(m_ready, &byte, 1) == 1 && byte == 'r';
}

tNamespacePeer::~tNamespacePeer() {
    if (m_go >= 0) ::close(m_go);
    if (m_ready >= 0) ::close(m_ready);
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

}  // namespace kelbench
