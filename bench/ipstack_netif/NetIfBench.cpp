// Frames per second through the stack process's port interface on ENET1
// wired to a TAP: UDP datagrams sent by Linux into a kit socket, and sent by
// a kit socket to Linux, against the board's raw read (mode 1) and write
// request loops on the same port and TAP in the same run. Frames of 64 and
// 1496 bytes (the argument; both within the interface's MTU of 1500).
// Needs root for the network namespace.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../SimulatedRoot.h"
#include "examples/SimulatedInstallation.h"
#include "foundation/status/kelerrStatus.h"
#include "hwmanager/ae/proxy/iInterfaceProxy_ae.h"
#include "ipstack/ip/DeviceEnumeration.h"
#include "ipstack/ip/IpStackPropertyIds.h"
#include "ipstack/ip/tNetIfFusion.h"
#include "simulation/fusionkit/fusionkit.h"
#include "support/NetNamespace.h"

// Measures frames per second between Linux and one simulated board port along four paths: each
// direction once through the kit's UDP socket and once straight through the board's driver proxy.
// main starts itself again in a simulated root, and the child enters a network namespace and fills
// the shared tEnvironment with the interface, both sockets and both MACs, which the benchmarks
// then read. IntoLoop and OutLoop hold the batch loops: 32 frames go out, the receiving side polls
// until all have come or 500 ms have passed, and the shortfall counts as lost. Ready stands before
// each benchmark and skips it when no interface was made.
extern "C" const char kelsdbg_componentName[] = "kelvrnipstackp";

