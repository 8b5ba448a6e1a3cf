// The stack process's proxies on a product stack: kelvrnipstackp runs the kit
// stack on ENET1 of a simulated board wired to a TAP whose kernel side sits
// in a child network namespace (192.0.2.1/24), where Linux peers (python3)
// run. Host clients and services run in this program's own namespace, beside
// the stack process.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kelvrnipstack.h"
#include "tests/ipstack/proxy/PacketCapture.h"
#include "tests/ipstack/proxy/ProxyTestSupport.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Wait.h"

using namespace proxytest;

namespace {

const std::string kKelsim = std::string(KEL_BINARY_DIR) + "/bin/kelsim";
constexpr char kTap[] = "kpx0";
constexpr char kPeer[] = "192.0.2.1";
constexpr char kStack[] = "192.0.2.2";
constexpr size_t kBulk = 10u << 20;

// The launch path of the client library under the simulated root: made in
// the re-executed program before anything reads its standard folders.
struct tInstalledStackProgram {
    tInstalledStackProgram() {
        const char* root = std::getenv("KELVORN_SYSROOT");
        if (root == nullptr || std::getenv("KELVORN_API_TEST_OWN_ROOT") == nullptr) return;
        const std::string multiarch = std::string(root) + "/multiarch";
        std::filesystem::create_directories(multiarch + "/kel-vorn");
        keltest::writeFile(std::string(root) + "/kelrelocations.conf", "multiarchlibdir=" + multiarch + "\n");
        ::symlink(KEL_BINARY_DIR "/bin/kelvrnipstackp", (multiarch + "/kel-vorn/kelvrnipstackp").c_str());
        std::filesystem::create_directories(std::string(root) + "/tmp");
        ::setenv("TMPDIR", (std::string(root) + "/tmp").c_str(), 1);
    }
};
const tInstalledStackProgram gInstalled;

std::string IpTool() { return ::access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "/sbin/ip"; }

// `argv` run inside the network namespace of `holder`.
std::vector<std::string> In(pid_t holder, std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"/usr/bin/nsenter", "-t", std::to_string(holder), "-n", "--"});
    return argv;
}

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

class ProxyOnTap : public e2etest::SimulatedBusFixture {
protected:
    static pid_t& Holder() {
        static pid_t holder = -1;
        return holder;
    }

    void SetUp() override {
        KEL_REQUIRE_NETNS();
        e2etest::SimulatedBusFixture::SetUp();
        UseEthernetBoard();
        if (Holder() > 0) return;
        Run({kKelsim, "connect", e2etest::kEthernetBoard, "0", std::string("tap:") + kTap});
        Holder() = keltest::StartProgram({"/usr/bin/unshare", "--net", "/bin/sleep", "100000"}, Root() + "/holder.log");
        ASSERT_GT(Holder(), 0);
        const std::string holderNet = "/proc/" + std::to_string(Holder()) + "/ns/net";
        ASSERT_TRUE(keltest::waitFor([&] {
            return std::filesystem::read_symlink(holderNet) != std::filesystem::read_symlink("/proc/self/ns/net");
        }));
        Run({IpTool(), "link", "set", kTap, "netns", std::to_string(Holder())});
        Run(In(Holder(), {IpTool(), "link", "set", "lo", "up"}));
        Run(In(Holder(), {IpTool(), "addr", "add", std::string(kPeer) + "/24", "dev", kTap}));
        Run(In(Holder(), {IpTool(), "link", "set", kTap, "up"}));
    }

    void TearDown() override {
        if (m_stack != 0) {
            EXPECT_EQ(qvIpStackClear(m_stack), 0);
        }
        e2etest::SimulatedBusFixture::TearDown();
    }

    static void TearDownTestSuite() {
        if (Holder() <= 0) return;
        ::kill(Holder(), SIGKILL);
        keltest::WaitProgram(Holder(), 5000);
        Holder() = -1;
    }

    static void Run(const std::vector<std::string>& argv) {
        std::string output;
        ASSERT_EQ(keltest::RunProgram(argv, &output, 60000), 0) << argv[0] << ": " << output;
    }

    // Starts the stack process with `proxies` and waits until the kit holds
    // 192.0.2.2 on ENET1.
    void StartStack(const std::string& proxies) {
        static int counter = 0;
        const std::string name = "kitproxy-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        ASSERT_EQ(qvIpStackCreate(name.c_str(), Configuration(proxies).c_str(), &m_stack), 0);
        const bool up = keltest::waitFor(
            [&] {
                qvVlanInfo_t* info = nullptr;
                if (qvIpStackGetInfo(m_stack, 1, &info) != 0 || info == nullptr) return false;
                bool found = false;
                for (const qvIpAddressInfo_t* a = info->ipAddresses; a != nullptr; a = a->next)
                    found |= a->family == QV_AF_INET && std::string(a->address) == kStack;
                qvIpStackFreeInfo(info);
                return found;
            },
            std::chrono::seconds(20));
        ASSERT_TRUE(up) << "ENET1 holds " << kStack;
    }

