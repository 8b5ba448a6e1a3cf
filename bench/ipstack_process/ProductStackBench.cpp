// kelvrnipstackp on ENET1 of a simulated board whose port is wired to a TAP
// (root only; it says why it skips otherwise):
// - 1 MiB TCP transfers through qvsend/qvrecv to and from a Linux peer over
//   the TAP, against the same program on the host stack over a veth pair
//   into a second namespace; MB/s of both, their ratio and the ratio to
//   1000BASE-T1 goodput (about 941 Mbit/s) are printed at the end;
// - qvgetsockopt (option 258) on a product-stack socket, p50/p99 with 1 and
//   4 threads, against a raw abstract-socket ping-pong of the same frames;
// - TestIpcWriteWithSharedMem of 4 MiB against one memcpy of 4 MiB.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "bench/SimulatedRoot.h"
#include "bench/ipstack_ipc/MemcpyBaseline.h"
#include "bench/ipstack_ipc/RawPingPong.h"
#include "bench/ipstack_process/BenchPeer.h"
#include "examples/SimulatedInstallation.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/ipc/tIpcClientIpStack.h"
#include "kelvrnipstack.h"

namespace {

namespace fs = std::filesystem;
using kelbench::Clock;

constexpr char kChildMarker[] = "KELVORN_IPSTACK_PROCESS_BENCH_CHILD";
constexpr char kBoard[] = "bench-ae";
constexpr char kTap[] = "kbt0";
constexpr char kTapLinux[] = "192.0.2.1";
constexpr char kVethOwn[] = "10.81.0.1";
constexpr char kVethPeer[] = "10.81.0.2";
constexpr size_t kTransfer = 1 << 20;
constexpr size_t kBulkSize = 4 << 20;
constexpr int32_t kOptionLevel = QV_SOL_SOCKET;
constexpr int32_t kOption = 258;
constexpr double kGoodputMBps = 941e6 / 8 / 1e6;
constexpr qvIpStackRef_t kHostStack = -2;

const char kConfiguration[] = R"({"vornInterfaces": [{"name": "ENET1", "MACs": [{"VLANs": [{"name": "ENET1",
  "IPv4": {"mode": "static", "DAD": false,
           "staticAddresses": [{"address": "192.0.2.2", "subnetMask": "255.255.255.0"}]}}]}]}]})";

qvIpStackRef_t g_kit = 0;
int64_t g_optionSocket = -1;
std::unique_ptr<kelbench::tRawPingPong> g_raw;
std::mutex g_rateMutex;
std::map<std::string, double> g_rates;  // MB/s by benchmark

qvsockaddr Ipv4(const char* address, uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &in.sin_addr);
    qvsockaddr out{};
    std::memcpy(&out, &in, sizeof in);
    return out;
}

// A TCP connection of `stack` to the peer at `address` with its job sent.
int64_t ConnectPeer(qvIpStackRef_t stack, const char* address, char job) {
    const int64_t id = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    const qvsockaddr to = Ipv4(address, kelbench::kPeerPort);
    if (id < 0 || qvconnect(id, &to, sizeof(sockaddr_in)) != 0 || qvsend(id, &job, 1, 0) != 1) {
        if (id >= 0) qvclose(id);
        return -1;
    }
    return id;
}

void Record(benchmark::State& state, const std::string& name, Clock::time_point start) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double bytes = double(state.iterations()) * double(kTransfer);
    state.SetBytesProcessed(int64_t(bytes));
    if (seconds <= 0) return;
    state.counters["MB_per_s"] = bytes / seconds / 1e6;
    std::lock_guard lock(g_rateMutex);
    g_rates[name] = bytes / seconds / 1e6;
}

