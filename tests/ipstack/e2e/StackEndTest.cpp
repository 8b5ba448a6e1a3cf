// A stack process that ends while a closed socket still holds data for a
// slow Linux peer (a small receive buffer, nothing read yet): ended because
// its last client left, it delivers every byte and the FIN before it goes;
// stopped by a signal, it resets the connection. Either way the peer is
// told.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KitStackFixture.h"
#include "kelvrnipstack.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace kite2e {
namespace {

// A port per row: the connection of an earlier row may still hold its own
// on the Linux side (closing) when the next row's peer binds.
constexpr uint16_t kSlowPeerPort = 7340;
constexpr int32_t kQueued = 114688;

struct tStackEnd {
    const char* name;
    bool bySignal;
    bool peerReadsAfterEnd;  // the peer starts reading once the process has gone
    const char* peerReads;   // the peer's last line
};

const tStackEnd kStackEnds[] = {
    {"last client left", false, false, "read 114688 end"},
    {"last client left, peer reads too late", false, true, "reset"},
    {"stopped by a signal", true, true, "reset"},
};

TEST_F(KitStackE2e, StackEndTellsThePeer) {
    for (const tStackEnd& row : kStackEnds) {
        SCOPED_TRACE(row.name);
        const qvIpStackRef_t stack = CreateReadyStack();
        ASSERT_GT(stack, 0);
        const pid_t process = StackProcessOf(stack);

        // The peer reads only once the FIFO says so, then all it can.
        const std::string tag = std::to_string(&row - kStackEnds);
        const uint16_t port = static_cast<uint16_t>(kSlowPeerPort + (&row - kStackEnds));
        const std::string fifo = Root() + "/stack-end-" + tag + ".fifo";
        const std::string out = Root() + "/stack-end-" + tag + ".out";
        ::unlink(fifo.c_str());  // left by an earlier run of this program
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const pid_t peer = StartPeer(
            "import socket\n"
            "l=socket.socket()\n"
            "l.setsockopt(socket.SOL_SOCKET,socket.SO_RCVBUF,4096)\n"
            "l.bind(('" + std::string(kPeerIpv4) + "'," + std::to_string(port) + "))\n"
            "l.listen(1)\n"
            "print('ready',flush=True)\n"
            "c,_=l.accept()\n"
            "open('" + fifo + "').read()\n"
            "c.settimeout(30)\n"
            "n=0\n"
            "try:\n"
            "    while True:\n"
            "        d=c.recv(65536)\n"
            "        if not d:\n"
            "            print('read',n,'end',flush=True)\n"
            "            break\n"
            "        n+=len(d)\n"
            "except ConnectionResetError:\n"
            "    print('reset',flush=True)\n"
            "except socket.timeout:\n"
            "    print('read',n,'then nothing',flush=True)\n",
            out);
        ASSERT_TRUE(WaitForLine(out, "ready")) << keltest::readFile(out);

        const int64_t tcp = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
        ASSERT_GT(tcp, 0);
        const qvsockaddr to = Ipv4(kPeerIpv4, port);
        ASSERT_EQ(qvconnect(tcp, &to, sizeof to), 0) << qvgetlasterrornum();
        const std::vector<char> data(kQueued, 'q');
        ASSERT_EQ(qvsend(tcp, data.data(), kQueued, 0), kQueued) << qvgetlasterrornum();
        ASSERT_EQ(qvclose(tcp), 0);
        if (!row.peerReadsAfterEnd) std::ofstream(fifo) << "go\n";
        if (row.bySignal) {
            ASSERT_EQ(::kill(process, SIGTERM), 0);
        } else {
            EXPECT_EQ(qvIpStackClear(stack), 0);
        }
        ASSERT_TRUE(WaitGone(process));
        if (row.peerReadsAfterEnd) std::ofstream(fifo) << "go\n";
        // After a signal the process has gone: only the handle is freed.
        if (row.bySignal) qvIpStackClear(stack);
        EXPECT_EQ(keltest::WaitProgram(peer, keltest::kWaitTimeoutMs), 0) << keltest::readFile(out);
        const std::string said = keltest::readFile(out);
        EXPECT_NE(said.find(std::string(row.peerReads) + "\n"), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace kite2e
