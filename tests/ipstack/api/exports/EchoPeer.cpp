/*
 * Runs an echo server in a child process and drives TCP and UDP exchanges with it through the
 * socket exports. Without a launcher, the child takes a new network namespace and the parent moves
 * one end of a veth pair into it; the bytes 'n', 'c' and 'r' on two pipes keep these steps in
 * order. With a launcher, the given command provides the surroundings and only 'r' is awaited. The
 * pipes then stay as the script's stdin and stdout, for Command and for the end of input that
 * stops the server.
 */
#include "EchoPeer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "ExportTestSupport.h"

namespace exportstest {

namespace {

// Takes the address, the TCP port and the UDP port. The "r" goes out only after both sockets are
// bound, so a client may connect as soon as the parent has read it. Input on stdin is thrown away,
// and its end makes the script exit.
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

// Returns -1 at end of file or on an error. Reading one byte at a time leaves whatever follows in
// the pipe for the next call.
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
                   const std::string& peerAddress)
    : EchoPeer(name, peerName, ownAddress, peerAddress, kEchoScript) {}

EchoPeer::EchoPeer(const std::string& name, const std::string& peerName, const std::string& ownAddress,
                   const std::string& peerAddress, const std::string& script) {
    const std::string tcp = std::to_string(kTcpEchoPort), udp = std::to_string(kUdpEchoPort);
    // The exit code tells which step failed: 2 the namespace, 3 the handshake, 4 the addresses, 5
    // starting Python.
    const bool forked = Fork([&](int go, int report) {
        if (::unshare(CLONE_NEWNET) != 0) ::_exit(2);
        // The interface peerName appears in this namespace only after the parent has moved it, so
        // the child waits for 'c' before configuring it.
        if (::write(report, "n", 1) != 1 || ReadByte(go) != 'c') ::_exit(3);
        if (!keltest::RunIp({"link", "set", "lo", "up"}) ||
            !keltest::RunIp({"addr", "add", peerAddress + "/24", "dev", peerName}) ||
            !keltest::RunIp({"link", "set", peerName, "up"}))
            ::_exit(4);
        ::dup2(go, 0);
        ::dup2(report, 1);
        ::execl("/usr/bin/python3", "python3", "-c", script.c_str(), peerAddress.c_str(), tcp.c_str(), udp.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(5);
    });
    if (!forked) return;
    // If the child exits early, its end of the pipe closes and ReadByte returns -1, so the parent
    // does not hang here.
    if (ReadByte(m_report) != 'n') {
        m_why = "the peer found no namespace of its own";
    } else {
        m_pair = std::make_unique<keltest::VethPair>(name, peerName, ownAddress);
        // The move goes by process id, so the child must already be in its new namespace; 'n' has
        // just confirmed that.
        if (!m_pair->ok() || !m_pair->MovePeerTo(m_pid)) {
            m_why = "veth pair failed";
        } else if (::write(m_go, "c", 1) != 1 || ReadByte(m_report) != 'r') {
            m_why = "the peer did not start listening";
        } else {
            m_ready = true;
        }
    }
}

// The launcher's words come before the Python command. Its first word must be a path, because
// execv does not search PATH; an empty launcher starts Python directly.
EchoPeer::EchoPeer(const std::vector<std::string>& launcher, const std::string& peerAddress,
                   const std::string& script) {
    std::vector<std::string> words = launcher;
    for (const std::string& word : {std::string("/usr/bin/python3"), std::string("-c"), script, peerAddress,
                                    std::to_string(kTcpEchoPort), std::to_string(kUdpEchoPort)})
        words.push_back(word);
    // Points into `words`, which must not change from here on. It is built before the fork, so the
    // child only has to call execv.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const bool forked = Fork([&](int go, int report) {
        ::dup2(go, 0);
        ::dup2(report, 1);
        ::execv(argv[0], argv.data());
        ::_exit(5);
    });
    if (!forked) return;
    if (ReadByte(m_report) != 'r') m_why = "the peer did not start listening";
    else m_ready = true;
}

// Returns true in the parent with m_go and m_report ready for use. The child runs the callable and
// leaves through _exit even if that returns, so it never carries on with the test or flushes the
// test's buffers.
bool EchoPeer::Fork(const std::function<void(int go, int report)>& child) {
    int go[2];
    int report[2];
    // Close-on-exec keeps the pipes out of other programs the test starts; a stray copy of the
    // write end would hide the end of input from the server. dup2 clears the flag on the child's 0
    // and 1.
    if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        m_why = "pipe failed";
        return false;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(go[1]);
        ::close(report[0]);
        child(go[0], report[1]);
        ::_exit(6);
    }
    ::close(go[0]);
    ::close(report[1]);
    // Stored before the fork's result is checked, so that the destructor closes them after a
    // failed fork too.
    m_go = go[1];
    m_report = report[0];
    if (m_pid < 0) {
        m_why = "fork failed";
        return false;
    }
    return true;
}

