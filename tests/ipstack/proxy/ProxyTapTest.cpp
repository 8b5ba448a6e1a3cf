// The stack process's proxies on a product stack: kelvrnipstackp runs the kit
// stack on ENET1 of a simulated board wired to a TAP whose kernel side sits
// in a child network namespace (192.0.2.1/24), where Linux peers (python3)
// run. Host clients and services run in this program's own namespace, beside
// the stack process.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kelvrnipstack.h"
#include "tests/ipstack/e2e/KitStackFixture.h"
#include "tests/ipstack/proxy/PacketCapture.h"
#include "tests/ipstack/proxy/ProxyTestSupport.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Wait.h"

using namespace proxytest;
using kite2e::kPeerIpv4;
using kite2e::kTap;

namespace {

constexpr size_t kBulk = 10u << 20;

// ENET1 at 192.0.2.2/24 with the configured proxies.
std::string Configuration(const std::string& proxies) {
    return R"({"vornInterfaces": [{"name": "ENET1", "MACs": [{"VLANs": [{"name": "ENET1",)"
           R"( "IPv4": {"mode": "static", "DAD": false,)"
           R"( "staticAddresses": [{"address": "192.0.2.2", "subnetMask": "255.255.255.0"}]},)"
           R"( "IPv6": {"mode": "enabled", "DAD": false, "staticAddresses": [{"address": "2001:db8::2/64"}]}}]}]}],)"
           R"( "proxyServers": [)" +
           proxies + "]}";
}

std::string ProxyEntry(const char* protocol, const char* direction, const std::string& listenAddress,
                       uint16_t listenPort, const std::string& destination, uint16_t destinationPort) {
    return std::string(R"({"protocol": ")") + protocol + R"(", "direction": ")" + direction +
           R"(", "listenAddress": ")" + listenAddress + R"(", "listenPort": )" + std::to_string(listenPort) +
           R"(, "forwardingDestinationAddress": ")" + destination +
           R"(", "forwardingDestinationPort": )" + std::to_string(destinationPort) + R"(, "reuseAddress": true})";
}

// The exit status of a peer program that receives into `received`, waited
// for while the file grows; -1 (the program killed) when it neither ends
// nor receives within the common wait.
int WaitWhileReceiving(pid_t pid, const std::string& received) {
    uintmax_t seen = 0;
    for (;;) {
        int status = 0;
        pid_t done = 0;
        const bool moved = keltest::waitFor([&] {
            done = ::waitpid(pid, &status, WNOHANG);
            std::error_code error;
            const uintmax_t size = std::filesystem::file_size(received, error);
            if (!error && size != seen) {
                seen = size;
                return true;
            }
            return done != 0;
        });
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 || !moved) return keltest::WaitProgram(pid, 0);
    }
}

class ProxyOnTap : public kite2e::KitStackE2e {
protected:
    void TearDown() override {
        if (m_stack != 0) {
            EXPECT_EQ(qvIpStackClear(m_stack), 0);
        }
        kite2e::KitStackE2e::TearDown();
    }

    // Starts the stack process with `proxies`, its address usable.
    void StartStack(const std::string& proxies) {
        m_stack = CreateReadyStack(Configuration(proxies).c_str());
        ASSERT_NE(m_stack, 0);
    }

    // A python3 program in the peer namespace, its output into `name`.out
    // under the root; waits for its first line when `waitReady`.
    pid_t RunPeer(const std::string& name, const std::string& script, bool waitReady = true) {
        const std::string output = Root() + "/" + name + ".out";
        const pid_t pid = StartPeer(script, output);
        EXPECT_GT(pid, 0);
        if (waitReady) {
            EXPECT_TRUE(kite2e::WaitForLine(output)) << name;
        }
        return pid;
    }
    std::string PeerOutput(const std::string& name) { return keltest::readFile(Root() + "/" + name + ".out"); }

    qvIpStackRef_t m_stack = 0;
};

