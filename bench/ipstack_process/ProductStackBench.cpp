// kelvrnipstackp on ENET1 of a simulated board whose port is wired to a TAP
// (root only; it says why it skips otherwise):
// - 1 MiB TCP transfers through qvsend/qvrecv to and from a Linux peer over
//   the TAP, against the same program on the host stack over a veth pair
//   into a second namespace; printed at the end: MB/s of both and the kit's
//   share of 1000BASE-T1 goodput (about 941 Mbit/s), the CPU per MiB of the
//   client and the stack process (over veth: of the client and the Linux
//   peer), the qvsend/qvrecv calls per MiB, and the client's CPU per MiB
//   received against per MiB sent; a receive's cost per call (bytes, client
//   CPU) against a raw ping-pong of the recvfrom_sharedmem frames that copies
//   as many bytes, and a receive with QV_MSG_WAITALL;
// - qvgetsockopt (option 258) on a product-stack socket, p50/p99 with 1 and
//   4 threads, against a raw abstract-socket ping-pong of the same frames;
//   printed at the end from a counted run of each: calls/s, p50, and the
//   system calls and context switches per call of client and stack process
//   together (perf events) against those of the ping-pong, and of each;
//   and the one-thread p50 ratio as the median of 21 pairs of short
//   batches of each in turn;
// - TestIpcWriteWithSharedMem of 4 MiB against one memcpy of 4 MiB.
// Each figure with a goal is printed beside it, with the load average.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "bench/SimulatedRoot.h"
#include "bench/ipstack_ipc/MemcpyBaseline.h"
#include "bench/ipstack_ipc/RawPingPong.h"
#include "bench/ipstack_process/BenchPeer.h"
#include "bench/ipstack_process/ProcessCounters.h"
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
pid_t g_stackProcess = -1;
pid_t g_vethPeer = -1;

// One direction's last timed run.
struct tTransfer {
    double mbPerSecond = 0;
    double clientMsPerMiB = 0;
    double serverMsPerMiB = -1;  // the stack process, or the Linux peer over veth; -1 unknown
    double callsPerMiB = 0;      // qvsend or qvrecv calls
};
std::mutex g_rateMutex;
std::map<std::string, tTransfer> g_transfers;  // by benchmark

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

// Where a transfer's time and CPU started: the client's (the calling
// thread: the client library starts no threads) and the other process's.
struct tStart {
    explicit tStart(pid_t server)
        : server(server), serverCpu(server > 0 ? kelbench::ProcessCpuSeconds(server) : -1) {}
    pid_t server;
    double serverCpu;
    double clientCpu = kelbench::ThreadCpuSeconds();
    Clock::time_point time = Clock::now();
};

void Record(benchmark::State& state, const std::string& name, const tStart& start, int64_t calls) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start.time).count();
    const double bytes = double(state.iterations()) * double(kTransfer);
    state.SetBytesProcessed(int64_t(bytes));
    if (seconds <= 0 || bytes <= 0) return;
    const double mebibytes = bytes / double(1 << 20);
    tTransfer transfer;
    transfer.mbPerSecond = bytes / seconds / 1e6;
    transfer.clientMsPerMiB = (kelbench::ThreadCpuSeconds() - start.clientCpu) * 1e3 / mebibytes;
    transfer.callsPerMiB = double(calls) / mebibytes;
    const double serverCpu = start.server > 0 ? kelbench::ProcessCpuSeconds(start.server) : -1;
    if (start.serverCpu >= 0 && serverCpu >= 0) transfer.serverMsPerMiB = (serverCpu - start.serverCpu) * 1e3 / mebibytes;
    state.counters["MB_per_s"] = transfer.mbPerSecond;
    state.counters["client_ms_per_MiB"] = transfer.clientMsPerMiB;
    std::lock_guard lock(g_rateMutex);
    g_transfers[name] = transfer;
}

