// kelvrnipstackd's default stack on a real port: the daemon starts
// "default:ENET1" through kelvrnipstackp (installed at the client library's
// launch path by the TAP peer set-up) on ENET1 of a simulated board wired
// to a TAP. The TAP's kernel side sits in a child network namespace that has
// link-local addresses only (169.254.1.1/16, fe80::1/64), so Linux peers
// there reach the stack over link-local addresses.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ipstack/e2e/TapPeer.h"
#include "kelvrnipstack.h"
#include "kelvrnipstackStatus.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"

namespace {

using e2etest::IpTool;
using e2etest::Ipv4;
using e2etest::RunTool;
using e2etest::StackProcessOf;
using e2etest::WaitForLine;
using e2etest::WaitGone;

const keltest::NetNamespace& gNamespace = keltest::EnterNetworkNamespace();

constexpr char kTap[] = "kdt0";
constexpr char kPeerIpv4[] = "169.254.1.1";
constexpr char kPeerIpv6[] = "fe80::1";

// Polls `condition` every 20 ms for up to `timeoutMs`.
template <class Condition>
bool WaitFor(Condition&& condition, int timeoutMs) {
    for (int waited = 0; !condition(); waited += 20) {
        if (waited >= timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The stack's link-local addresses once the kit has them (empty when not).
struct tLinkLocal {
    std::string ipv4;
    uint32_t ipv4Prefix = 0;
    std::string ipv6;  // without a scope
    std::string mac;
};

tLinkLocal LinkLocalAddresses(qvIpStackRef_t stack) {
    tLinkLocal found;
    qvVlanInfo_t* info = nullptr;
    if (qvIpStackGetInfo(stack, 1, &info) != 0 || info == nullptr) return found;
    found.mac = info->macAddress != nullptr ? info->macAddress : "";
    for (const qvIpAddressInfo_t* address = info->ipAddresses; address != nullptr; address = address->next) {
        const std::string text = address->address;
        if (address->family == QV_AF_INET && text.starts_with("169.254.")) {
            found.ipv4 = text;
            found.ipv4Prefix = address->prefixLength;
        }
        if (address->family == QV_AF_INET6 && text.starts_with("fe80:")) found.ipv6 = text.substr(0, text.find('%'));
    }
    qvIpStackFreeInfo(info);
    return found;
}

class DefaultStackOnTap : public e2etest::tTapPeerTest {
protected:
    void SetUp() override {
        KEL_REQUIRE_NETNS();
        SetUpTap(kTap, std::string(kPeerIpv4) + "/16", std::string(kPeerIpv6) + "/64");
        m_daemon = keltest::StartProgram({KEL_BINARY_DIR "/bin/kelvrnipstackd"}, Root() + "/daemon.out");
        ASSERT_GT(m_daemon, 0);
    }

    void TearDown() override {
        StopDaemon();
        e2etest::tTapPeerTest::TearDown();
    }

    void StopDaemon() {
        if (m_daemon <= 0) return;
        ::kill(m_daemon, SIGTERM);
        keltest::WaitProgram(m_daemon, 20000);
        m_daemon = -1;
    }

    // Waits until the daemon listens on its abstract socket (bound with the
    // whole path field, its NULs listed as '@').
    static bool DaemonListens() {
        return WaitFor([] { return keltest::readFile("/proc/net/unix").find(" @kelvrnipstacksIpStackMgr") !=
                                   std::string::npos; },
                       10000);
    }

    // The first request to this test's daemon: the library finds its
    // connection to an earlier test's daemon broken, drops it and is asked again.
    static int32_t FirstEnable(const char* interfaceName) {
        const int32_t code = qvIpStackEnableDefaultStack(interfaceName, nullptr, 1);
        return code == kelvrnipstackErrIpcBroken ? qvIpStackEnableDefaultStack(interfaceName, nullptr, 1) : code;
    }

private:
    pid_t m_daemon = -1;
};

TEST_F(DefaultStackOnTap, TakesLinkLocalAddressesThatLinuxPeersReach) {
    const std::string capture = Root() + "/arp-capture.txt";
    const pid_t tcpdump =
        keltest::StartProgram(Peer().In({"/usr/bin/tcpdump", "-i", kTap, "-nn", "-l", "arp"}), capture);
    ASSERT_TRUE(WaitForLine(capture)) << "tcpdump listens";

    ASSERT_TRUE(DaemonListens()) << keltest::readFile(Root() + "/daemon.out");
    ASSERT_EQ(FirstEnable("ENET1"), 0);
    ASSERT_EQ(qvIpStackEnableDefaultStack("ENET1", nullptr, 1), 0);
    qvIpStackRef_t stack = 0;
    ASSERT_EQ(qvIpStackOpen("default:ENET1", &stack), 0);
    const pid_t process = StackProcessOf(stack);
    ASSERT_GT(process, 0);
    EXPECT_TRUE(std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/exe")
                    .string()
                    .ends_with("/bin/kelvrnipstackp"));

    // Auto-IPv4 probes, then announces; IPv6 forms its link-local address.
    tLinkLocal own;
    EXPECT_TRUE(WaitFor(
        [&] {
            own = LinkLocalAddresses(stack);
            return !own.ipv4.empty() && !own.ipv6.empty();
        },
        30000))
        << "IPv4 '" << own.ipv4 << "', IPv6 '" << own.ipv6 << "'";
    ASSERT_FALSE(own.ipv4.empty());
    EXPECT_EQ(own.ipv4Prefix, 16u);
    EXPECT_NE(own.ipv4, "169.254.0.0");
    EXPECT_FALSE(own.ipv4.starts_with("169.254.255.")) << own.ipv4;

    // Linux pings both addresses and learns the port's own MAC.
    int status = -1;
    const std::string ping = RunTool(Peer().In(keltest::PingCommand(own.ipv4, 3)), &status);
    EXPECT_EQ(status, 0) << ping;
    const std::string neighbours = RunTool(Peer().In({IpTool(), "neigh", "show", own.ipv4, "dev", kTap}));
    EXPECT_FALSE(own.mac.empty());
    EXPECT_NE(neighbours.find(own.mac), std::string::npos) << neighbours << " (stack " << own.mac << ")";
    if (!own.ipv6.empty()) {
        const std::string ping6 = RunTool(
            Peer().In(keltest::PingCommand(own.ipv6 + "%" + kTap, 3, "-6")), &status);
        EXPECT_EQ(status, 0) << ping6;
    }

    ::kill(tcpdump, SIGTERM);
    keltest::WaitProgram(tcpdump, 5000);
    const std::string frames = keltest::readFile(capture);
    EXPECT_NE(frames.find("who-has " + own.ipv4 + " tell 0.0.0.0"), std::string::npos) << "no probe:\n" << frames;

    // The stack reaches a Linux listener at its link-local IPv4 address.
    const std::string listenerOut = Root() + "/tcp-listener.out";
    const pid_t listener = Peer().StartPython(
        "import socket\n"
        "l=socket.socket()\n"
        "l.bind(('169.254.1.1',7101))\n"
        "l.listen(1)\n"
        "print('ready',flush=True)\n"
        "c,a=l.accept()\n"
        "d=b''\n"
        "while len(d)<10:\n"
        "    d+=c.recv(64)\n"
        "c.sendall(d[::-1])\n"
        "c.close()\n",
        listenerOut);
    ASSERT_TRUE(WaitForLine(listenerOut));
    const int64_t tcp = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    ASSERT_GT(tcp, 0) << qvgetlasterrornum();
    const qvsockaddr to = Ipv4(kPeerIpv4, 7101);
    ASSERT_EQ(qvconnect(tcp, &to, sizeof to), 0) << qvgetlasterrornum();
    EXPECT_EQ(qvsend(tcp, "link-local", 10, 0), 10);
    char reply[16] = {};
    int32_t got = 0;
    while (got < 10) {
        const int32_t n = qvrecv(tcp, reply + got, 10 - got, 0);
        ASSERT_GT(n, 0) << qvgetlasterrornum();
        got += n;
    }
    EXPECT_STREQ(reply, "lacol-knil");
    EXPECT_EQ(qvclose(tcp), 0);
    EXPECT_EQ(keltest::WaitProgram(listener, 10000), 0);

    // A Linux client reaches the stack's listener at its IPv6 link-local address.
    if (!own.ipv6.empty()) {
        const int64_t server = qvsocket(stack, QV_AF_INET6, QV_SOCK_STREAM, QV_IPPROTO_TCP);
        ASSERT_GT(server, 0) << qvgetlasterrornum();
        sockaddr_in6 any{};
        any.sin6_family = QV_AF_INET6;
        any.sin6_port = htons(7102);
        qvsockaddr anyRecords[2] = {};
        std::memcpy(anyRecords, &any, sizeof any);
        ASSERT_EQ(qvbind(server, anyRecords, sizeof any), 0) << qvgetlasterrornum();
        ASSERT_EQ(qvlisten(server, 1), 0) << qvgetlasterrornum();
        const std::string clientOut = Root() + "/tcp6-client.out";
        const pid_t client = Peer().StartPython(
            "import socket\n"
            "c=socket.create_connection(('" + own.ipv6 + "%" + kTap + "',7102),timeout=20)\n"
            "c.sendall(b'over ipv6')\n"
            "c.shutdown(socket.SHUT_WR)\n"
            "print(c.recv(64).decode(),flush=True)\n",
            clientOut);
        qvsockaddr from[2] = {};
        int32_t fromLength = sizeof from;
        const int64_t accepted = qvaccept(server, from, &fromLength);
        ASSERT_GT(accepted, 0) << qvgetlasterrornum();
        EXPECT_EQ(from[0].sa_family, QV_AF_INET6);
        std::string request;
        char chunk[32];
        for (;;) {
            const int32_t n = qvrecv(accepted, chunk, sizeof chunk, 0);
            ASSERT_GE(n, 0) << qvgetlasterrornum();
            if (n == 0) break;
            request.append(chunk, static_cast<size_t>(n));
        }
        EXPECT_EQ(request, "over ipv6");
        EXPECT_EQ(qvsend(accepted, "IPV6 OK", 7, 0), 7);
        EXPECT_EQ(qvclose(accepted), 0);
        EXPECT_EQ(keltest::WaitProgram(client, 30000), 0);
        EXPECT_NE(keltest::readFile(clientOut).find("IPV6 OK"), std::string::npos) << keltest::readFile(clientOut);
        EXPECT_EQ(qvclose(server), 0);
    }

    // Attached here: the daemon keeps the stack, which goes on answering.
    EXPECT_EQ(qvIpStackEnableDefaultStack("ENET1", nullptr, 0), kelvrnipstackErrDefaultStackInUse);
    EXPECT_FALSE(LinkLocalAddresses(stack).ipv4.empty());
    EXPECT_EQ(qvIpStackClear(stack), 0);
    // Alone, the daemon closes it and the stack process ends.
    EXPECT_EQ(qvIpStackEnableDefaultStack("ENET1", nullptr, 0), 0);
    EXPECT_TRUE(WaitGone(process));
}

TEST_F(DefaultStackOnTap, StoppingTheDaemonEndsTheDefaultStackProcess) {
    ASSERT_TRUE(DaemonListens()) << keltest::readFile(Root() + "/daemon.out");
    ASSERT_EQ(FirstEnable("ENET1"), 0);
    qvIpStackRef_t stack = 0;
    ASSERT_EQ(qvIpStackOpen("default:ENET1", &stack), 0);
    const pid_t process = StackProcessOf(stack);
    ASSERT_GT(process, 0);
    EXPECT_EQ(qvIpStackClear(stack), 0);
    // The clear's detach has been answered: a stack process that took it
    // for the last would refuse every attachment from then on.
    ASSERT_EQ(qvIpStackOpen("default:ENET1", &stack), 0) << "the daemon still holds it";
    EXPECT_EQ(StackProcessOf(stack), process);
    EXPECT_EQ(qvIpStackClear(stack), 0);
    EXPECT_NE(keltest::readFile("/proc/net/unix").find(" @kelvrnipstack:default:enet1"), std::string::npos)
        << "the daemon still holds it";
    StopDaemon();
    EXPECT_TRUE(WaitGone(process));
}

}  // namespace
