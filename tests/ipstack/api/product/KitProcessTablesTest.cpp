// The client tables that ran on kelsim-stackp, on the real stack process:
// the differential socket table against the host stack, and the socket
// exports' echo rows, with the kit stack on the simulated board's TAP.
#include <signal.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ipstack/api/exports/EchoPeer.h"
#include "ipstack/e2e/KitStackFixture.h"
#include "ipstack/stack/doubles/VethPair.h"
#include "ipstack/stack/product/SocketTable.h"
#include "ipstack/stack/iIpStackClient.h"
#include "kelvrnipstackStatus.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"

namespace kite2e {
namespace {

using sockettable::tRow;

// The host stack reaches the same peer namespace over a veth pair.
constexpr char kHostOwn[] = "10.79.0.1";
// Both ends lie in one /24, so the kernel reaches the peer directly over the pair and needs no
// further route.
constexpr char kHostPeer[] = "10.79.0.2";

// TCP and UDP echoes on every address of the peer namespace.
std::string EchoScript() {
    // One select loop serves both protocols. The ready line is printed only after both sockets are
    // bound and the TCP one listens, and it is flushed because Python buffers output that goes to
    // a file; SetUp waits for that line. A receive error counts as the end of the connection, so a
    // reset by one client does not end the peer for the rows that follow.
    return "import select,socket\n"
           "t=socket.socket()\n"
           "t.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
           "t.bind(('0.0.0.0'," + std::to_string(sockettable::kTcpEchoPort) + "))\n"
           "t.listen(8)\n"
           "u=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
           "u.bind(('0.0.0.0'," + std::to_string(sockettable::kUdpEchoPort) + "))\n"
           "print('ready',flush=True)\n"
           "conns=[]\n"
           "while True:\n"
           "    r,_,_=select.select([t,u]+conns,[],[])\n"
           "    for s in r:\n"
           "        if s is t:\n"
           "            conns.append(t.accept()[0])\n"
           "        elif s is u:\n"
           "            d,a=u.recvfrom(2048)\n"
           "            u.sendto(d,a)\n"
           "        else:\n"
           "            try:\n"
           "                d=s.recv(2048)\n"
           "            except OSError:\n"
           "                d=b''\n"
           "            if d:\n"
           "                s.sendall(d)\n"
           "            else:\n"
           "                s.close()\n"
           "                conns.remove(s)\n";
}

// Keeps one echo process in the peer namespace for the length of a test. The host stack and the
// kit stack talk to the same process, so a differing row comes from the stacks and not from the
// peer.
class KitProcessTables : public KitStackE2e {
protected:
    void SetUp() override {
        KitStackE2e::SetUp();
        // A fatal assertion or a skip in the base SetUp only returns from that function, so it has
        // to be asked for here; otherwise the peer would be started in an environment that was not
        // set up.
        if (HasFatalFailure() || IsSkipped()) return;
        const std::string out = Root() + "/echo-peer.out";
        // The process id is stored before the wait, so TearDown ends the peer even when its ready
        // line never comes.
        m_echo = StartPeer(EchoScript(), out);
        ASSERT_TRUE(WaitForLine(out)) << "the echo peer listens";
    }
    void TearDown() override {
        // The check matters beyond tidiness: m_echo is still -1 when SetUp stopped early, and kill
        // with -1 signals every process the caller may signal.
        if (m_echo > 0) {
            ::kill(m_echo, SIGKILL);
            // The killed peer is waited for before the base fixture takes down its own part.
            keltest::WaitProgram(m_echo, 5000);
        }
        KitStackE2e::TearDown();
    }

