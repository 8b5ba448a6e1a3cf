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

#include "ProductStackFixture.h"
#include "SocketTable.h"
#include "ipstack/stack/doubles/VethPair.h"
#include "ipstack/stack/tIpStackList.h"

namespace producttest {
namespace {

using sockettable::kTcpEchoPort;
using sockettable::kUdpEchoPort;
using sockettable::tRow;

constexpr char kOwnAddress[] = "10.79.0.1";
constexpr char kPeerAddress[] = "10.79.0.2";

// Echo servers on the far end of the veth pair, in a namespace of their own.
int ServePeer(int goRead, int reportWrite) {
    // Each setup step that fails returns its own number from 2 to 6, which becomes the exit code
    // of the forked process. The test itself only sees the report pipe end, so its Report() gives
    // -1 in place of the awaited letter.
    if (::unshare(CLONE_NEWNET) != 0) return 2;
    WriteByte(reportWrite, 'n');  // the test moves the peer end here now
    // Waiting here keeps the address setup from running before pdf1 has arrived. If the test gives
    // up early, the closed pipe reads as -1 and the process ends with 3.
    if (ReadByte(goRead) != 'c') return 3;
    // A fresh namespace starts with loopback down, and an interface loses its addresses and its up
    // state when it changes namespace, so both are set up on this side of the move.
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
    // Sent only once TCP listens and UDP is bound, so the first row of the table already finds
    // both servers.
    WriteByte(reportWrite, 'r');
    // The first three entries keep their places; accepted connections follow from index 3.
    std::vector<pollfd> watched{{goRead, POLLIN, 0}, {tcp, POLLIN, 0}, {udp, POLLIN, 0}};
    char buffer[2048];
    for (;;) {
        if (::poll(watched.data(), watched.size(), -1) < 0) continue;
        // Nothing is sent on "go" after 'c', so an event here is the hang-up from Finish().
        // POLLHUP is reported without being asked for, hence the test for a nonzero value and not
        // for POLLIN.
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
                // Erasing shifts the later entries, so the loop stops here. Nothing is lost: poll
                // reports connections that are still readable again on the next round.
                watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
}

using DifferentialTest = ProductStackTest;

TEST_F(DifferentialTest, HostAndProductStacksAnswerTheSocketTableAlike) {
    // Declared before the peer, so it is destroyed only after the peer process has ended and been
    // waited for.
    const keltest::VethPair veth("pdf0", "pdf1", std::string(kOwnAddress) + "/24");
    ASSERT_TRUE(veth.ok());
    tForkedProcess peer(ServePeer);
    ASSERT_EQ(peer.Report(), 'n');
    ASSERT_TRUE(keltest::RunIp({"link", "set", "pdf1", "netns", std::to_string(peer.Pid())}));
    peer.Go('c');
    ASSERT_EQ(peer.Report(), 'r');

    const sockettable::tAddresses addresses{kOwnAddress, kPeerAddress};
    tIpStackList::tStackRef host = tIpStackList::getInstance().getStack(kOsStackHandle);
    const std::vector<tRow> hostRows = sockettable::RunSocketTable(host, addresses);

    std::shared_ptr<tVornStackClient> product = Started();
    tIpStackList::tStackRef productRef(std::static_pointer_cast<iIpStackClient>(product), false);
    const std::vector<tRow> productRows = sockettable::RunSocketTable(productRef, addresses);

    // The loop below indexes both lists by the host's count, so a shorter product list must stop
    // the test here.
    ASSERT_EQ(hostRows.size(), productRows.size());
    for (size_t i = 0; i < hostRows.size(); ++i) EXPECT_EQ(productRows[i], hostRows[i]) << "row " << i;
    // The table means something: the echoes came back.
    const auto row = [&](const std::string& what) { return sockettable::FindRow(hostRows, what); };
    // Checking the host's rows is enough, as the loop compared each product row with them. Without
    // these checks two runs that failed in the same way would pass.
    EXPECT_EQ(row("udp recvfrom short from").out.substr(0, 5), "ping ");
    EXPECT_EQ(row("tcp recv").out, "hello tcp");
    EXPECT_EQ(row("tcp connect refused").result, -1);
    EXPECT_EQ(row("udp select quiet").code, kelvrnipstackErrTimeout);
    EXPECT_NE(row("udp getsockname short").out.find(" addr own "), std::string::npos);

    productRef = tIpStackList::tStackRef();
    Close(*product);
}

}  // namespace
}  // namespace producttest
