// The link's all-nodes group reaches the stack, as every IPv6 node must
// take it (RFC 4291, 2.8): a general listener query sent to it, as a router
// sends one, is answered with a report of the groups the stack joined.
#include <gtest/gtest.h>

#include <string>

#include "KitStackFixture.h"
#include "kelvrnipstack.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace kite2e {
namespace {

// Sends the query to the all-nodes group's MAC and prints "answered" once a
// listener report from the stack arrives (within 10 s), else "unanswered".
std::string QueryScript() {
    return std::string("import socket,time\n"
                       "from scapy.all import *\n"
                       "conf.verb=0\n"
                       "I='") + kTap + "'\n"
           "SM='" + kConfiguredMac + "'\n"
           "cap=socket.socket(socket.AF_PACKET,socket.SOCK_RAW,socket.htons(0x86dd))\n"
           "cap.bind((I,0))\n"
           "cap.settimeout(0.5)\n"
           "q=Ether(dst='33:33:00:00:00:01')/IPv6(src='fe80::1',dst='ff02::1',hlim=1)/"
           "IPv6ExtHdrHopByHop(options=[RouterAlert()])/ICMPv6MLQuery(mrd=1000)\n"
           "sendp(q,iface=I)\n"
           "end=time.monotonic()+10\n"
           "got='unanswered'\n"
           "while time.monotonic()<end and got=='unanswered':\n"
           "    try: f=Ether(cap.recv(2000))\n"
           "    except socket.timeout: continue\n"
           "    if f.src==SM and (ICMPv6MLReport in f or ICMPv6MLReport2 in f): got='answered'\n"
           "print('query',got,flush=True)\n";
}

TEST_F(KitStackE2e, AListenerQueryToAllNodesIsAnswered) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    const std::string out = Root() + "/all-nodes-query.out";
    const pid_t peer = StartPeer(QueryScript(), out);
    EXPECT_EQ(keltest::WaitProgram(peer, keltest::kWaitTimeoutMs), 0) << keltest::readFile(out);
    // (scapy may warn before it.)
    EXPECT_NE(keltest::readFile(out).find("query answered\n"), std::string::npos) << keltest::readFile(out);
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

}  // namespace
}  // namespace kite2e