// Needs a script that answers each line with a line. kEchoScript discards its input, so a call
// would block for as long as it runs. An empty result can mean a failed write, a peer that ended
// or an empty answer.
std::string EchoPeer::Command(const std::string& line) {
    const std::string sent = line + "\n";
    if (m_go == -1 || ::write(m_go, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) return "";
    std::string answer;
    for (int byte = ReadByte(m_report); byte != -1 && byte != '\n'; byte = ReadByte(m_report))
        answer.push_back(static_cast<char>(byte));
    return answer;
}

EchoPeer::~EchoPeer() {
    // Must come before the wait: the closed pipe is the script's signal to exit, and waitpid would
    // otherwise block.
    if (m_go != -1) ::close(m_go);
    if (m_report != -1) ::close(m_report);
    // Skipped when there is no child; waitpid with -1 would reap any other child of the test.
    if (m_pid > 0) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) == -1 && errno == EINTR) {
        }
    }
}

namespace {

// Returns void because gtest's ASSERT macros need that; the socket id goes out through the
// reference.
void TcpEcho(qvIpStackRef_t stack, const std::string& peerAddress, int64_t& id) {
    id = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    ASSERT_GT(id, 0);
    const qvsockaddr peer = Ipv4(peerAddress.c_str(), kTcpEchoPort);
    ASSERT_EQ(qvconnect(id, &peer, sizeof(sockaddr_in)), 0) << qvgetlasterrornum();
    const std::string message = "echo over the socket exports";
    ASSERT_EQ(qvsend(id, message.data(), static_cast<int32_t>(message.size()), 0),
              static_cast<int32_t>(message.size()));
    // The id is listed twice on purpose of the check below, which accepts a count of 1 or more.
    qvfd_set read{2, {id, id}};
    qvtimeval wait{5, 0};
    ASSERT_GE(qvselect(0, &read, nullptr, nullptr, &wait), 1);
    EXPECT_EQ(qvfd_isset(id, &read), 1);
    std::string echoed(message.size(), '\0');
    // TCP may deliver the echo in pieces, so the call waits for the full length.
    EXPECT_EQ(qvrecv(id, echoed.data(), static_cast<int32_t>(echoed.size()), QV_MSG_WAITALL),
              static_cast<int32_t>(message.size()));
    EXPECT_EQ(echoed, message);
    qvsockaddr name{};
    // Shorter than the address, so the call has to cut what it writes and still report the whole
    // size.
    int32_t length = 4;
    EXPECT_EQ(qvgetpeername(id, &name, &length), 0);
    EXPECT_EQ(length, static_cast<int32_t>(sizeof(sockaddr_in))) << "the full length is reported";
    EXPECT_EQ(name.sa_family, QV_AF_INET);
    EXPECT_EQ(qvshutdown(id, QV_SHUT_RDWR), 0);
    EXPECT_EQ(qvclose(id), 0);
}

void UdpEcho(qvIpStackRef_t stack, const std::string& peerAddress, int64_t& id) {
    id = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, 0);
    ASSERT_GT(id, 0);
    const qvsockaddr peer = Ipv4(peerAddress.c_str(), kUdpEchoPort);
    ASSERT_EQ(qvsendto(id, "datagram", 8, 0, &peer, sizeof(sockaddr_in)), 8);
    // Zeroed and larger than the eight bytes expected, so the received data ends as a string for
    // the comparison.
    char datagram[16] = {};
    qvsockaddr from{};
    int32_t fromLength = sizeof from;
    qvfd_set read{1, {id}};
    qvtimeval wait{5, 0};
    ASSERT_EQ(qvselect(0, &read, nullptr, nullptr, &wait), 1);
    EXPECT_EQ(qvrecvfrom(id, datagram, sizeof datagram, 0, &from, &fromLength), 8);
    EXPECT_STREQ(datagram, "datagram");
    // The reply's sender must be the echo port, which shows that the call filled in `from`.
    EXPECT_EQ(PortOf(from), kUdpEchoPort);
    EXPECT_EQ(fromLength, static_cast<int32_t>(sizeof(sockaddr_in)));
    EXPECT_EQ(qvclose(id), 0);
}

}  // namespace

// The id returned belongs to a socket that is already closed. A fatal failure gives -1, including
// one from earlier in the same test; a failed EXPECT alone still returns the id.
int64_t ExpectTcpEcho(qvIpStackRef_t stack, const std::string& peerAddress) {
    int64_t id = -1;
    TcpEcho(stack, peerAddress, id);
    return ::testing::Test::HasFatalFailure() ? -1 : id;
}

int64_t ExpectUdpEcho(qvIpStackRef_t stack, const std::string& peerAddress) {
    int64_t id = -1;
    UdpEcho(stack, peerAddress, id);
    return ::testing::Test::HasFatalFailure() ? -1 : id;
}

}  // namespace exportstest