void TcpSend(benchmark::State& state, qvIpStackRef_t stack, const char* address, const std::string& name,
             pid_t server) {
    const int64_t id = ConnectPeer(stack, address, 'S');
    if (id < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    const std::vector<char> data(kTransfer, 'x');
    int64_t calls = 0;
    const tStart start(server);
    for (auto _ : state) {
        size_t sent = 0;
        while (sent < kTransfer) {
            ++calls;
            const int32_t n = qvsend(id, data.data() + sent, int32_t(kTransfer - sent), 0);
            if (n <= 0) break;
            sent += size_t(n);
        }
        if (sent < kTransfer) {
            state.SkipWithError("send failed");
            break;
        }
    }
    Record(state, name, start, calls);
    qvclose(id);
}

void TcpReceive(benchmark::State& state, qvIpStackRef_t stack, const char* address, const std::string& name,
                pid_t server, int32_t flags = 0) {
    const int64_t id = ConnectPeer(stack, address, 'R');
    if (id < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<char> buffer(kTransfer);
    int64_t calls = 0;
    const tStart start(server);
    for (auto _ : state) {
        size_t received = 0;
        while (received < kTransfer) {
            ++calls;
            const int32_t n = qvrecv(id, buffer.data() + received, int32_t(kTransfer - received), flags);
            if (n <= 0) break;
            received += size_t(n);
        }
        if (received < kTransfer) {
            state.SkipWithError("receive failed");
            break;
        }
    }
    Record(state, name, start, calls);
    qvclose(id);
}

void BM_KitTcpSend1MiB(benchmark::State& state) { TcpSend(state, g_kit, kTapLinux, "kit send", g_stackProcess); }
void BM_KitTcpReceive1MiB(benchmark::State& state) {
    TcpReceive(state, g_kit, kTapLinux, "kit receive", g_stackProcess);
}
// A caller that asks for whole buffers: one call per MiB.
void BM_KitTcpReceiveWaitAll1MiB(benchmark::State& state) {
    TcpReceive(state, g_kit, kTapLinux, "kit receive, wait all", g_stackProcess, QV_MSG_WAITALL);
}
void BM_HostVethTcpSend1MiBBaseline(benchmark::State& state) {
    TcpSend(state, kHostStack, kVethPeer, "veth send", g_vethPeer);
}
void BM_HostVethTcpReceive1MiBBaseline(benchmark::State& state) {
    TcpReceive(state, kHostStack, kVethPeer, "veth receive", g_vethPeer);
}
BENCHMARK(BM_KitTcpSend1MiB)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_HostVethTcpSend1MiBBaseline)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_KitTcpReceive1MiB)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_HostVethTcpReceive1MiBBaseline)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_KitTcpReceiveWaitAll1MiB)->UseRealTime()->MinTime(2.0);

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

// The frames of one call that `send` writes and of the reply `fill` makes,
// as the client library and the stack process frame them.
template <typename tResult>
std::pair<std::string, std::string> RawFrames(const char* method,
                                              const std::function<void(thrift::IpStackClient&)>& send,
                                              const std::function<void(tResult&)>& fill) {
    using namespace nKELVRNIPSTACK_LIB_23_8;
    auto request = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    auto requestProtocol = std::make_shared<apache::thrift::protocol::TBinaryProtocol>(request);
    thrift::IpStackClient client(
        std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(requestProtocol, kIpStackServiceName));
    send(client);
    auto reply = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    apache::thrift::protocol::TBinaryProtocol replyProtocol(reply);
    replyProtocol.writeMessageBegin(method, apache::thrift::protocol::T_REPLY, 0);
    tResult result;
    fill(result);
    result.__isset.success = true;
    result.write(&replyProtocol);
    replyProtocol.writeMessageEnd();
    return {kelbench::Framed(request->getBufferAsString()), kelbench::Framed(reply->getBufferAsString())};
}

// The baseline with the frames of one qvgetsockopt call of a 4-byte option.
void StartRawServer() {
    using namespace thrift;
    const auto [request, reply] = RawFrames<IpStack_getsockopt_result>(
        "getsockopt",
        [](IpStackClient& client) { client.send_getsockopt(int32_t(g_optionSocket), kOptionLevel, kOption, 4); },
        [](IpStack_getsockopt_result& result) {
            result.success.optval = std::string(4, '\0');
            result.success.optlenRequired = 4;
        });
    g_raw = std::make_unique<kelbench::tRawPingPong>("kelbench-raw-" + std::to_string(::getpid()), request, reply);
}

