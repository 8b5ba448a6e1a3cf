// 100 MiB one way over TCP: on a direct loopback connection (the baseline)
// and through an outbound proxy, first host to host, then host to the kit
// stack on lwIP's loopback against a direct kit connection, then from the
// kit stack over a TAP to a Linux listener: a kit socket sending directly
// (the baseline) against a host client sending through the proxy. The TAP
// rows need root (a fresh network namespace).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ipstack/ip/tIpStackFusion.h"
#include "ipstack/proxy/CreateProxyServer.h"
#include "ipstack/tcpip/sockets.h"
#include "simulation/fusionkit/tapdriver/KitTapDriver.h"
#include "support/NetNamespace.h"

// A const at namespace scope has internal linkage in C++ by default; the extern "C" gives this one
// an unmangled name that other objects can link against.
extern "C" const char kelsdbg_componentName[] = "kelvrnipstackp";

namespace {

using namespace nKELVRNIPSTACK_23_8;

// Before any thread starts: the TAP rows live in a namespace of their own.
const keltest::NetNamespace& gNamespace = keltest::EnterNetworkNamespace();

// 100 << 20 is 104857600 bytes, exactly 1600 chunks of kChunk. Senders and receivers both count up
// to this total, so the two sides must share the constant.
constexpr size_t kTransfer = 100u << 20;
constexpr size_t kChunk = 65536;

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return in;
}

// Binding to port 0 lets the kernel pick a free port, which getsockname then writes back into the
// same struct. The caller owns the returned socket and must close it.
int HostListener(uint16_t* port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any = Loopback(0);
    ::bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any);
    ::listen(s, 4);
    socklen_t length = sizeof any;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&any), &length);
    *port = ntohs(any.sin_port);
    return s;
}

// Finds a port by opening a listener on an ephemeral one and closing it again, so that a proxy can
// then bind the number itself.
uint16_t FreeHostPort() {
    uint16_t port = 0;
    ::close(HostListener(&port));
    return port;
}

