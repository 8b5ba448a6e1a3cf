#include "KitStackFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "ipstack/api/exports/ExportTestSupport.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"

namespace kite2e {

namespace {

const keltest::NetNamespace& gNamespace = keltest::EnterNetworkNamespace();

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

}  // namespace

const std::string kKelsim = std::string(KEL_BINARY_DIR) + "/bin/kelsim";

const char kConfiguration[] = R"({"vornInterfaces": [{"name": "ENET1", "MACs": [{
  "address": "02:00:5e-10:00-02",
  "VLANs": [{"name": "ENET1",
             "IPv4": {"mode": "static", "DAD": false,
                      "staticAddresses": [{"address": "192.0.2.2", "subnetMask": "255.255.255.0"}]},
             "IPv6": {"mode": "enabled", "DAD": false,
                      "staticAddresses": [{"address": "2001:db8::2/64"}]}}]}]}]})";

std::string IpTool() { return ::access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "/sbin/ip"; }

std::string RunTool(const std::vector<std::string>& argv, int* exitStatus, int timeoutMs) {
    std::string output;
    const int status = keltest::RunProgram(argv, &output, timeoutMs);
    if (exitStatus != nullptr) *exitStatus = status;
    else EXPECT_EQ(status, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": " << output;
    return output;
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
    std::memcpy(out.records, &in, sizeof in);
    *length = sizeof in;
    return out;
}

bool WaitGone(pid_t pid) {
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 500; ++i) {
        std::error_code error;
        if (!std::filesystem::exists(stat, error)) return true;
        std::string text;
        try {
            text = keltest::readFile(stat);
        } catch (const std::exception&) {
            return true;
        }
        if (text.find(") Z") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

pid_t StackProcessOf(qvIpStackRef_t stack) {
    uint64_t pid = 0;
    uint64_t size = sizeof pid;
    EXPECT_EQ(qvIpStackGetProperty(stack, kProcessIdProperty, &pid, &size), 0);
    return static_cast<pid_t>(pid);
}

bool WaitForLine(const std::string& path, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 20) {
        std::error_code error;
        if (std::filesystem::file_size(path, error) > 0 && !error) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

tPeerNamespace& KitStackE2e::Peer() {
    static tPeerNamespace peer;
    return peer;
}

void KitStackE2e::SetUp() {
    KEL_REQUIRE_NETNS();
    e2etest::SimulatedBusFixture::SetUp();
    UseEthernetBoard();
    tPeerNamespace& peer = Peer();
    if (peer.holder >= 0) return;
    RunTool({kKelsim, "connect", e2etest::kEthernetBoard, "0", std::string("tap:") + kTap});
    peer.holder = keltest::StartProgram({"/usr/bin/unshare", "--net", "/bin/sleep", "100000"},
                                        Root() + "/peer-holder.log");
    ASSERT_GT(peer.holder, 0);
    // unshare has entered the namespace once its network differs.
    for (int i = 0; i < 250 && std::filesystem::read_symlink("/proc/" + peer.Pid() + "/ns/net") ==
                                   std::filesystem::read_symlink("/proc/self/ns/net");
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    RunTool({IpTool(), "link", "set", kTap, "netns", peer.Pid()});
    RunTool(peer.In({IpTool(), "link", "set", "lo", "up"}));
    RunTool(peer.In({IpTool(), "addr", "add", std::string(kPeerIpv4) + "/24", "dev", kTap}));
    RunTool(peer.In({IpTool(), "-6", "addr", "add", std::string(kPeerIpv6) + "/64", "dev", kTap, "nodad"}));
    RunTool(peer.In({IpTool(), "link", "set", kTap, "up"}));
}

namespace {

// The peer namespace (and the TAP in it) serves every suite of the program:
// it ends after the last.
class tPeerNamespaceEnd : public ::testing::Environment {
public:
    void TearDown() override {
        tPeerNamespace& peer = KitStackE2eAccess::Peer();
        if (peer.holder > 0) {
            ::kill(peer.holder, SIGKILL);
            keltest::WaitProgram(peer.holder, 5000);
            peer.holder = -1;
        }
    }
};

[[maybe_unused]] ::testing::Environment* const gPeerNamespaceEnd =
    ::testing::AddGlobalTestEnvironment(new tPeerNamespaceEnd);

}  // namespace

pid_t KitStackE2e::StartPeer(const std::string& script, const std::string& outputPath) {
    return keltest::StartProgram(Peer().In({"/usr/bin/python3", "-c", script}), outputPath);
}

std::string KitStackE2e::NextName() {
    static int counter = 0;
    return "kite2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

qvIpStackRef_t KitStackE2e::CreateReadyStack(const char* configuration) {
    qvIpStackRef_t stack = 0;
    const std::string name = NextName();
    EXPECT_EQ(qvIpStackCreate(name.c_str(), configuration, &stack), 0) << exportstest::LastDetail().dump();
    if (stack <= 0) return 0;
    // The kit lists the address once it reported the interface up.
    for (int attempt = 0; attempt < 250; ++attempt) {
        qvVlanInfo_t* info = nullptr;
        if (qvIpStackGetInfo(stack, 1, &info) != 0) break;
        bool up = false;
        for (const qvVlanInfo_t* vlan = info; vlan != nullptr; vlan = vlan->next)
            for (const qvIpAddressInfo_t* address = vlan->ipAddresses; address != nullptr; address = address->next)
                up |= address->family == QV_AF_INET;
        qvIpStackFreeInfo(info);
        if (up) return stack;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the stack's address never came up";
    qvIpStackClear(stack);
    return 0;
}

}  // namespace kite2e