// A Linux server behind the TAP: sends the file `down` while it writes what
// arrives into `up` until the end of the stream, then says "eof" and closes.
std::string BulkServer(uint16_t port, const std::string& down, const std::string& up) {
    return "import socket,threading\n"
           "l=socket.socket()\n"
           "l.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
           "l.bind(('192.0.2.1'," + std::to_string(port) + "))\n"
           "l.listen(4)\n"
           "print('ready',flush=True)\n"
           "c,a=l.accept()\n"
           "t=threading.Thread(target=c.sendall,args=(open('" + down + "','rb').read(),))\n"
           "t.start()\n"
           "f=open('" + up + "','wb')\n"
           "while True:\n"
           "    d=c.recv(65536)\n"
           "    if not d: break\n"
           "    f.write(d)\n"
           "f.close()\n"
           "t.join()\n"
           "print('eof',flush=True)\n"
           "c.close()\n";
}

TEST_F(ProxyOnTap, OutboundTcpCarriesTenMegabytesEachWayAndEndsWithFinsOnly) {
    const uint16_t listenPort = FreePort();
    PacketCapture capture(kTap, "tcp port 7100", Peer().In({}));
    ASSERT_TRUE(capture.Ready());
    const std::string up = Pattern(kBulk, 1), down = Pattern(kBulk, 2);
    keltest::writeFile(Root() + "/down.bin", down);
    const pid_t server = RunPeer("bulk", BulkServer(7100, Root() + "/down.bin", Root() + "/up.bin"));
    StartStack(ProxyEntry("tcp", "outbound", "127.0.0.1", listenPort, kPeerIpv4, 7100));

    Fd client = HostConnect(listenPort);
    ASSERT_GE(client.fd, 0);
    std::thread writer([&] { EXPECT_TRUE(SendAll(client.fd, up)); });
    const std::string arrived = ReceiveUpTo(client.fd, kBulk);
    writer.join();
    EXPECT_EQ(arrived.size(), kBulk);
    EXPECT_TRUE(arrived == down);
    // The client's close reaches the Linux server as the end of its stream.
    client = Fd();
    EXPECT_EQ(keltest::WaitProgram(server, 30000), 0) << PeerOutput("bulk");
    EXPECT_NE(PeerOutput("bulk").find("eof"), std::string::npos) << PeerOutput("bulk");
    const std::string received = keltest::readFile(Root() + "/up.bin");
    EXPECT_EQ(received.size(), kBulk);
    EXPECT_TRUE(received == up);

    // The close of both sides is in the capture before it stops.
    EXPECT_TRUE(keltest::waitFor([&] {
        return capture.Count("ip.src == 192.0.2.2 && tcp.flags.fin == 1") >= 1 &&
               capture.Count("ip.dst == 192.0.2.2 && tcp.flags.fin == 1") >= 1;
    })) << capture.Listing();
    capture.Stop();
    EXPECT_GE(capture.Count("ip.src == 192.0.2.2 && tcp.flags.fin == 1"), 1) << capture.Listing();
    EXPECT_EQ(capture.Count("tcp.flags.reset == 1"), 0) << capture.Listing();
}

// A Linux destination that refuses resets the host client; the next client
// of the same proxy is served once something listens.
TEST_F(ProxyOnTap, RefusedDestinationResetsTheHostClientAndTheNextOneWorks) {
    const uint16_t listenPort = FreePort();
    StartStack(ProxyEntry("tcp", "outbound", "127.0.0.1", listenPort, kPeerIpv4, 7199));
    Fd refused = HostConnect(listenPort);
    int error = 0;
    EXPECT_EQ(ReceiveUpTo(refused.fd, 1, &error), "");
    EXPECT_EQ(error, ECONNRESET);

    const pid_t server = RunPeer("served",
                                   "import socket\n"
                                   "l=socket.socket()\n"
                                   "l.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                                   "l.bind(('192.0.2.1',7199))\n"
                                   "l.listen(1)\n"
                                   "print('ready',flush=True)\n"
                                   "c,a=l.accept()\n"
                                   "c.sendall(b'served')\n"
                                   "c.recv(1)\n");
    Fd client = HostConnect(listenPort);
    EXPECT_EQ(ReceiveUpTo(client.fd, 6), "served");
    client = Fd();
    EXPECT_EQ(keltest::WaitProgram(server, 20000), 0) << PeerOutput("served");
}