    // A python3 program in the peer namespace, its output into `name`.out
    // under the root; waits for its first line when `waitReady`.
    pid_t StartPeer(const std::string& name, const std::string& script, bool waitReady = true) {
        const std::string output = Root() + "/" + name + ".out";
        const pid_t pid = keltest::StartProgram(In(Holder(), {"/usr/bin/python3", "-c", script}), output);
        EXPECT_GT(pid, 0);
        if (waitReady) {
            EXPECT_TRUE(keltest::waitFor([&] {
                std::error_code error;
                return std::filesystem::file_size(output, error) > 0 && !error;
            })) << name;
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
    PacketCapture capture(kTap, "tcp port 7100", In(Holder(), {}));
    ASSERT_TRUE(capture.Ready());
    const std::string up = Pattern(kBulk, 1), down = Pattern(kBulk, 2);
    keltest::writeFile(Root() + "/down.bin", down);
    const pid_t server = StartPeer("bulk", BulkServer(7100, Root() + "/down.bin", Root() + "/up.bin"));
    StartStack(ProxyEntry("tcp", "outbound", "127.0.0.1", listenPort, kPeer, 7100));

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

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    capture.Stop();
    EXPECT_GE(capture.Count("ip.src == 192.0.2.2 && tcp.flags.fin == 1"), 1) << capture.Listing();
    EXPECT_EQ(capture.Count("tcp.flags.reset == 1"), 0) << capture.Listing();
}

// A Linux destination that refuses resets the host client; the next client
// of the same proxy is served once something listens.
TEST_F(ProxyOnTap, RefusedDestinationResetsTheHostClientAndTheNextOneWorks) {
    const uint16_t listenPort = FreePort();
    StartStack(ProxyEntry("tcp", "outbound", "127.0.0.1", listenPort, kPeer, 7199));
    Fd refused = HostConnect(listenPort);
    int error = 0;
    EXPECT_EQ(ReceiveUpTo(refused.fd, 1, &error), "");
    EXPECT_EQ(error, ECONNRESET);

    const pid_t server = StartPeer("served",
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
    const pid_t client = StartPeer("inbound",
                                   "import socket,threading,time\n"
                                   "for i in range(100):\n"
                                   "    try:\n"
                                   "        c=socket.create_connection(('192.0.2.2',7200),timeout=30)\n"
                                   "        break\n"
                                   "    except (ConnectionRefusedError,socket.timeout):\n"
                                   "        time.sleep(0.1)\n"
                                   "data=open('" + Root() + "/inbound.bin','rb').read()\n"
                                   "t=threading.Thread(target=c.sendall,args=(data,))\n"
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
    EXPECT_EQ(keltest::WaitProgram(client, 60000), 0) << PeerOutput("inbound");
    echo.join();
    const std::string back = keltest::readFile(Root() + "/inbound.back");
    EXPECT_EQ(back.size(), kBulk);
    EXPECT_TRUE(back == keltest::readFile(Root() + "/inbound.bin"));
}

// Each host datagram, the empty one too, becomes one datagram at the Linux
// destination; its answers do not come back to the host client.
TEST_F(ProxyOnTap, OutboundUdpDeliversEachDatagramOnceAndNothingComesBack) {
    const uint16_t listenPort = FreePort(SOCK_DGRAM);
    const pid_t peer = StartPeer("udp",
                                 "import socket\n"
                                 "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                                 "s.bind(('192.0.2.1',7300))\n"
                                 "s.settimeout(20)\n"
                                 "print('ready',flush=True)\n"
                                 "for i in range(4):\n"
                                 "    d,a=s.recvfrom(4096)\n"
                                 "    print('got',len(d),d[:8].decode(),flush=True)\n"
                                 "    s.sendto(b'answer',a)\n");
    StartStack(ProxyEntry("udp", "outbound", "127.0.0.1", listenPort, kPeer, 7300));
    // The kit learns the peer's MAC from its ARP request, so no datagram
    // waits for an answer (the kit queues one per destination).
    Run(In(Holder(), {"/usr/bin/ping", "-c", "1", "-W", "2", kStack}));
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
