// One 64-byte UDP datagram sent and received over loopback per iteration:
// plain sendto/recvfrom (the baseline), qvsendto/qvrecvfrom on the host
// stack (target: within 10% of the baseline), and on a product stack served
// by kelsim-stackp (for scale); and plain and host-stack batches in turn,
// whose ratio a loaded machine disturbs least. Runs under a fresh simulated root where the
// stack program is kelsim-stackp.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/SimulatedRoot.h"
#include "kelvrnipstack.h"

namespace {

constexpr char kChildMarker[] = "KELVORN_IPSTACK_SOCKETS_BENCH_CHILD";
constexpr int kPayload = 64;

sockaddr_in Loopback() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Plain sockets: a sender and a receiver bound to loopback.
class PlainPair {
public:
    PlainPair() {
        socklen_t length = sizeof m_address;
        m_ok = m_sender >= 0 && m_receiver >= 0 &&
               ::bind(m_receiver, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address) == 0 &&
               ::getsockname(m_receiver, reinterpret_cast<sockaddr*>(&m_address), &length) == 0;
    }
    ~PlainPair() {
        ::close(m_sender);
        ::close(m_receiver);
    }
    bool Ok() const { return m_ok; }
    bool Run() {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        return ::sendto(m_sender, m_payload, kPayload, 0, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address) ==
                   kPayload &&
               ::recvfrom(m_receiver, m_buffer, kPayload, 0, reinterpret_cast<sockaddr*>(&from), &fromLength) ==
                   kPayload;
    }

private:
    int m_sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    int m_receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in m_address = Loopback();
    char m_payload[kPayload] = {};
    char m_buffer[kPayload];
    bool m_ok = false;
};

// The same through the library on one stack.
class StackPair {
public:
    explicit StackPair(qvIpStackRef_t stack)
        : m_sender(qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, 0)),
          m_receiver(qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, 0)) {
        const sockaddr_in loopback = Loopback();
        std::memcpy(&m_address, &loopback, sizeof loopback);
        int32_t length = sizeof m_address;
        m_ok = m_sender >= 0 && m_receiver >= 0 && qvbind(m_receiver, &m_address, kAddressLength) == 0 &&
               qvgetsockname(m_receiver, &m_address, &length) == 0;
    }
    ~StackPair() {
        qvclose(m_sender);
        qvclose(m_receiver);
    }
    bool Ok() const { return m_ok; }
    bool Run() {
        qvsockaddr from{};
        int32_t fromLength = sizeof from;
        return qvsendto(m_sender, m_payload, kPayload, 0, &m_address, kAddressLength) == kPayload &&
               qvrecvfrom(m_receiver, m_buffer, kPayload, 0, &from, &fromLength) == kPayload;
    }

private:
    static constexpr int32_t kAddressLength = sizeof(sockaddr_in);
    int64_t m_sender;
    int64_t m_receiver;
    qvsockaddr m_address{};
    char m_payload[kPayload] = {};
    char m_buffer[kPayload];
    bool m_ok = false;
};

void PlainUdpPair(benchmark::State& state) {
    PlainPair pair;
    if (!pair.Ok()) {
        state.SkipWithError("loopback socket");
        return;
    }
    for (auto _ : state) {
        if (!pair.Run()) {
            state.SkipWithError("plain pair failed");
            break;
        }
    }
}

void StackUdpPair(benchmark::State& state, qvIpStackRef_t stack) {
    StackPair pair(stack);
    if (!pair.Ok()) {
        state.SkipWithError("stack socket");
        return;
    }
    for (auto _ : state) {
        if (!pair.Run()) {
            state.SkipWithError("stack pair failed");
            break;
        }
    }
}

// Nanoseconds per pair of a batch, -1 when a pair failed.
template <class Pair>
double TimeBatch(Pair& pair) {
    constexpr int kBatch = 32;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i)
        if (!pair.Run()) return -1;
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kBatch;
}

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Batches of plain pairs and of host-stack pairs taken in turn, so that a
// busy machine weighs on both alike; the counters hold the medians per pair
// and their ratio (the target is at most 1.10).
void HostStackOverPlain(benchmark::State& state) {
    PlainPair plain;
    StackPair host(-2);
    if (!plain.Ok() || !host.Ok()) {
        state.SkipWithError("sockets");
        return;
    }
    std::vector<double> plainTimes, hostTimes;
    for (auto _ : state) {
        const double plainTime = TimeBatch(plain);
        const double hostTime = TimeBatch(host);
        if (plainTime < 0 || hostTime < 0) {
            state.SkipWithError("pair failed");
            return;
        }
        plainTimes.push_back(plainTime);
        hostTimes.push_back(hostTime);
    }
    if (plainTimes.empty()) return;
    const double plainMedian = Median(plainTimes), hostMedian = Median(hostTimes);
    state.counters["plain_ns"] = plainMedian;
    state.counters["host_ns"] = hostMedian;
    state.counters["host_over_plain"] = hostMedian / plainMedian;
}

void HostStackUdpPair(benchmark::State& state) { StackUdpPair(state, -2); }

void ProductStackUdpPair(benchmark::State& state) {
    qvIpStackRef_t stack = 0;
    if (const int32_t code = qvIpStackCreate(nullptr, "{}", &stack); code != 0) {
        state.SkipWithError(("the product stack did not start: " + std::to_string(code)).c_str());
        return;
    }
    StackUdpPair(state, stack);
    qvIpStackClear(stack);
}

BENCHMARK(PlainUdpPair);
BENCHMARK(HostStackUdpPair);
BENCHMARK(HostStackOverPlain);
BENCHMARK(ProductStackUdpPair);

// The stack program of the simulated root is kelsim-stackp; made before the
// child starts, which reads its folders when it loads.
bool InstallStackProgram(const std::string& root) {
    const std::string multiarch = root + "/multiarch";
    std::ofstream(root + "/kelrelocations.conf") << "multiarchlibdir=" << multiarch << "\n";
    return ::mkdir(multiarch.c_str(), 0755) == 0 && ::mkdir((multiarch + "/kel-vorn").c_str(), 0755) == 0 &&
           ::mkdir((root + "/tmp").c_str(), 0755) == 0 &&
           ::symlink(KEL_BINARY_DIR "/bin/kelsim-stackp", (multiarch + "/kel-vorn/kelvrnipstackp").c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv(kChildMarker))
        return kelbench::RunInSimulatedRoot(argv, kChildMarker, "kelvorn-ipstack-sockets-bench", InstallStackProgram);
    // Status files of the stack process stay in the root.
    ::setenv("TMPDIR", (std::string(std::getenv("KELVORN_SYSROOT")) + "/tmp").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