// A Linux client behind the TAP reaches a host echo service through the
// kit's listener: 10 MiB out and back.
TEST_F(ProxyOnTap, InboundTcpBringsALinuxClientToAHostService) {
    uint16_t servicePort = 0;
    Fd service = HostBound(SOCK_STREAM, &servicePort);
    std::thread echo([&] {
        if (!Readable(service.fd, 30000)) return;
        Fd c(::accept4(service.fd, nullptr, nullptr, SOCK_CLOEXEC));
        std::vector<char> buffer(65536);
        for (;;) {
            const ssize_t n = ::recv(c.fd, buffer.data(), buffer.size(), 0);
            if (n <= 0 || !SendAll(c.fd, std::string(buffer.data(), static_cast<size_t>(n)))) break;
        }
    });
    StartStack(ProxyEntry("tcp", "inbound", "any", 7200, "127.0.0.1", servicePort));
    keltest::writeFile(Root() + "/inbound.bin", Pattern(kBulk, 3));
    const pid_t client = RunPeer("inbound",
                                   "import socket,threading,time\n"
                                   "for i in range(100):\n"
                                   "    try:\n"
                                   "        c=socket.create_connection(('192.0.2.2',7200),timeout=30)\n"
                                   "        break\n"
                                   "    except (ConnectionRefusedError,socket.timeout):\n"
                                   "        time.sleep(0.1)\n"
                                   "data=open('" + Root() + "/inbound.bin','rb').read()\n"
                                   // Send by send: the timeout bounds each
                                   // call, where it bounds all of sendall.
                                   "def send():\n"
                                   "    v=memoryview(data)\n"
                                   "    while v: v=v[c.send(v):]\n"
                                   "t=threading.Thread(target=send)\n"
                                   "t.start()\n"
                                   "f=open('" + Root() + "/inbound.back','wb')\n"
                                   "n=0\n"
                                   "while n<len(data):\n"
                                   "    d=c.recv(65536)\n"
                                   "    if not d: break\n"
                                   "    f.write(d)\n"
                                   "    n+=len(d)\n"
                                   "f.close()\n"
                                   "t.join()\n"
                                   "c.close()\n"
                                   "print('done',n,flush=True)\n",
                                   false);
    EXPECT_EQ(WaitWhileReceiving(client, Root() + "/inbound.back"), 0) << PeerOutput("inbound");
    echo.join();
    const std::string back = keltest::readFile(Root() + "/inbound.back");
    EXPECT_EQ(back.size(), kBulk);
    EXPECT_TRUE(back == keltest::readFile(Root() + "/inbound.bin"));
}

// Each host datagram, the empty one too, becomes one datagram at the Linux
// destination; its answers do not come back to the host client.
TEST_F(ProxyOnTap, OutboundUdpDeliversEachDatagramOnceAndNothingComesBack) {
    const uint16_t listenPort = FreePort(SOCK_DGRAM);
    const pid_t peer = RunPeer("udp",
                                 "import socket\n"
                                 "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                                 "s.bind(('192.0.2.1',7300))\n"
                                 "s.settimeout(20)\n"
                                 "print('ready',flush=True)\n"
                                 "for i in range(4):\n"
                                 "    d,a=s.recvfrom(4096)\n"
                                 "    print('got',len(d),d[:8].decode(),flush=True)\n"
                                 "    s.sendto(b'answer',a)\n");
    StartStack(ProxyEntry("udp", "outbound", "127.0.0.1", listenPort, kPeerIpv4, 7300));
    // The kit learns the peer's MAC from its ARP request, so no datagram
    // waits for an answer (the kit queues one per destination).
    kite2e::RunTool(Peer().In(keltest::PingCommand(kite2e::kStackIpv4)));
    Fd client(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in to = Loopback(listenPort);
    ASSERT_EQ(::connect(client.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    // The proxy binds once the stack runs; the first datagram may come early.
    ASSERT_TRUE(keltest::waitFor([&] {
        Fd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in at = Loopback(listenPort);
        return ::bind(probe.fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 && errno == EADDRINUSE;
    }));
    const std::vector<std::string> datagrams = {"first", std::string(1400, 'l'), "", "last"};
    for (const std::string& datagram : datagrams) {
        ASSERT_EQ(::send(client.fd, datagram.data(), datagram.size(), 0), static_cast<ssize_t>(datagram.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(keltest::WaitProgram(peer, 30000), 0) << PeerOutput("udp");
    EXPECT_EQ(PeerOutput("udp"), "ready\ngot 5 first\ngot 1400 llllllll\ngot 0 \ngot 4 last\n");
    EXPECT_FALSE(Readable(client.fd, 500)) << "an answer came back to the host client";
}

}  // namespace