    pid_t m_echo = -1;
};

// Rows where the kit stack answers otherwise than Linux, with the reason.
// Every other row must be equal.
const std::map<std::string, std::string> kKitDifferences = {
    {"udp select error", "the kit (lwIP) does not pass ICMP port-unreachable errors to UDP sockets, so the "
                         "select waits out its time instead of reporting the refusal"},
    {"udp recv refused", "for the same reason the non-blocking receive finds nothing (would block) "
                         "instead of the refusal"},
};

// Runs the same table twice, first on the host stack and then on the kit stack, and compares row
// by row. Rows are paired by position, so both runs have to yield them in the same order.
TEST_F(KitProcessTables, TheSocketTableAnswersAsOnTheHostStack) {
    keltest::VethPair veth("kdf0", "kdf1", std::string(kHostOwn) + "/24");
    ASSERT_TRUE(veth.ok());
    ASSERT_TRUE(veth.MovePeerTo(Peer().Holder()));
    // The address and the up state are set only after the move, because Linux takes an interface
    // down and drops its addresses when it changes its namespace.
    RunTool(Peer().In({IpTool(), "addr", "add", std::string(kHostPeer) + "/24", "dev", "kdf1"}));
    RunTool(Peer().In({IpTool(), "link", "set", "kdf1", "up"}));

    using nKELVRNIPSTACK_LIB_23_8::tIpStackList;
    // The host stack has a fixed handle, so this test neither creates nor clears it.
    tIpStackList::tStackRef host = tIpStackList::getInstance().getStack(nKELVRNIPSTACK_LIB_23_8::kOsStackHandle);
    const std::vector<tRow> hostRows = sockettable::RunSocketTable(host, {kHostOwn, kHostPeer});

    const qvIpStackRef_t handle = CreateReadyStack();
    ASSERT_GT(handle, 0);
    std::vector<tRow> kitRows;
    {
        // The reference lives in this block only, so this test no longer holds it when the handle
        // is cleared at the end.
        tIpStackList::tStackRef kit = tIpStackList::getInstance().getStack(handle);
        kitRows = sockettable::RunSocketTable(kit, {kStackIpv4, kPeerIpv4});
    }
    // Fatal on purpose: the loop below indexes both lists with one counter and would read past the
    // end of a shorter one.
    ASSERT_EQ(kitRows.size(), hostRows.size());
    for (size_t i = 0; i < hostRows.size(); ++i) {
        // A listed row has to differ. If, say, "udp recv refused" began to answer as on Linux, the
        // test would fail and ask for its entry to be removed, so the list cannot go stale.
        const auto difference = kKitDifferences.find(hostRows[i].what);
        if (difference == kKitDifferences.end()) EXPECT_EQ(kitRows[i], hostRows[i]) << "row " << i;
        else EXPECT_NE(kitRows[i], hostRows[i]) << "row " << i << " no longer differs: " << difference->second;
    }
    // The table means something: the echoes came back.
    EXPECT_EQ(sockettable::FindRow(hostRows, "udp recvfrom short from").out.substr(0, 5), "ping ");
    // Two runs that fail in the same way would pass the comparison above, hence the look at real
    // contents on both sides.
    EXPECT_EQ(sockettable::FindRow(kitRows, "tcp recv").out, "hello tcp");
    EXPECT_NE(sockettable::FindRow(kitRows, "udp getsockname short").out.find(" addr own "), std::string::npos);
    EXPECT_EQ(qvIpStackClear(handle), 0);
}

// The socket exports' echo rows on the real process.
TEST_F(KitProcessTables, TheExportsEchoOverTheTap) {
    const qvIpStackRef_t handle = CreateReadyStack();
    ASSERT_GT(handle, 0);
    const int64_t tcp = exportstest::ExpectTcpEcho(handle, kPeerIpv4);
    ASSERT_GT(tcp, 0);
    // The ids are handed out in sequence across protocols: if the TCP socket was 7, the UDP one
    // must be 8. Opening another socket between the two calls would break this.
    EXPECT_EQ(exportstest::ExpectUdpEcho(handle, kPeerIpv4), tcp + 1) << "one socket table for all stacks";
    const int64_t socket = qvsocket(handle, QV_AF_INET, QV_SOCK_DGRAM, 0);
    qvIpStackRef_t owner = 0;
    EXPECT_EQ(qvIpStackGetIpStackFromSocket(socket, &owner), 0);
    EXPECT_EQ(owner, handle);
    EXPECT_EQ(qvclose(socket), 0);
    EXPECT_EQ(qvIpStackClear(handle), 0);
}

}  // namespace
}  // namespace kite2e