// The frames of one qvrecv on a stream socket.
std::pair<std::string, std::string> ReceiveFrames() {
    using namespace thrift;
    return RawFrames<IpStack_recvfrom_sharedmem_result>(
        "recvfrom_sharedmem",
        [](IpStackClient& client) {
            client.send_recvfrom_sharedmem(int32_t(g_optionSocket), int32_t(kTransfer), 0, 0);
        },
        [](IpStack_recvfrom_sharedmem_result& result) { result.success.size = int32_t(kTransfer); });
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
    g_stackProcess = kelbench::FindProcessInOwnNamespace("kelvrnipstackp");
    g_vethPeer = vethPeer->Pid();
    StartRawServer();
    return "";
}

// Calls of several threads, each with a caller of its own, counted.
using tCaller = std::function<bool()>;
struct tCallFigures {
    double callsPerSecond = 0;
    double p50us = 0;
    double syscallsPerCall = -1;  // -1: not counted
    double switchesPerCall = -1;
    // Of each process counted, in the order given.
    std::vector<double> syscallsPerCallOf;
    std::vector<double> switchesPerCallOf;
    double clientCpuUs = 0;  // the calling threads' CPU per call
    double otherCpuUs = -1;  // the second process's CPU per call; -1 unknown
};

// `threads` threads make `calls` calls each (after 200 calls of warm-up);
// the CPU time of the second of `processes` is taken. With `countEvents`
// every thread of `processes` is counted too; the counts are left out when
// a thread started meanwhile. A counted run is not timed against another:
// every system call then takes the kernel's trace path, a cost that grows
// with the calls a side makes.
tCallFigures MeasureCalls(int threads, int calls, const std::vector<pid_t>& processes,
                          const std::function<tCaller()>& makeCaller, bool countEvents = false) {
    std::barrier ready(threads), warm(threads + 1), go(threads + 1), done(threads + 1);
    std::atomic<bool> failed{false};
    std::vector<std::vector<double>> latencies(static_cast<size_t>(threads));
    std::vector<double> cpuSeconds(static_cast<size_t>(threads));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            const tCaller call = makeCaller();
            if (!call) failed = true;
            // Warmed up together, so that the client makes every connection
            // the calls need before counting starts.
            ready.arrive_and_wait();
            for (int i = 0; i < 200 && !failed; ++i)
                if (!call()) failed = true;
            warm.arrive_and_wait();
            go.arrive_and_wait();
            latencies[size_t(t)].reserve(size_t(calls));
            const double cpuStart = kelbench::ThreadCpuSeconds();
            for (int i = 0; i < calls && !failed; ++i) {
                const auto start = Clock::now();
                if (!call()) failed = true;
                latencies[size_t(t)].push_back(kelbench::Since(start));
            }
            cpuSeconds[size_t(t)] = kelbench::ThreadCpuSeconds() - cpuStart;
            done.arrive_and_wait();
        });
    warm.arrive_and_wait();
    // Every caller and every connection thread exists now.
    kelbench::tThreadCounters counters(processes);
    const double otherCpuStart = processes.size() > 1 ? kelbench::ProcessCpuSeconds(processes[1]) : -1;
    if (countEvents) counters.Start();
    const auto start = Clock::now();
    go.arrive_and_wait();
    done.arrive_and_wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (countEvents) counters.Stop();
    const double otherCpuEnd = processes.size() > 1 ? kelbench::ProcessCpuSeconds(processes[1]) : -1;
    for (std::thread& thread : pool) thread.join();
    tCallFigures figures;
    if (failed) return figures;
    std::vector<double> all;
    for (const auto& each : latencies) all.insert(all.end(), each.begin(), each.end());
    std::sort(all.begin(), all.end());
    const double total = double(all.size());
    figures.callsPerSecond = seconds > 0 ? total / seconds : 0;
    figures.p50us = all.empty() ? 0 : all[all.size() / 2];
    double cpu = 0;
    for (const double each : cpuSeconds) cpu += each;
    figures.clientCpuUs = total > 0 ? cpu * 1e6 / total : 0;
    if (otherCpuStart >= 0 && otherCpuEnd >= 0 && total > 0)
        figures.otherCpuUs = (otherCpuEnd - otherCpuStart) * 1e6 / total;
    // A thread started during the run (a connection made late) was not counted.
    if (countEvents && counters.Valid() && counters.NoThreadStarted() && total > 0) {
        figures.syscallsPerCall = double(counters.Syscalls()) / total;
        figures.switchesPerCall = double(counters.Switches()) / total;
        for (size_t index = 0; index < processes.size(); ++index) {
            figures.syscallsPerCallOf.push_back(double(counters.SyscallsOf(index)) / total);
            figures.switchesPerCallOf.push_back(double(counters.SwitchesOf(index)) / total);
        }
    }
    return figures;
}