void TcpSend(benchmark::State& state, qvIpStackRef_t stack, const char* address, const std::string& name) {
    const int64_t id = ConnectPeer(stack, address, 'S');
    if (id < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    const std::vector<char> data(kTransfer, 'x');
    const auto start = Clock::now();
    for (auto _ : state) {
        size_t sent = 0;
        while (sent < kTransfer) {
            const int32_t n = qvsend(id, data.data() + sent, int32_t(kTransfer - sent), 0);
            if (n <= 0) break;
            sent += size_t(n);
        }
        if (sent < kTransfer) {
            state.SkipWithError("send failed");
            break;
        }
    }
    Record(state, name, start);
    qvclose(id);
}

void TcpReceive(benchmark::State& state, qvIpStackRef_t stack, const char* address, const std::string& name) {
    const int64_t id = ConnectPeer(stack, address, 'R');
    if (id < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<char> buffer(kTransfer);
    const auto start = Clock::now();
    for (auto _ : state) {
        size_t received = 0;
        while (received < kTransfer) {
            const int32_t n = qvrecv(id, buffer.data() + received, int32_t(kTransfer - received), 0);
            if (n <= 0) break;
            received += size_t(n);
        }
        if (received < kTransfer) {
            state.SkipWithError("receive failed");
            break;
        }
    }
    Record(state, name, start);
    qvclose(id);
}

void BM_KitTcpSend1MiB(benchmark::State& state) { TcpSend(state, g_kit, kTapLinux, "kit send"); }
void BM_KitTcpReceive1MiB(benchmark::State& state) { TcpReceive(state, g_kit, kTapLinux, "kit receive"); }
void BM_HostVethTcpSend1MiBBaseline(benchmark::State& state) { TcpSend(state, kHostStack, kVethPeer, "veth send"); }
void BM_HostVethTcpReceive1MiBBaseline(benchmark::State& state) {
    TcpReceive(state, kHostStack, kVethPeer, "veth receive");
}
BENCHMARK(BM_KitTcpSend1MiB)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_HostVethTcpSend1MiBBaseline)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_KitTcpReceive1MiB)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_HostVethTcpReceive1MiBBaseline)->UseRealTime()->MinTime(2.0);

void BM_GetsockoptOnTheProductStack(benchmark::State& state) {
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = Clock::now();
        int32_t value = 0;
        int32_t length = sizeof value;
        if (qvgetsockopt(g_optionSocket, kOptionLevel, kOption, &value, &length) != 0) {
            state.SkipWithError("qvgetsockopt failed");
            break;
        }
        latencies.push_back(kelbench::Since(start));
    }
    kelbench::ReportLatencies(state, latencies);
}
BENCHMARK(BM_GetsockoptOnTheProductStack)->Threads(1)->Threads(4)->UseRealTime();

void BM_RawPingPongBaseline(benchmark::State& state) { g_raw->Run(state); }
BENCHMARK(BM_RawPingPongBaseline)->Threads(1)->Threads(4)->UseRealTime();

void BM_SharedMemoryWrite4MiB(benchmark::State& state) {
    const std::vector<char> data(kBulkSize, 'w');
    for (auto _ : state)
        if (qvIpStackTestIpcWrite(g_kit, 1, data.data(), data.size()) != 0) {
            state.SkipWithError("shared-memory write failed");
            break;
        }
    state.SetBytesProcessed(int64_t(state.iterations() * kBulkSize));
}
BENCHMARK(BM_SharedMemoryWrite4MiB)->UseRealTime();

void BM_Memcpy4MiBBaseline(benchmark::State& state) { kelbench::RunMemcpyBaseline(state, kBulkSize); }
BENCHMARK(BM_Memcpy4MiBBaseline)->UseRealTime();

// The baseline with the frames of one qvgetsockopt call of a 4-byte option.
void StartRawServer() {
    using namespace nKELVRNIPSTACK_LIB_23_8;
    auto request = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    auto requestProtocol = std::make_shared<apache::thrift::protocol::TBinaryProtocol>(request);
    thrift::IpStackClient client(
        std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(requestProtocol, kIpStackServiceName));
    client.send_getsockopt(int32_t(g_optionSocket), kOptionLevel, kOption, 4);
    auto reply = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    apache::thrift::protocol::TBinaryProtocol replyProtocol(reply);
    replyProtocol.writeMessageBegin("getsockopt", apache::thrift::protocol::T_REPLY, 0);
    thrift::IpStack_getsockopt_result result;
    result.success.optval = std::string(4, '\0');
    result.success.optlenRequired = 4;
    result.__isset.success = true;
    result.write(&replyProtocol);
    replyProtocol.writeMessageEnd();
    g_raw = std::make_unique<kelbench::tRawPingPong>("kelbench-raw-" + std::to_string(::getpid()),
                                                     kelbench::Framed(request->getBufferAsString()),
                                                     kelbench::Framed(reply->getBufferAsString()));
}

