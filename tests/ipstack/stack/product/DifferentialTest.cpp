// One socket table run through the host-stack client and through the
// product client with kelsim-stackp: TCP and UDP to a peer behind a veth
// pair, select, short address buffers and the out-length rule. Results,
// codes and out values must agree.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <sstream>

#include "ProductStackFixture.h"
#include "ipstack/socket/tSocketList.h"
#include "ipstack/stack/doubles/VethPair.h"
#include "ipstack/stack/tIpStackList.h"

namespace producttest {
namespace {

constexpr char kOwnAddress[] = "10.79.0.1";
constexpr char kPeerAddress[] = "10.79.0.2";
constexpr uint16_t kTcpEchoPort = 7000;
constexpr uint16_t kUdpEchoPort = 7001;
constexpr uint16_t kClosedPort = 7009;

// Echo servers on the far end of the veth pair, in a namespace of their own.
int ServePeer(int goRead, int reportWrite) {
    if (::unshare(CLONE_NEWNET) != 0) return 2;
    WriteByte(reportWrite, 'n');  // the test moves the peer end here now
    if (ReadByte(goRead) != 'c') return 3;
    if (!keltest::RunIp({"link", "set", "lo", "up"}) || !keltest::RunIp({"addr", "add", std::string(kPeerAddress) + "/24", "dev", "pdf1"}) ||
        !keltest::RunIp({"link", "set", "pdf1", "up"}))
        return 4;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, kPeerAddress, &address.sin_addr);
    const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int one = 1;
    ::setsockopt(tcp, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    address.sin_port = htons(kTcpEchoPort);
    if (::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(tcp, 8) != 0) return 5;
    address.sin_port = htons(kUdpEchoPort);
    if (::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 6;
    WriteByte(reportWrite, 'r');
    std::vector<pollfd> watched{{goRead, POLLIN, 0}, {tcp, POLLIN, 0}, {udp, POLLIN, 0}};
    char buffer[2048];
    for (;;) {
        if (::poll(watched.data(), watched.size(), -1) < 0) continue;
        if (watched[0].revents != 0) return 0;  // the test is done
        if (watched[1].revents & POLLIN) watched.push_back({::accept(tcp, nullptr, nullptr), POLLIN, 0});
        if (watched[2].revents & POLLIN) {
            sockaddr_storage from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(udp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n > 0) ::sendto(udp, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
        for (size_t i = 3; i < watched.size(); ++i) {
            if (watched[i].revents == 0) continue;
            const ssize_t n = ::recv(watched[i].fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                ::send(watched[i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
            } else {
                ::close(watched[i].fd);
                watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
}

qvsockaddr Address(const char* dotted, uint16_t port) {
    qvsockaddr address{};
    address.sa_family = 2;
    address.sa_data[0] = static_cast<char>(port >> 8);
    address.sa_data[1] = static_cast<char>(port & 0xFF);
    ::inet_pton(AF_INET, dotted, &address.sa_data[2]);
    return address;
}

std::string Hex(const void* data, size_t size) {
    std::ostringstream text;
    for (size_t i = 0; i < size; ++i) text << std::hex << (static_cast<const unsigned char*>(data)[i] | 0x100);
    return text.str();
}

// One row of the table as a stack answered it.
struct tRow {
    std::string what;
    int result;
    int32_t code;
    std::string out;
    bool operator==(const tRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const tRow& row) {
    return out << row.what << ": result " << row.result << " code " << row.code << " out [" << row.out << "]";
}

// Runs the table on one stack; sockets live in the socket table.
class tTableRun {
public:
    explicit tTableRun(tIpStackList::tStackRef& stack) : m_stack(stack) {}

    std::vector<tRow> Run() {
        // UDP
        const int64_t udp = Socket("udp socket", 2);
        qvsockaddr own = Address(kOwnAddress, 0);
        Row("udp bind", Call(udp, [&](auto& s, auto& r, auto& st) { return s.bind(r, &own, 16, st); }));
        {
            // An 8-byte buffer: the address is cut, the length says 16.
            qvsockaddr bound{};
            std::memset(&bound, 0xEE, sizeof bound);
            int length = 8;
            const tCallResult result = Call(udp, [&](auto& s, auto& r, auto& st) { return s.getsockname(r, &bound, &length, st); });
            Row("udp getsockname short", result, std::to_string(length) + " family " + std::to_string(bound.sa_family) +
                                                     " addr " + Hex(&bound.sa_data[2], 4) + " tail " + Hex(&bound.sa_data[6], 8));
        }
        const qvsockaddr udpEcho = Address(kPeerAddress, kUdpEchoPort);
        Row("udp sendto", Call(udp, [&](auto& s, auto& r, auto& st) { return s.sendto(r, "ping", 4, 0, &udpEcho, 16, st); }));
        const qvtimeval wait{5, 0};
        Row("udp select readable", Call(udp, [&](auto& s, auto& r, auto& st) { return s.select(r, kSelectReadable, &wait, st); }));
        {
            char data[64] = {};
            qvsockaddr from{};
            std::memset(&from, 0xEE, sizeof from);
            int length = 4;
            const tCallResult result = Call(udp, [&](auto& s, auto& r, auto& st) {
                return s.recvfrom(r, data, sizeof data, 0, &from, &length, st);
            });
            Row("udp recvfrom short from", result, std::string(data) + " " + std::to_string(length) + " " + Hex(&from, 8));
        }
        const qvtimeval now{0, 0};
        Row("udp select quiet", Call(udp, [&](auto& s, auto& r, auto& st) { return s.select(r, kSelectReadable, &now, st); }));
        // A connected UDP socket learns of the closed port.
        const int64_t refused = Socket("udp socket 2", 2);
        const qvsockaddr closed = Address(kPeerAddress, kClosedPort);
        Row("udp connect", Call(refused, [&](auto& s, auto& r, auto& st) { return s.connect(r, &closed, 16, st); }));
        Row("udp send to closed port", Call(refused, [&](auto& s, auto& r, auto& st) { return s.sendto(r, "x", 1, 0, nullptr, 0, st); }));
        Row("udp select error", Call(refused, [&](auto& s, auto& r, auto& st) { return s.select(r, kSelectReadable, &wait, st); }));
        {
            char data[8];
            Row("udp recv refused", Call(refused, [&](auto& s, auto& r, auto& st) {
                    return s.recvfrom(r, data, sizeof data, 0, nullptr, nullptr, st);
                }));
        }
        const qvsockaddr foreign = Address(kPeerAddress, 0);
        const int64_t unbound = Socket("udp socket 3", 2);
        Row("bind foreign address", Call(unbound, [&](auto& s, auto& r, auto& st) { return s.bind(r, &foreign, 16, st); }));

        // TCP
        const int64_t tcp = Socket("tcp socket", 1);
        const qvsockaddr tcpEcho = Address(kPeerAddress, kTcpEchoPort);
        Row("tcp connect", Call(tcp, [&](auto& s, auto& r, auto& st) { return s.connect(r, &tcpEcho, 16, st); }));
        {
            qvsockaddr peer{};
            int length = sizeof peer;
            const tCallResult result = Call(tcp, [&](auto& s, auto& r, auto& st) { return s.getpeername(r, &peer, &length, st); });
            Row("tcp getpeername", result, std::to_string(length) + " " + Hex(&peer, 16));
        }
        Row("tcp send", Call(tcp, [&](auto& s, auto& r, auto& st) { return s.sendto(r, "hello tcp", 9, 0, nullptr, 0, st); }));
        {
            qvfd_set readSet{};
            readSet.fd_count = 2;
            readSet.fd_array[0] = udp;  // nothing waiting there
            readSet.fd_array[1] = tcp;
            kelerr::Status status;
            const int result = m_stack->select(&readSet, nullptr, nullptr, &wait, status);
            Row("tcp select set", result, status.GetCode(),
                std::to_string(readSet.fd_count) + (readSet.fd_array[0] == tcp ? " tcp" : " other"));
        }
        {
            char data[64] = {};
            // API flag 2: wait for the whole message.
            const tCallResult result = Call(tcp, [&](auto& s, auto& r, auto& st) { return s.recvfrom(r, data, 9, 2, nullptr, nullptr, st); });
            Row("tcp recv", result, std::string(data));
        }
        Row("tcp shutdown write", Call(tcp, [&](auto& s, auto& r, auto& st) { return s.shutdown(r, 1, st); }));
        {
            char data[16];
            Row("tcp recv end", Call(tcp, [&](auto& s, auto& r, auto& st) {
                    return s.recvfrom(r, data, sizeof data, 0, nullptr, nullptr, st);
                }));
        }
        const int64_t late = Socket("tcp socket 2", 1);
        Row("tcp connect refused", Call(late, [&](auto& s, auto& r, auto& st) { return s.connect(r, &closed, 16, st); }));
        {
            kelerr::Status status;
            tSocketRef refusedSocket = m_stack->socket(12345, 1, 0, status);
            Row("socket of an unknown domain", static_cast<int>(refusedSocket->socketId), status.GetCode(), "");
        }

        for (int64_t id : {udp, refused, unbound, tcp, late}) {
            kelerr::Status status;
            auto socket = tSocketList::getInstance().getSocket(id);
            const int result = tSocketList::getInstance().closeSocket(m_stack, socket, status);
            Row("close", result, status.GetCode(), "");
        }
        return m_rows;
    }

private:
    struct tCallResult {
        int result;
        int32_t code;
    };

    template <class Body>
    tCallResult Call(int64_t id, Body body) {
        kelerr::Status status;
        auto socket = tSocketList::getInstance().getSocket(id);
        const int result = body(*m_stack, socket, status);
        return {result, status.GetCode()};
    }
    int64_t Socket(const std::string& what, int type) {
        kelerr::Status status;
        tSocketRef socket = m_stack->socket(2, type, 0, status);
        tSocketList::getInstance().addSocket(socket);
        Row(what, socket->socketId == -1 ? -1 : 0, status.GetCode(), "");
        return socket->socketId;
    }
    void Row(const std::string& what, tCallResult call, const std::string& out = "") {
        Row(what, call.result, call.code, out);
    }
    void Row(const std::string& what, int result, int32_t code, const std::string& out) {
        m_rows.push_back({what, result, code, out});
    }

    tIpStackList::tStackRef& m_stack;
    std::vector<tRow> m_rows;
};

using DifferentialTest = ProductStackTest;

TEST_F(DifferentialTest, HostAndProductStacksAnswerTheSocketTableAlike) {
    const keltest::VethPair veth("pdf0", "pdf1", std::string(kOwnAddress) + "/24");
    ASSERT_TRUE(veth.ok());
    tForkedProcess peer(ServePeer);
    ASSERT_EQ(peer.Report(), 'n');
    ASSERT_TRUE(keltest::RunIp({"link", "set", "pdf1", "netns", std::to_string(peer.Pid())}));
    peer.Go('c');
    ASSERT_EQ(peer.Report(), 'r');

    tIpStackList::tStackRef host = tIpStackList::getInstance().getStack(kOsStackHandle);
    const std::vector<tRow> hostRows = tTableRun(host).Run();

    std::shared_ptr<tVornStackClient> product = Started();
    tIpStackList::tStackRef productRef(std::static_pointer_cast<iIpStackClient>(product), false);
    const std::vector<tRow> productRows = tTableRun(productRef).Run();

    ASSERT_EQ(hostRows.size(), productRows.size());
    for (size_t i = 0; i < hostRows.size(); ++i) EXPECT_EQ(productRows[i], hostRows[i]) << "row " << i;
    // The table means something: the echoes came back.
    const auto row = [&](const std::string& what) {
        for (const tRow& r : hostRows)
            if (r.what == what) return r;
        return tRow{};
    };
    EXPECT_EQ(row("udp recvfrom short from").out.substr(0, 5), "ping ");
    EXPECT_EQ(row("tcp recv").out, "hello tcp");
    EXPECT_EQ(row("tcp connect refused").result, -1);
    EXPECT_EQ(row("udp select quiet").code, kelvrnipstackErrTimeout);

    productRef = tIpStackList::tStackRef();
    Close(*product);
}

}  // namespace
}  // namespace producttest
