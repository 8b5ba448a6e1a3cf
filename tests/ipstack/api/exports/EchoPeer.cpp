#include "EchoPeer.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace exportstest {

namespace {

constexpr char kEchoScript[] = R"(
import select, socket, sys
address = sys.argv[1]
tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
tcp.bind((address, int(sys.argv[2])))
tcp.listen(8)
udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
udp.bind((address, int(sys.argv[3])))
sys.stdout.write("r")
sys.stdout.flush()
connections = []
while True:
    readable, _, _ = select.select([sys.stdin, tcp, udp] + connections, [], [])
    for s in readable:
        if s is sys.stdin:
            if not sys.stdin.buffer.read1(64):
                sys.exit(0)
        elif s is tcp:
            connections.append(tcp.accept()[0])
        elif s is udp:
            data, sender = udp.recvfrom(65536)
            udp.sendto(data, sender)
        else:
            data = s.recv(65536)
            if data:
                s.sendall(data)
            else:
                connections.remove(s)
                s.close()
)";

int ReadByte(int fd) {
    char byte = 0;
    ssize_t n;
    do {
        n = ::read(fd, &byte, 1);
    } while (n == -1 && errno == EINTR);
    return n == 1 ? byte : -1;
}

}  // namespace

EchoPeer::EchoPeer(const std::string& name, const std::string& peerName, const std::string& ownAddress,
                   const std::string& peerAddress) {
    int go[2];
    int report[2];
    if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        m_why = "pipe failed";
        return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(go[1]);
        ::close(report[0]);
        if (::unshare(CLONE_NEWNET) != 0) ::_exit(2);
        if (::write(report[1], "n", 1) != 1 || ReadByte(go[0]) != 'c') ::_exit(3);
        if (!keltest::RunIp({"link", "set", "lo", "up"}) ||
            !keltest::RunIp({"addr", "add", peerAddress + "/24", "dev", peerName}) ||
            !keltest::RunIp({"link", "set", peerName, "up"}))
            ::_exit(4);
        ::dup2(go[0], 0);
        ::dup2(report[1], 1);
        const std::string tcp = std::to_string(kTcpEchoPort), udp = std::to_string(kUdpEchoPort);
        ::execl("/usr/bin/python3", "python3", "-c", kEchoScript, peerAddress.c_str(), tcp.c_str(), udp.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(5);
    }
    ::close(go[0]);
    ::close(report[1]);
    m_go = go[1];
    if (m_pid < 0) {
        m_why = "fork failed";
        ::close(report[0]);
        return;
    }
    if (ReadByte(report[0]) != 'n') {
        m_why = "the peer found no namespace of its own";
    } else {
        m_pair = std::make_unique<keltest::VethPair>(name, peerName, ownAddress);
        if (!m_pair->ok() || !m_pair->MovePeerTo(m_pid)) {
            m_why = "veth pair failed";
        } else if (::write(m_go, "c", 1) != 1 || ReadByte(report[0]) != 'r') {
            m_why = "the peer did not start listening";
        } else {
            m_ready = true;
        }
    }
    ::close(report[0]);
}

EchoPeer::~EchoPeer() {
    if (m_go != -1) ::close(m_go);
    if (m_pid > 0) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) == -1 && errno == EINTR) {
        }
    }
}

}  // namespace exportstest
