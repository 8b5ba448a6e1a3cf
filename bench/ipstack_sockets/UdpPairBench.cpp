// One 64-byte UDP datagram sent and received over loopback per iteration:
// plain sendto/recvfrom (the baseline), qvsendto/qvrecvfrom on the host
// stack (target: within 10% of the baseline), and on a product stack served
// by kelsim-stackp (for scale). Runs under a fresh simulated root where the
// stack program is kelsim-stackp.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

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

void PlainUdpPair(benchmark::State& state) {
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = Loopback();
    socklen_t length = sizeof address;
    if (::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        state.SkipWithError("loopback socket");
        return;
    }
    char payload[kPayload] = {};
    char buffer[kPayload];
    for (auto _ : state) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        if (::sendto(sender, payload, kPayload, 0, reinterpret_cast<sockaddr*>(&address), sizeof address) != kPayload ||
            ::recvfrom(receiver, buffer, kPayload, 0, reinterpret_cast<sockaddr*>(&from), &fromLength) != kPayload) {
            state.SkipWithError("plain pair failed");
            break;
        }
    }
    ::close(sender);
    ::close(receiver);
}

void StackUdpPair(benchmark::State& state, qvIpStackRef_t stack) {
    const int64_t sender = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, 0);
    const int64_t receiver = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, 0);
    const sockaddr_in loopback = Loopback();
    qvsockaddr address{};
    std::memcpy(&address, &loopback, sizeof loopback);
    int32_t length = sizeof address;
    if (sender < 0 || receiver < 0 || qvbind(receiver, &address, sizeof loopback) != 0 ||
        qvgetsockname(receiver, &address, &length) != 0) {
        state.SkipWithError("stack socket");
        return;
    }
    char payload[kPayload] = {};
    char buffer[kPayload];
    for (auto _ : state) {
        qvsockaddr from{};
        int32_t fromLength = sizeof from;
        if (qvsendto(sender, payload, kPayload, 0, &address, sizeof loopback) != kPayload ||
            qvrecvfrom(receiver, buffer, kPayload, 0, &from, &fromLength) != kPayload) {
            state.SkipWithError("stack pair failed");
            break;
        }
    }
    qvclose(sender);
    qvclose(receiver);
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