// The stack process at the client library's launch path and the simulated
// installation with its Ethernet board; made before the child starts.
bool Prepare(const std::string& root) {
    std::error_code error;
    fs::create_directories(root + "/multiarch/kel-vorn", error);
    fs::create_directories(root + "/tmp", error);
    fs::create_directories(root + "/home/user", error);
    std::ofstream(root + "/kelrelocations.conf") << "libdir=" << KEL_BENCH_LIBRARY_DIR << "\n"
                                                 << "multiarchlibdir=" << root << "/multiarch\n";
    return ::symlink(KEL_BINARY_DIR "/bin/kelvrnipstackp", (root + "/multiarch/kel-vorn/kelvrnipstackp").c_str()) == 0;
}

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// In the child, in a namespace of its own: the board's ENET1 on a TAP with
// Linux's peer, a veth pair into a second namespace with the host stack's
// peer, and the product stack.
std::string SetUp(std::unique_ptr<kelbench::tNamespacePeer>& vethPeer) {
    std::string error;
    if (!kelexample::LayOutInstallation(error) || !kelexample::AddTwoPortEthernetBoard(kBoard, "bench-ae-bus", error))
        return "simulated installation: " + error;
    const std::string kelsim = KEL_BINARY_DIR "/bin/kelsim";
    // The board paces its ports at their link speed: 1000BASE-T1.
    if (!Run(kelsim + " set " + kBoard + " speed 1000") || !Run("/usr/sbin/ip link set lo up") || !Run(kelsim + " connect " + kBoard + " 0 tap:" + kTap + " --owner " + std::to_string(::getpid())) ||
        !Run(std::string("/usr/sbin/ip addr add ") + kTapLinux + "/24 dev " + kTap) ||
        !Run(std::string("/usr/sbin/ip link set ") + kTap + " up"))
        return "cannot wire the board's port to a TAP";
    if (!kelbench::ServeTcpPeer(kTapLinux)) return "the Linux peer on the TAP did not listen";
    vethPeer = std::make_unique<kelbench::tNamespacePeer>("kbv1", std::string(kVethPeer) + "/24");
    if (vethPeer->Pid() <= 0 || !Run("/usr/sbin/ip link add kbv0 type veth peer name kbv1") ||
        !Run(std::string("/usr/sbin/ip addr add ") + kVethOwn + "/24 dev kbv0") || !Run("/usr/sbin/ip link set kbv0 up") ||
        !Run("/usr/sbin/ip link set kbv1 netns " + std::to_string(vethPeer->Pid())) || !vethPeer->Start())
        return "veth pair with its peer";
    if (const int32_t code = qvIpStackCreate("bench", kConfiguration, &g_kit); code != 0)
        return "qvIpStackCreate: " + std::to_string(code);
    // The address is usable once the kit reported ENET1 up.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int64_t probe = ConnectPeer(g_kit, kTapLinux, 'S');
        if (probe >= 0) {
            qvclose(probe);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    g_optionSocket = qvsocket(g_kit, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    if (g_optionSocket < 0) return "product-stack socket";
    StartRawServer();
    return "";
}

void PrintRatios() {
    std::lock_guard lock(g_rateMutex);
    for (const char* direction : {"send", "receive"}) {
        const auto kit = g_rates.find(std::string("kit ") + direction);
        const auto veth = g_rates.find(std::string("veth ") + direction);
        if (kit == g_rates.end() || veth == g_rates.end() || veth->second <= 0) continue;
        std::printf("TCP %s: kit over the TAP %.1f MB/s, host over veth %.1f MB/s, ratio %.3f (goal >= 0.5); "
                    "%.3f of 1000BASE-T1 goodput\n",
                    direction, kit->second, veth->second, kit->second / veth->second, kit->second / kGoodputMBps);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv(kChildMarker)) {
        if (::geteuid() != 0) {
            std::printf("bench_ipstack_process skipped: it needs root for network namespaces, a TAP and a veth pair\n");
            return 0;
        }
        return kelbench::RunInSimulatedRoot(argv, kChildMarker, "kelvorn-ipstack-process-bench", Prepare);
    }
    const std::string root = std::getenv("KELVORN_SYSROOT");
    ::setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    ::setenv("HOME", (root + "/home/user").c_str(), 1);
    if (::unshare(CLONE_NEWNET) != 0) {
        std::printf("bench_ipstack_process skipped: no network namespace here (%s)\n", std::strerror(errno));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<kelbench::tNamespacePeer> vethPeer;
    const std::string failure = SetUp(vethPeer);
    if (!failure.empty()) {
        std::fprintf(stderr, "bench_ipstack_process: %s\n", failure.c_str());
        if (g_kit > 0) qvIpStackClear(g_kit);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    PrintRatios();
    qvclose(g_optionSocket);
    qvIpStackClear(g_kit);
    benchmark::Shutdown();
    return 0;
}