tCaller ProductCaller() {
    return [] {
        int32_t value = 0;
        int32_t length = sizeof value;
        return qvgetsockopt(g_optionSocket, kOptionLevel, kOption, &value, &length) == 0;
    };
}

tCaller RawCaller(const kelbench::tRawPingPong& raw) {
    const int socket = raw.Connect();
    if (socket < 0) return {};
    auto connection = std::shared_ptr<int>(new int(socket), [](int* s) {
        ::close(*s);
        delete s;
    });
    auto reply = std::make_shared<std::string>(raw.ReplySize(), '\0');
    return [&raw, connection, reply] { return raw.Call(*connection, *reply); };
}

// Raw calls that each copy `bytes` out of a block the size of a
// connection's shared-memory block, as a receive does.
tCaller CopyingCaller(tCaller call, size_t bytes) {
    if (!call) return {};
    auto block = std::make_shared<std::vector<char>>(5 << 20, 'r');
    auto buffer = std::make_shared<std::vector<char>>(kTransfer);
    bytes = std::min(bytes, kTransfer);
    return [call, block, buffer, bytes] {
        if (!call()) return false;
        std::memcpy(buffer->data(), block->data(), bytes);
        benchmark::DoNotOptimize(buffer->data());
        return true;
    };
}

std::string LoadAverage() {
    std::string text;
    std::getline(std::ifstream("/proc/loadavg"), text);
    return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

// The one-thread p50 of qvgetsockopt against the raw ping-pong's, in short
// batches of each in turn: a machine whose speed drifts during the run
// (other load, a host's other guests) moves both sides of a pair alike, so
// the median of the pairs' ratios repeats where two long runs apart do not.
void PrintPairedRatio() {
    constexpr int kPairs = 21;
    constexpr int kCallsPerBatch = 1000;
    std::vector<double> ratios;
    for (int pair = 0; pair < kPairs; ++pair) {
        const tCallFigures product = MeasureCalls(1, kCallsPerBatch, {::getpid(), g_stackProcess}, ProductCaller);
        const tCallFigures raw = MeasureCalls(1, kCallsPerBatch, {::getpid()}, [] { return RawCaller(*g_raw); });
        if (product.p50us <= 0 || raw.p50us <= 0) {
            std::printf("qvgetsockopt, 1 thread, paired batches: a batch failed\n");
            return;
        }
        ratios.push_back(product.p50us / raw.p50us);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("qvgetsockopt, 1 thread, %d pairs of %d-call batches in turn with the raw ping-pong: p50 ratio "
                "median %.2f (quartiles %.2f-%.2f, goal <= 1.0)\n",
                kPairs, kCallsPerBatch, ratios[ratios.size() / 2], ratios[ratios.size() / 4],
                ratios[ratios.size() * 3 / 4]);
}

void PrintCallFigures() {
    const std::vector<pid_t> own{::getpid()};
    const std::vector<pid_t> both{::getpid(), g_stackProcess};
    for (const int threads : {1, 4}) {
        const int calls = threads == 1 ? 20000 : 10000;
        const auto rawCaller = [] { return RawCaller(*g_raw); };
        const tCallFigures product = MeasureCalls(threads, calls, both, ProductCaller);
        const tCallFigures raw = MeasureCalls(threads, calls, own, rawCaller);
        // The counts come from runs of their own (see MeasureCalls).
        const tCallFigures counted = MeasureCalls(threads, calls / 4, both, ProductCaller, true);
        const tCallFigures rawCounted = MeasureCalls(threads, calls / 4, own, rawCaller, true);
        if (product.callsPerSecond <= 0 || raw.callsPerSecond <= 0 || raw.p50us <= 0) {
            std::printf("qvgetsockopt, %d thread(s): a counted run failed\n", threads);
            continue;
        }
        std::printf("qvgetsockopt, %d thread(s): p50 %.1f us against the raw ping-pong's %.1f us, ratio %.2f%s; "
                    "%.0f calls/s against %.0f, ratio %.2f%s\n",
                    threads, product.p50us, raw.p50us, product.p50us / raw.p50us,
                    threads == 1 ? " (goal <= 1.0 on a quiet machine)" : "", product.callsPerSecond,
                    raw.callsPerSecond, product.callsPerSecond / raw.callsPerSecond,
                    threads == 4 ? " (goal >= 0.5)" : "");
        std::printf("  client CPU per call %.1f us against the ping-pong's %.1f us; the stack process's %.1f us\n",
                    product.clientCpuUs, raw.clientCpuUs, product.otherCpuUs);
        if (counted.syscallsPerCall < 0 || rawCounted.syscallsPerCall <= 0 || rawCounted.switchesPerCall <= 0) {
            std::printf("  per call: not counted (no perf events or no system-call trace point here, or a thread "
                        "started during the run)\n");
            continue;
        }
        std::printf("  per call, client and stack process: %.2f system calls against the ping-pong's %.2f, ratio %.2f%s; "
                    "%.2f context switches against %.2f, ratio %.2f%s\n",
                    counted.syscallsPerCall, rawCounted.syscallsPerCall,
                    counted.syscallsPerCall / rawCounted.syscallsPerCall,
                    threads == 4 ? " (goal <= 2)" : "", counted.switchesPerCall, rawCounted.switchesPerCall,
                    counted.switchesPerCall / rawCounted.switchesPerCall, threads == 4 ? " (goal <= 2)" : "");
        if (counted.syscallsPerCallOf.size() == 2)
            std::printf("    of which the client %.2f system calls and %.2f context switches, the stack process %.2f and "
                        "%.2f\n",
                        counted.syscallsPerCallOf[0], counted.switchesPerCallOf[0], counted.syscallsPerCallOf[1],
                        counted.switchesPerCallOf[1]);
    }
}

void PrintTransferFigures() {
    std::lock_guard lock(g_rateMutex);
    for (const char* direction : {"send", "receive"}) {
        const auto kit = g_transfers.find(std::string("kit ") + direction);
        const auto veth = g_transfers.find(std::string("veth ") + direction);
        if (kit == g_transfers.end() || veth == g_transfers.end()) continue;
        std::printf("TCP %s: kit over the TAP %.1f MB/s, %.3f of 1000BASE-T1 goodput (goal >= 0.9); "
                    "host over veth %.1f MB/s\n",
                    direction, kit->second.mbPerSecond, kit->second.mbPerSecond / kGoodputMBps,
                    veth->second.mbPerSecond);
        std::printf("  CPU per MiB: client %.2f ms, stack process %.2f ms; over veth: client %.2f ms, "
                    "Linux peer %.2f ms\n",
                    kit->second.clientMsPerMiB, kit->second.serverMsPerMiB, veth->second.clientMsPerMiB,
                    veth->second.serverMsPerMiB);
        std::printf("  calls per MiB: kit %.1f, host over veth %.1f\n", kit->second.callsPerMiB,
                    veth->second.callsPerMiB);
    }
    const auto sent = g_transfers.find("kit send");
    const auto received = g_transfers.find("kit receive");
    if (sent != g_transfers.end() && received != g_transfers.end() && sent->second.clientMsPerMiB > 0)
        std::printf("client CPU per MiB received against per MiB sent: ratio %.2f (goal <= 2)\n",
                    received->second.clientMsPerMiB / sent->second.clientMsPerMiB);
}

// What a receive costs per call, against a raw ping-pong of the same frames
// whose reply comes as late and that copies as many bytes, and what the goal
// of 2 would need.
void PrintReceiveCost() {
    std::unique_lock lock(g_rateMutex);
    const auto sent = g_transfers.find("kit send");
    const auto received = g_transfers.find("kit receive");
    if (sent == g_transfers.end() || received == g_transfers.end() || received->second.callsPerMiB <= 0 ||
        sent->second.clientMsPerMiB <= 0 || received->second.mbPerSecond <= 0)
        return;
    const tTransfer receive = received->second;
    const double sendMsPerMiB = sent->second.clientMsPerMiB;
    const auto waitAll = g_transfers.find("kit receive, wait all");
    const bool haveWaitAll = waitAll != g_transfers.end();
    const tTransfer whole = haveWaitAll ? waitAll->second : tTransfer{};
    lock.unlock();
    const double bytesPerCall = double(1 << 20) / receive.callsPerMiB;
    const double cpuPerCallUs = receive.clientMsPerMiB * 1e3 / receive.callsPerMiB;
    const double usPerCall = double(1 << 20) / (receive.mbPerSecond * 1e6) * 1e6 / receive.callsPerMiB;
    // The raw ping-pong answers after as long as a receive took.
    const auto [request, reply] = ReceiveFrames();
    const auto delay = std::chrono::microseconds(int64_t(usPerCall));
    const kelbench::tRawPingPong thread("kelbench-raw-receive-" + std::to_string(::getpid()), request, reply, delay);
    const kelbench::tRawChildPingPong child(request, reply, delay);
    const size_t bytes = size_t(bytesPerCall);
    const tCallFigures inThread = MeasureCalls(1, 2000, {::getpid()},
                                               [&] { return CopyingCaller(RawCaller(thread), bytes); });
    const tCallFigures inChild = MeasureCalls(1, 2000, {::getpid()}, [&]() -> tCaller {
        if (!child.Valid()) return {};
        auto answer = std::make_shared<std::string>(child.ReplySize(), '\0');
        return CopyingCaller([&child, answer] { return child.Call(*answer); }, bytes);
    });
    std::printf("qvrecv: %.1f KiB and %.1f us client CPU per call, a call every %.0f us; a raw ping-pong of the "
                "same frames answered as late, copying as many bytes: %.1f us with a child process, ratio %.2f; "
                "%.1f us with a thread of the client's process\n",
                bytesPerCall / 1024, cpuPerCallUs, usPerCall, inChild.clientCpuUs,
                inChild.clientCpuUs > 0 ? cpuPerCallUs / inChild.clientCpuUs : 0.0, inThread.clientCpuUs);
    const double allowedCalls = 2 * sendMsPerMiB * 1e3 / cpuPerCallUs;
    std::printf("  at that CPU per call, 2 times the CPU per MiB sent allows %.1f calls per MiB, %.1f KiB or more "
                "per call, which the link delivers in %.0f us\n",
                allowedCalls, 1024 / allowedCalls, double(1 << 20) / allowedCalls / (kGoodputMBps * 1e6) * 1e6);
    if (haveWaitAll && whole.callsPerMiB > 0)
        std::printf("  with QV_MSG_WAITALL: %.1f calls per MiB, client %.2f ms per MiB, %.2f times per MiB sent, "
                    "%.3f of goodput\n",
                    whole.callsPerMiB, whole.clientMsPerMiB, whole.clientMsPerMiB / sendMsPerMiB,
                    whole.mbPerSecond / kGoodputMBps);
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
    const std::string loadBefore = LoadAverage();
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nLoad average before the runs %s, after %s\n", loadBefore.c_str(), LoadAverage().c_str());
    PrintTransferFigures();
    if (g_stackProcess > 0) {
        PrintCallFigures();
        PrintPairedRatio();
    }
    PrintReceiveCost();
    std::printf("Load average at the end %s\n", LoadAverage().c_str());
    qvclose(g_optionSocket);
    qvIpStackClear(g_kit);
    benchmark::Shutdown();
    return 0;
}
