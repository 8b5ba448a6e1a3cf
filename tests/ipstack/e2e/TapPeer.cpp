/*
 * Runs Linux programs as network peers of a stack process, in a child network namespace that holds
 * a TAP. A static object first lays out the client library's folders under the simulated root,
 * before main runs. The namespace lives as long as one sleeping process, whose pid is the handle
 * for every later command inside it. The fixture starts it once, shares it between tests, and
 * hands the TAP back before ending it. Waits poll files, links or /proc until a condition holds.
 */
#include "ipstack/e2e/TapPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace e2etest {

namespace {

constexpr uint32_t kProcessIdProperty = 0x6001;

// The launch path of the client library under the simulated root: made in
// the re-executed program before anything reads its standard folders.
struct tInstalledStackProgram {
    // Does nothing unless both variables are set, so a program without its own simulated root
    // leaves the file system and TMPDIR alone.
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

}  // namespace

std::string IpTool() { return ::access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "/sbin/ip"; }

std::string RunTool(const std::vector<std::string>& argv, int* exitStatus, int timeoutMs) {
    std::string output;
    const int status = keltest::RunProgram(argv, &output, timeoutMs);
    // A caller that takes the status judges it itself; otherwise a non-zero status is a non-fatal
    // failure and the output is still returned.
    if (exitStatus != nullptr) *exitStatus = status;
    else EXPECT_EQ(status, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": " << output;
    return output;
}

bool WaitForLine(const std::string& path) {
    return keltest::waitFor([&] {
        std::error_code error;
        // On an error file_size returns the largest uintmax_t, which is above 0, so a file that
        // does not exist yet is ruled out only by the error check.
        return std::filesystem::file_size(path, error) > 0 && !error;
    });
}

bool WaitForLine(const std::string& path, const std::string& line) {
    return keltest::waitFor([&] {
        const std::string text = keltest::readFile(path);
        // The closing newline keeps a half-written line from matching, and the start or newline
        // before it keeps "not ready" from passing for "ready".
        return text.rfind(line + "\n", 0) == 0 || text.find("\n" + line + "\n") != std::string::npos;
    });
}

bool WaitGone(pid_t pid) {
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    return keltest::waitFor([&] {
        std::error_code error;
        if (!std::filesystem::exists(stat, error)) return true;
        try {
            // The state letter follows the command name in parentheses, as in "1234 (name) Z 1". A
            // zombie keeps its /proc entry until its parent collects it, so existence alone would
            // wait too long.
            return keltest::readFile(stat).find(") Z") != std::string::npos;
        } catch (const std::exception&) {
            // The process can vanish between the existence check and the read; that also counts as
            // gone.
            return true;
        }
    });
}

pid_t StackProcessOf(qvIpStackRef_t stack) {
    const pid_t pid = StackProcessIfOpen(stack);
    EXPECT_GT(pid, 0) << "no process for stack " << stack;
    return pid;
}

pid_t StackProcessIfOpen(qvIpStackRef_t stack) {
    uint64_t pid = 0;
    uint64_t size = sizeof pid;
    if (qvIpStackGetProperty(stack, kProcessIdProperty, &pid, &size) != 0) return 0;
    return static_cast<pid_t>(pid);
}

qvsockaddr Ipv4(const char* address, uint16_t port) {
    sockaddr_in in{};
    in.sin_family = QV_AF_INET;
    in.sin_port = htons(port);
    inet_pton(AF_INET, address, &in.sin_addr);
    qvsockaddr out;
    std::memcpy(&out, &in, sizeof out);
    return out;
}

Ipv6Address Ipv6(const char* address, uint16_t port, int32_t* length) {
    sockaddr_in6 in{};
    in.sin6_family = QV_AF_INET6;
    in.sin6_port = htons(port);
    inet_pton(AF_INET6, address, &in.sin6_addr);
    Ipv6Address out;
    // Copies the 28 bytes of the address; what is left of the two records stays zero, and the
    // length reports 28 rather than the size of both.
    std::memcpy(out.records, &in, sizeof in);
    *length = sizeof in;
    return out;
}

void tPeerNamespace::Start(const std::string& board, const std::string& tap, const std::string& ipv4,
                           const std::string& ipv6, const std::string& logPath) {
    // Wired once; a later start finds the TAP back in this namespace.
    if (keltest::RunProgram({IpTool(), "link", "show", tap}) != 0) {
        RunTool({KEL_BINARY_DIR "/bin/kelsim", "connect", board, "0", "tap:" + tap});
    }
    m_tap = tap;
    // unshare replaces itself with sleep, so this pid stays valid as the namespace's holder.
    m_holder = keltest::StartProgram({"/usr/bin/unshare", "--net", "/bin/sleep", "100000"}, logPath);
    ASSERT_GT(m_holder, 0);
    // unshare has entered the namespace once its network differs.
    const std::string holderNet = "/proc/" + std::to_string(m_holder) + "/ns/net";
    const auto ownNet = std::filesystem::read_symlink("/proc/self/ns/net");
    keltest::waitFor([&] {
        std::error_code error;
        // A failed read gives an empty path, which also differs from our own, hence the error
        // check. Moving the TAP too early would leave it in this namespace.
        return std::filesystem::read_symlink(holderNet, error) != ownNet && !error;
    });
    // Changing namespace takes an interface down and drops its addresses, so addresses and
    // settings follow the move and the link comes up last.
    RunTool({IpTool(), "link", "set", tap, "netns", std::to_string(m_holder)});
    RunTool(In({IpTool(), "link", "set", "lo", "up"}));
    RunTool(In({IpTool(), "addr", "add", ipv4, "dev", tap}));
    RunTool(In({IpTool(), "-6", "addr", "add", ipv6, "dev", tap, "nodad"}));
    // The peer asks for a neighbour's address once a second for as long as
    // the tests wait, not three times: a stack process on a loaded host may
    // answer late.
    const std::string asks = std::to_string(keltest::kWaitTimeout.count());
    for (const std::string family : {"ipv4", "ipv6"})
        RunTool(In({"/usr/sbin/sysctl", "-q", "-w", "net." + family + ".neigh." + tap + ".mcast_solicit=" + asks}));
    RunTool(In({IpTool(), "link", "set", tap, "up"}));
}

void tPeerNamespace::Stop() {
    // Makes a stop without a start, or a second stop, harmless; resetting the holder below lets a
    // later Start run again.
    if (m_holder <= 0) return;
    // Back into this namespace: a TAP the namespace still holds at its end
    // goes with it, and the board would stay wired to nothing.
    RunTool(In({IpTool(), "link", "set", m_tap, "netns", std::to_string(::getpid())}));
    ::kill(m_holder, SIGKILL);
    keltest::WaitProgram(m_holder, 5000);
    m_holder = -1;
}

std::vector<std::string> tPeerNamespace::In(std::vector<std::string> argv) const {
    // Only the network namespace is entered: files and process ids stay shared, so scripts can use
    // the test's own paths. nsenter then becomes the command, so the pid StartPython returns is
    // python's own.
    argv.insert(argv.begin(), {"/usr/bin/nsenter", "-t", std::to_string(m_holder), "-n", "--"});
    return argv;
}

pid_t tPeerNamespace::StartPython(const std::string& script, const std::string& outputPath) const {
    return keltest::StartProgram(In({"/usr/bin/python3", "-c", script}), outputPath);
}

tPeerNamespace& tTapPeerTest::Peer() {
    static tPeerNamespace peer;
    return peer;
}

void tTapPeerTest::SetUpTap(const std::string& tap, const std::string& ipv4, const std::string& ipv6) {
    SimulatedBusFixture::SetUp();
    UseEthernetBoard();
    // While the namespace runs, later calls keep the first call's TAP and addresses and ignore
    // their own.
    if (!Peer().Started()) Peer().Start(kEthernetBoard, tap, ipv4, ipv6, Root() + "/peer-holder.log");
    m_stackChecks.Begin();
}

void tTapPeerTest::TearDown() {
    m_stackChecks.End();
    SimulatedBusFixture::TearDown();
}

}  // namespace e2etest