namespace {

using namespace nKELVRNIPSTACK_23_8;

constexpr const char kChildMarker[] = "KELVORN_NETIF_BENCH_CHILD";
constexpr const char kBoard[] = "bench-ae";
constexpr const char kTap[] = "kbn0";
constexpr const char kHostIp[] = "10.83.0.1";
constexpr const char kKitIp[] = "10.83.0.2";
constexpr uint16_t kKitPort = 9000, kHostPort = 9001;
// Within the kit socket's 64 KiB receive buffer at the largest frames.
constexpr int kBatch = 32;
// 42 bytes in all, so the argument 64 leaves a payload of 22 and 1496 leaves 1454. An argument
// below 42 would wrap the size_t subtraction in the loops.
constexpr size_t kHeaders = 14 + 20 + 8;  // Ethernet, IPv4, UDP

struct tEnvironment {
    // Null until SetUpEnvironment makes it; Ready and main take null to mean that there is no
    // interface to use or stop.
    std::unique_ptr<tNetIfFusion> netIf;
    // Both go into the Ethernet header that BM_OutOfRawBoardWrite builds by hand: the TAP's MAC as
    // destination, the kit's as source.
    tMacBytes kitMac{}, hostMac{};
    int kitSocket = -1;   // kit UDP socket on kKitPort, non-blocking
    int hostSocket = -1;  // Linux UDP socket on kKitPort's peer port kHostPort
    std::string error;
};

tEnvironment& Environment() {
    static tEnvironment environment;
    return environment;
}

// `ip` must be a valid dotted address, as the result of inet_pton is not looked at. Port and
// address are stored in network byte order.
sockaddr_in LinuxAddress(const char* ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// Starts from the Linux layout and replaces the first two bytes, where Linux keeps sin_family,
// with the kit's own family constant. Port and address stay as LinuxAddress wrote them. Passing a
// plain LinuxAddress to an fns call would hand it Linux's constant instead.
sockaddr_in KitAddress(const char* ip, uint16_t port) {
    sockaddr_in a = LinuxAddress(ip, port);
    uint16_t family = FNS_AF_INET;
    std::memcpy(&a, &family, sizeof family);
    return a;
}

// Keeps the program's output for the error text and drops it on success. `argv` needs at least two
// elements, because the message names argv[0] and argv[1].
bool RunQuiet(const std::vector<std::string>& argv) {
    std::string output;
    const int status = keltest::RunProgram(argv, &output);
    if (status != 0) Environment().error = argv[0] + " " + argv[1] + ": " + output;
    return status == 0;
}

std::string IpTool() { return ::access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "/sbin/ip"; }

bool SetUpEnvironment() {
    tEnvironment& e = Environment();
    const std::string kelsim = std::string(KEL_BINARY_DIR) + "/bin/kelsim";
    // The first failing command ends the chain, so its error text is the one kept. The connect
    // names the TAP and comes first because the address command needs that device to exist;
    // "replace" also succeeds when the address is already set.
    if (!RunQuiet({kelsim, "connect", kBoard, "0", std::string("tap:") + kTap}) ||
        !RunQuiet({kelsim, "set", kBoard, "speed", "10000"}) ||
        !RunQuiet({IpTool(), "addr", "replace", std::string(kHostIp) + "/24", "dev", kTap}))
        return false;
    if (fnsInitStackDualMode() != 0) return e.error = "kit start", false;
    // Calls t_clock every 20 ms for as long as the process lives. The loop has no exit, so the
    // thread is detached and never joined.
    std::thread([] {
        for (;;) {
            t_clock();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }).detach();
    tNetIfSettings settings;
    settings.busInterfaceName = "ENET1";
    settings.rxStreamBufferSize = settings.txStreamBufferSize = 4 << 20;
    tIpStackConfig::Vlan vlan;
    vlan.name = "kb0";
    vlan.ipv4Mode = tIpStackConfig::Ipv4Mode::static_;
    vlan.ipv4StaticAddresses.push_back({kKitIp, "255.255.255.0"});
    try {
        e.netIf = std::make_unique<tNetIfFusion>(settings, vlan);
        e.netIf->BringUp();
        e.netIf->Start();
        // Polls until the address property is 12 long, at most 250 times 20 ms, about 5 s. Running
        // out of tries is no error at this point; the code goes on to the sockets.
        for (int i = 0; i < 250 && e.netIf->GetProperty(kNetIfPropIpv4Addresses).size() != 12; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } catch (const kelerr::Exception& x) {
        return e.error = x.GetStatus().GetJson(), false;
    } catch (const std::exception& x) {
        return e.error = x.what(), false;
    }
    e.kitMac = e.netIf->Mac();
    int error = 0;
    e.kitSocket = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &error);
    sockaddr_in kit = KitAddress("0.0.0.0", kKitPort);
    int on = 1;
    // Non-blocking mode is needed by the polling loops: a blocking receive would sit past the 500
    // ms deadline as soon as one datagram of a batch was lost.
    if (e.kitSocket < 0 || fnsBind(e.kitSocket, reinterpret_cast<sockaddr*>(&kit), sizeof kit, &error) != 0 ||
        fnsSetSockOpt(e.kitSocket, FNS_SOL_SOCKET, FNS_SO_NONBLOCK, &on, sizeof on, &error) != 0)
        return e.error = "kit socket", false;
    e.hostSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in host = LinuxAddress(kHostIp, kHostPort);
    int size = 8 << 20;
    // The forced variant may exceed the system's limit for receive buffers but needs network admin
    // rights. 8 MiB leaves room for whole batches that arrive before OutLoop starts to read.
    setsockopt(e.hostSocket, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    if (::bind(e.hostSocket, reinterpret_cast<sockaddr*>(&host), sizeof host) != 0)
        return e.error = "host socket", false;
    // One exchange each way, so both sides know each other's MAC.
    const sockaddr_in to = LinuxAddress(kKitIp, kKitPort);
    char byte = 0;
    // Sends again every 20 ms, for about 2 s at most, because the first datagrams can be lost
    // while addresses are still being resolved. One byte received by the kit socket ends the loop.
    for (int i = 0; i < 100; ++i) {
        ::sendto(e.hostSocket, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (fnsRecvFromTo(e.kitSocket, &byte, 1, 0, nullptr, nullptr, nullptr, nullptr, &error) == 1) break;
    }
    sockaddr_in back = KitAddress(kHostIp, kHostPort);
    fnsSendTo(e.kitSocket, "x", 1, 0, reinterpret_cast<sockaddr*>(&back), sizeof back, &error);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Empties the Linux socket so that no setup datagram is counted in the first batch. The socket
    // is non-blocking, so recv returns -1 once nothing is left and the loop ends.
    while (::recv(e.hostSocket, &byte, 1, 0) > 0) {
    }
    const std::string link = [&] {
        std::string output;
        keltest::RunProgram({IpTool(), "-o", "link", "show", kTap}, &output);
        return output;
    }();
    const size_t at = link.find("link/ether ");
    if (at == std::string::npos) return e.error = "TAP MAC", false;
    // "link/ether " is 11 characters long and each octet takes 3 with its colon, so octet 2 is
    // read from at + 17, two hex digits.
    for (size_t i = 0; i < 6; ++i) e.hostMac[i] = uint8_t(std::stoul(link.substr(at + 11 + i * 3, 2), nullptr, 16));
    return true;
}

// Reports the stored error through the benchmark state, so a run without a network namespace still
// lists each benchmark with its reason. A caller must return at once on false.
bool Ready(benchmark::State& state) {
    if (Environment().netIf) return true;
    state.SkipWithError(("no environment: " + Environment().error).c_str());
    return false;
}

// A UDP frame from `from` to `to` (the checksum left 0).
std::vector<uint8_t> UdpFrame(const tMacBytes& to, const tMacBytes& from, const char* source, const char* target,
                              uint16_t port, size_t payload) {
    // Zero filled, so the header fields not set below stay 0. The UDP checksum is one of them,
    // which in IPv4 means that none was computed, and the receiver then accepts the datagram
    // without checking it.
    std::vector<uint8_t> frame(kHeaders + payload, 0);
    std::memcpy(frame.data(), to.data(), 6);
    std::memcpy(frame.data() + 6, from.data(), 6);
    frame[12] = 0x08;
    uint8_t* ip = frame.data() + 14;
    ip[0] = 0x45;
    // Counts from the IP header on, without the 14 Ethernet bytes: a payload of 22 gives 50, one
    // of 1454 gives 1482, within the MTU.
    const uint16_t total = htons(uint16_t(20 + 8 + payload));
    std::memcpy(ip + 2, &total, 2);
    ip[8] = 64;
    ip[9] = 17;
    inet_pton(AF_INET, source, ip + 12);
    inet_pton(AF_INET, target, ip + 16);
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum += uint32_t(ip[i] << 8 | ip[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    const uint16_t check = htons(uint16_t(~sum));
    std::memcpy(ip + 10, &check, 2);
    uint8_t* udp = ip + 20;
    // The source port is kHostPort whatever `port` says; `port` is the destination only.
    const uint16_t ports[2] = {htons(kHostPort), htons(port)};
    std::memcpy(udp, ports, 4);
    const uint16_t length = htons(uint16_t(8 + payload));
    std::memcpy(udp + 4, &length, 2);
    return frame;
}

// Linux sends a batch; `receive` takes what arrives and answers the count.
template <class Receive>
void IntoLoop(benchmark::State& state, Receive receive) {
    // `receive` is told how many frames were sent and must return within a bounded time even if
    // some never come. With 30 of 32 received, frames grows by 30 and lost by 2.
    tEnvironment& e = Environment();
    const size_t payload = size_t(state.range(0)) - kHeaders;
    const std::vector<char> data(payload, 'k');
    const sockaddr_in to = LinuxAddress(kKitIp, kKitPort);
    int64_t frames = 0, lost = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            ::sendto(e.hostSocket, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        const int got = receive(kBatch);
        frames += got;
        lost += kBatch - got;
    }
    // kIsRate divides by the measured time, which is wall time here because the benchmarks are
    // registered with UseRealTime. CPU time of this thread would leave out the work done on other
    // threads.
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["lost"] = double(lost);
}

void BM_IntoKit(benchmark::State& state) {
    if (!Ready(state)) return;
    tEnvironment& e = Environment();
    std::vector<char> buffer(2048);
    IntoLoop(state, [&](int wanted) {
        int got = 0, error = 0;
        // The deadline bounds a batch that lost a frame. Such a batch takes the full 500 ms, so
        // even a few losses pull frames/s down sharply.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (got < wanted && std::chrono::steady_clock::now() < deadline) {
            if (fnsRecvFromTo(e.kitSocket, buffer.data(), int(buffer.size()), 0, nullptr, nullptr, nullptr, nullptr,
                              &error) > 0)
                ++got;
            else
                std::this_thread::yield();
        }
        return got;
    });
}

// The board's raw loop: a receive object of its own on the same port (the
// port interface's object keeps receiving its copies meanwhile).
void BM_IntoRawBoardRead(benchmark::State& state) {
    if (!Ready(state)) return;
    const tPortId id = FindInterfaceByName("ENET1");
    const auto proxy = OpenDeviceBySerialNumber(id.serialNum);
    kelvrnhm_ae_1_0::tDriverStatus s;
    int32_t rx = -1;
    // The object is given this memory by address, so the vector has to outlive it; StopObject and
    // DestroyObject run before the function returns.
    std::vector<uint8_t> ring(4 << 20);
    // The third argument is 0 for this receive object and 1 for the transmit object in
    // BM_OutOfRawBoardWrite. Create, commit and start come in this order, and the later calls name
    // the object by rx.
    proxy->CreateObject(id.portIndex, 0, 0, 2, rx, s);
    proxy->CommitObject(id.portIndex, rx, reinterpret_cast<uintptr_t>(ring.data()), ring.size(), s);
    proxy->StartObject(id.portIndex, rx, s);
    std::vector<std::vector<uint8_t>> buffers(kBatch, std::vector<uint8_t>(1518));
    std::vector<tRxDescriptor> batch(kBatch);
    IntoLoop(state, [&](int wanted) {
        int got = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (got < wanted && std::chrono::steady_clock::now() < deadline) {
            // Descriptors are rebuilt before each read, so each one offers its whole buffer
            // whatever an earlier read left in it.
            for (int i = 0; i < kBatch; ++i) {
                batch[i] = tRxDescriptor{};
                batch[i].buffer = reinterpret_cast<uintptr_t>(buffers[i].data());
                batch[i].length = int32_t(buffers[i].size());
            }
            // n goes in as the number still wanted and is used afterwards as the number delivered:
            // after 30 of 32 frames the next read asks for 2. It is added only when the call
            // reports code 0.
            uint64_t n = uint64_t(wanted - got);
            kelvrnhm_ae_1_0::tDriverStatus r;
            proxy->ReadDescriptors(id.portIndex, rx, reinterpret_cast<uintptr_t>(batch.data()), n, 20, 1, r);
            if (r.code == 0) got += int(n);
        }
        return got;
    });
    proxy->StopObject(id.portIndex, rx, s);
    proxy->DestroyObject(id.portIndex, rx, s);
}

// Kit or raw writer sends a batch; Linux counts what arrives.
template <class Send>
void OutLoop(benchmark::State& state, Send send) {
    tEnvironment& e = Environment();
    std::vector<char> buffer(2048);
    int64_t frames = 0, lost = 0;
    for (auto _ : state) {
        // Nothing is asked of the sender about success. Frames that it could not send show up as
        // lost, because only what reaches the Linux socket is counted.
        send(kBatch);
        int got = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (got < kBatch && std::chrono::steady_clock::now() < deadline) {
            if (::recv(e.hostSocket, buffer.data(), buffer.size(), 0) > 0) ++got;
            else std::this_thread::yield();
        }
        frames += got;
        lost += kBatch - got;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["lost"] = double(lost);
}

void BM_OutOfKit(benchmark::State& state) {
    if (!Ready(state)) return;
    tEnvironment& e = Environment();
    const std::vector<char> data(size_t(state.range(0)) - kHeaders, 'k');
    // Not const, since fnsSendTo is handed a non-const pointer to it.
    sockaddr_in to = KitAddress(kHostIp, kHostPort);
    OutLoop(state, [&](int count) {
        int error = 0;
        for (int i = 0; i < count; ++i)
            fnsSendTo(e.kitSocket, data.data(), int(data.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to,
                      &error);
    });
}

void BM_OutOfRawBoardWrite(benchmark::State& state) {
    if (!Ready(state)) return;
    tEnvironment& e = Environment();
    const tPortId id = FindInterfaceByName("ENET1");
    const auto proxy = OpenDeviceBySerialNumber(id.serialNum);
    kelvrnhm_ae_1_0::tDriverStatus s;
    int32_t tx = -1;
    std::vector<uint8_t> ring(4 << 20);
    proxy->CreateObject(id.portIndex, 0, 1, 2, tx, s);
    proxy->CommitObject(id.portIndex, tx, reinterpret_cast<uintptr_t>(ring.data()), ring.size(), s);
    proxy->StartObject(id.portIndex, tx, s);
    const std::vector<uint8_t> frame =
        UdpFrame(e.hostMac, e.kitMac, kKitIp, kHostIp, kHostPort, size_t(state.range(0)) - kHeaders);
    // All 32 descriptors point at the same frame, which is only read, so one copy serves every
    // batch. `frame` must stay alive until the object is destroyed.
    std::vector<tTxDescriptor> batch(kBatch);
    for (tTxDescriptor& d : batch) {
        d.data = reinterpret_cast<uintptr_t>(frame.data());
        d.length = int32_t(frame.size());
    }
    OutLoop(state, [&](int count) {
        uint64_t n = uint64_t(count);
        kelvrnhm_ae_1_0::tDriverStatus w;
        proxy->WriteDescriptors(id.portIndex, tx, reinterpret_cast<uintptr_t>(batch.data()), n, 0, 1, w);
    });
    proxy->StopObject(id.portIndex, tx, s);
    proxy->DestroyObject(id.portIndex, tx, s);
}

// The raw board loop and the kit loop of one direction are registered next to each other, so the
// two figures to compare are taken close together in the run.
BENCHMARK(BM_IntoRawBoardRead)->Arg(64)->Arg(1496)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntoKit)->Arg(64)->Arg(1496)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutOfRawBoardWrite)->Arg(64)->Arg(1496)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutOfKit)->Arg(64)->Arg(1496)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The first start has no marker in its environment and only launches the child. The child has
    // to find the marker set, or it would launch itself again.
    if (!std::getenv(kChildMarker)) return kelbench::RunInSimulatedRoot(argv, kChildMarker, "kelvorn-netif-bench");
    // Before any thread: unshare moves only the calling thread.
    const keltest::NetNamespace& netns = keltest::EnterNetworkNamespace();
    std::string error;
    if (!netns.entered) {
        // Not an exit: the benchmarks still run and each skips with this text through Ready.
        Environment().error = "network namespace: " + netns.reason;
    } else if (!kelexample::LayOutInstallation(error) ||
               !kelexample::AddTwoPortEthernetBoard(kBoard, "bench-ae-bus", error)) {
        std::fprintf(stderr, "simulated system: %s\n", error.c_str());
        return 1;
    } else if (!SetUpEnvironment()) {
        std::fprintf(stderr, "environment: %s\n", Environment().error.c_str());
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stops the interface only after the last benchmark, and only if it was made.
    if (Environment().netIf) Environment().netIf->Stop();
    return 0;
}