// Retries for about 5 seconds (500 tries, 10 ms apart), so a listener that comes up slightly later
// is still reached. Each try uses a new socket because POSIX leaves a socket's state unspecified
// after a failed connect.
int HostConnect(uint16_t port) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = Loopback(port);
        if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return s;
        ::close(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

void HostSend(int s) {
    std::vector<char> chunk(kChunk, 'x');
    for (size_t sent = 0; sent < kTransfer;) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the whole benchmark process. The min keeps the total at exactly kTransfer
        // even after partial sends.
        const ssize_t n = ::send(s, chunk.data(), std::min(kChunk, kTransfer - sent), MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

// Stops on the byte count rather than on end of stream, because the sending side keeps its socket
// open until the receiver has returned. A result below kTransfer means the stream ended or failed
// early.
size_t HostReceive(int s) {
    std::vector<char> chunk(kChunk);
    size_t received = 0;
    while (received < kTransfer) {
        const ssize_t n = ::recv(s, chunk.data(), chunk.size(), 0);
        if (n <= 0) break;
        received += static_cast<size_t>(n);
    }
    return received;
}

// A host client sending to `port`, where `receive` takes the bytes.
template <class Receive>
void Run(benchmark::State& state, uint16_t port, Receive receive) {
    for (auto _ : state) {
        // The client connects before `receive` gets to accept. This works on a single thread
        // because the kernel completes the handshake into the listen backlog.
        const int client = HostConnect(port);
        // Sending needs its own thread: 100 MiB does not fit in the socket buffers, so a send on
        // this thread would block with nobody reading.
        std::thread sender([client] { HostSend(client); });
        const size_t received = receive();
        // The join comes before the close, since the sender uses the descriptor until it returns.
        sender.join();
        ::close(client);
        if (received != kTransfer) state.SkipWithError("transfer incomplete");
    }
    // Total over all iterations, from which the library derives bytes per second: 10 iterations
    // count as 1048576000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransfer));
}

void HostDirect(benchmark::State& state) {
    uint16_t port = 0;
    const int listener = HostListener(&port);
    Run(state, port, [listener] {
        const int s = ::accept(listener, nullptr, nullptr);
        const size_t received = HostReceive(s);
        ::close(s);
        return received;
    });
    ::close(listener);
}

// Both addresses are loopback and the two ports are in host byte order. A row with another
// destination overwrites that field afterwards.
tIpStackConfig::ProxyServer OutboundEntry(uint16_t listenPort, uint16_t destinationPort) {
    tIpStackConfig::ProxyServer entry;
    entry.direction = tIpStackConfig::Direction::outbound;
    entry.listenAddress = "127.0.0.1";
    entry.listenPort = listenPort;
    entry.forwardingDestinationAddress = "127.0.0.1";
    entry.forwardingDestinationPort = destinationPort;
    entry.reuseAddress = true;
    return entry;
}

void HostThroughProxy(benchmark::State& state) {
    uint16_t port = 0;
    const int listener = HostListener(&port);
    const uint16_t proxyPort = FreeHostPort();
    const tSocketApi host = MakeHostSocketApi();
    // The same host socket API is passed twice, so this row runs without the kit stack. The proxy
    // is a local and stays up for every iteration of Run.
    tProxyServer proxy(OutboundEntry(proxyPort, port), host, host);
    Run(state, proxyPort, [listener] {
        const int s = ::accept(listener, nullptr, nullptr);
        const size_t received = HostReceive(s);
        ::close(s);
        return received;
    });
    ::close(listener);
}

// Starts the kit once, on the first call, and hands out the same stack afterwards. The
// function-local statics initialise in order, so the stack object is created only after
// fnsInitStackDualMode has returned.
std::shared_ptr<tIpStackFusion> Kit() {
    static const bool started = [] {
        fnsInitStackDualMode();
        // Calls t_clock about every 20 ms for the rest of the process. The thread is detached
        // because its loop has no exit and could never be joined.
        std::thread([] {
            for (;;) {
                t_clock();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }).detach();
        return true;
    }();
    (void)started;
    static auto stack = std::make_shared<tIpStackFusion>();
    return stack;
}

// Builds the address in the host's sockaddr_in layout and copies the raw bytes, so port and
// address stay in network order. The copy reads sizeof out bytes from `in`, so qvsockaddr must not
// be larger than sockaddr_in.
qvsockaddr KitAddress(uint16_t port) {
    sockaddr_in in = Loopback(port);
    in.sin_family = 2;
    qvsockaddr out;
    std::memcpy(&out, &in, sizeof out);
    return out;
}

// Kit counterpart of HostListener: port 0 on loopback, then the chosen port is read back. The 16
// passed as address length is the size of a sockaddr_in.
int KitListener(iIpStack& kit, uint16_t* port) {
    kelerr::Status status;
    const int s = kit.socket(2, 1, 6, status);
    qvsockaddr any = KitAddress(0);
    kit.bind(s, &any, 16, status);
    kit.listen(s, 4, status);
    qvsockaddr bound{};
    int length = 16;
    kit.getsockname(s, &bound, &length, status);
    // The port is the first two bytes of sa_data, in network order; memcpy reads them without
    // assuming alignment.
    uint16_t network = 0;
    std::memcpy(&network, bound.sa_data, sizeof network);
    *port = ntohs(network);
    return s;
}

// Sends on a connected socket, hence the null destination. A chunk is at most 65536 bytes, so the
// casts to int cannot overflow.
void KitSend(iIpStack& kit, int s) {
    std::vector<char> chunk(kChunk, 'x');
    kelerr::Status status;
    for (size_t sent = 0; sent < kTransfer;) {
        const int n =
            kit.sendto(s, chunk.data(), static_cast<int>(std::min(kChunk, kTransfer - sent)), 0, nullptr, 0, status);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

// Accepts one connection, drains it and closes it. The listener stays open for the next iteration
// and belongs to the caller.
size_t KitReceive(iIpStack& kit, int listener) {
    kelerr::Status status;
    const int s = kit.accept(listener, nullptr, nullptr, status);
    std::vector<char> chunk(kChunk);
    size_t received = 0;
    while (received < kTransfer) {
        const int n = kit.recvfrom(s, chunk.data(), static_cast<int>(chunk.size()), 0, nullptr, nullptr, status);
        if (n <= 0) break;
        received += static_cast<size_t>(n);
    }
    kit.close(s, status);
    return received;
}

void KitDirect(benchmark::State& state) {
    auto kit = Kit();
    uint16_t port = 0;
    const int listener = KitListener(*kit, &port);
    for (auto _ : state) {
        kelerr::Status status;
        const int client = kit->socket(2, 1, 6, status);
        qvsockaddr to = KitAddress(port);
        kit->connect(client, &to, 16, status);
        // Capturing `kit` by reference is sound because the thread is joined before the iteration
        // ends.
        std::thread sender([&kit, client] { KitSend(*kit, client); });
        const size_t received = KitReceive(*kit, listener);
        sender.join();
        kit->close(client, status);
        if (received != kTransfer) state.SkipWithError("transfer incomplete");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransfer));
    kelerr::Status status;
    kit->close(listener, status);
}

void HostToKitThroughProxy(benchmark::State& state) {
    auto kit = Kit();
    uint16_t port = 0;
    const int listener = KitListener(*kit, &port);
    const uint16_t proxyPort = FreeHostPort();
    auto proxy = CreateProxyServer(kit, OutboundEntry(proxyPort, port));
    Run(state, proxyPort, [&kit, listener] { return KitReceive(*kit, listener); });
    // The proxy goes first, so it is gone before the listener it forwards to is closed.
    proxy.reset();
    kelerr::Status status;
    kit->close(listener, status);
}

// The kit stack on the TAP "kpb0": kit 10.77.0.2/24, Linux 10.77.0.1/24.
constexpr char kLinuxAddress[] = "10.77.0.1";

struct TapSetup {
    std::unique_ptr<fusionkit::KitTapDriver> driver;
    std::string error;
};

// Runs the setup once, on first use, and keeps the result for later rows, so a failure is not
// retried. The driver lives in a static and therefore outlasts the individual benchmarks.
const TapSetup& Tap() {
    static const TapSetup setup = [] {
        TapSetup tap;
        if (!gNamespace.entered) {
            tap.error = "network namespace: " + gNamespace.reason;
            return tap;
        }
        // The stack has to be initialised before a driver and an interface are added to it.
        Kit();
        const uint8_t mac[6] = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x64};
        tap.driver = fusionkit::KitTapDriver::Create("kpb0", "kpb0kit", mac, tap.error);
        if (!tap.driver) return tap;
        std::string output;
        // The child process inherits this process's network namespace, so the address lands on the
        // kpb0 created just above.
        if (keltest::RunProgram({"/usr/sbin/ip", "addr", "add", std::string(kLinuxAddress) + "/24", "dev", "kpb0"},
                                &output) != 0) {
            tap.error = "ip addr add: " + output;
            return tap;
        }
        fns_if_params params{};
        params.ifp_mtu = 1500;
        sockaddr_in own = Loopback(0);
        // The kit call gets the kit's own family constant, while inet_pton below is a host
        // function and takes the host's AF_INET.
        own.sin_family = FNS_AF_INET;
        inet_pton(AF_INET, "10.77.0.2", &own.sin_addr);
        if (fnsIfBringUp("kpb0kit", FNS_IF_NO_AUTOCONF, nullptr, &params) != 0 ||
            fnsIfAddAddress("kpb0kit", reinterpret_cast<sockaddr*>(&own), sizeof own, 24, FNS_IF_ADDR_NO_DAD, 0) != 0)
            tap.error = "the kit interface on kpb0 did not come up";
        return tap;
    }();
    return setup;
}

// False, with the benchmark skipped saying why, without the TAP.
bool TapReady(benchmark::State& state) {
    if (Tap().driver) return true;
    state.SkipWithError(Tap().error.c_str());
    return false;
}

// Binds to the TAP's Linux address instead of loopback, so the kit's traffic has to cross the TAP.
// That address must already be assigned, so call TapReady first.
int LinuxListener(uint16_t* port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = Loopback(0);
    inet_pton(AF_INET, kLinuxAddress, &at.sin_addr);
    ::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(s, 4);
    socklen_t length = sizeof at;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&at), &length);
    *port = ntohs(at.sin_port);
    return s;
}

size_t LinuxReceive(int listener) {
    const int s = ::accept(listener, nullptr, nullptr);
    const size_t received = HostReceive(s);
    ::close(s);
    return received;
}

void KitOverTapDirect(benchmark::State& state) {
    if (!TapReady(state)) return;
    auto kit = Kit();
    uint16_t port = 0;
    const int listener = LinuxListener(&port);
    for (auto _ : state) {
        kelerr::Status status;
        const int client = kit->socket(2, 1, 6, status);
        qvsockaddr to = KitAddress(port);
        // KitAddress filled in loopback; the address sits behind the two port bytes in sa_data, so
        // writing at offset 2 replaces it and keeps the port.
        inet_pton(AF_INET, kLinuxAddress, to.sa_data + 2);
        // The first connect waits for ARP; a refused one is retried.
        for (int attempt = 0; attempt < 50 && kit->connect(client, &to, 16, status) != 0; ++attempt) {
            // Clears the previous error so that the next connect starts with a fresh status. With
            // 50 tries 20 ms apart, the pauses add up to about one second.
            status = kelerr::Status();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::thread sender([&kit, client] { KitSend(*kit, client); });
        const size_t received = LinuxReceive(listener);
        sender.join();
        kit->close(client, status);
        if (received != kTransfer) state.SkipWithError("transfer incomplete");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransfer));
    ::close(listener);
}

void HostToTapThroughProxy(benchmark::State& state) {
    if (!TapReady(state)) return;
    auto kit = Kit();
    uint16_t port = 0;
    const int listener = LinuxListener(&port);
    const uint16_t proxyPort = FreeHostPort();
    tIpStackConfig::ProxyServer entry = OutboundEntry(proxyPort, port);
    entry.forwardingDestinationAddress = kLinuxAddress;
    auto proxy = CreateProxyServer(kit, entry);
    Run(state, proxyPort, [listener] { return LinuxReceive(listener); });
    proxy.reset();
    ::close(listener);
}

// Real time is needed because the work is spread over sender, proxy and stack threads; the CPU
// time of the benchmark thread alone would miss most of it and inflate the throughput.
BENCHMARK(HostDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HostThroughProxy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KitDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HostToKitThroughProxy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KitOverTapDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HostToTapThroughProxy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
