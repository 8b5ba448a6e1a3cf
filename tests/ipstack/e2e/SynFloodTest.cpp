// A SYN flood from the link at a listener with a backlog of 8: spoofed
// sources on the peer's subnet (their SYN-ACKs go unanswered) at the rate
// of the flood that once kept a real client out, about 700 a second. A
// real client's connect during the flood gets through and its connection
// is accepted; the stack keeps its process.
#include <gtest/gtest.h>

#include <string>

#include "KitStackFixture.h"
#include "kelvrnipstack.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace kite2e {
namespace {

constexpr uint16_t kFloodedPort = 7330;

TEST_F(KitStackE2e, SynFloodKeepsNoClientOut) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    const pid_t process = StackProcessOf(stack);
    const int64_t listener = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    ASSERT_GT(listener, 0);
    const qvsockaddr own = Ipv4("0.0.0.0", kFloodedPort);
    ASSERT_EQ(qvbind(listener, &own, sizeof own), 0) << qvgetlasterrornum();
    ASSERT_EQ(qvlisten(listener, 8), 0) << qvgetlasterrornum();

    // The client connects once 1,000 SYNs (all the backlog's room many
    // times over) are out, and gives up after 30 s; the flood goes on
    // until its connect ended.
    const std::string port = std::to_string(kFloodedPort);
    const std::string out = Root() + "/syn-flood.out";
    const pid_t peer = StartPeer(
        "import socket,threading,time\n"
        "from scapy.all import Ether,IP,TCP\n"
        "frames=[bytes(Ether(dst='" + std::string(kConfiguredMac) + "')/IP(src='192.0.2.%d'%(100+i%150),dst='" +
            kStackIpv4 + "')/TCP(sport=1024+i,dport=" + port + ",flags='S',seq=i*7919))"
        " for i in range(6000)]\n"
        "raw=socket.socket(socket.AF_PACKET,socket.SOCK_RAW)\n"
        "raw.bind(('" + kTap + "',0))\n"
        "done=threading.Event()\n"
        "started=threading.Event()\n"
        "def flood():\n"
        "    i=0\n"
        "    while not done.is_set():\n"
        "        raw.send(frames[i%len(frames)])\n"
        "        i+=1\n"
        "        if i==1000: started.set()\n"
        "        if i%70==0: time.sleep(0.1)\n"
        "t=threading.Thread(target=flood)\n"
        "t.start()\n"
        "started.wait()\n"
        "begun=time.monotonic()\n"
        "try:\n"
        "    c=socket.create_connection(('" + std::string(kStackIpv4) + "'," + port + "),timeout=30)\n"
        "    c.sendall(b'R')\n"
        "    c.close()\n"
        "    print('connected after %.1f s'%(time.monotonic()-begun),flush=True)\n"
        "except OSError as e:\n"
        "    print('not connected:',e,flush=True)\n"
        "done.set()\n"
        "t.join()\n",
        out);
    EXPECT_EQ(keltest::WaitProgram(peer, keltest::kWaitTimeoutMs), 0) << keltest::readFile(out);
    const std::string said = keltest::readFile(out);
    ASSERT_NE(said.find("connected after"), std::string::npos) << said;
    const int64_t accepted = qvaccept(listener, nullptr, nullptr);
    ASSERT_GT(accepted, 0) << qvgetlasterrornum();
    char byte = 0;
    EXPECT_EQ(qvrecv(accepted, &byte, 1, 0), 1) << qvgetlasterrornum();
    EXPECT_EQ(byte, 'R');
    EXPECT_EQ(StackProcessOf(stack), process);
    EXPECT_EQ(qvclose(accepted), 0);
    EXPECT_EQ(qvclose(listener), 0);
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

}  // namespace
}  // namespace kite2e
