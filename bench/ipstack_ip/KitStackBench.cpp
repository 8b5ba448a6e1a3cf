// The kit stack's translation layer: a 64-byte UDP sendto/recvfrom pair and
// a getsockopt over lwIP's loopback, through tIpStackFusion and, as the
// baseline in the same run, through nFusion directly.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <cstring>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/ip/tIpStackFusion.h"
#include "ipstack/tcpip/sockets.h"

// Times a UDP send and receive pair and a socket option query, each once through nFusion directly
// and once through tIpStackFusion. MakeEndpoint starts the stack on first use and returns a bound
// loopback socket. The wrapped variants also create and close their sockets with nFusion and pass
// the same descriptors to tIpStackFusion, so the loops differ in the call path and in the Status
// built per iteration.
extern "C" const char kelsdbg_componentName[] = "kelvrnipstackp";

namespace {

using nKELVRNIPSTACK_23_8::tIpStackFusion;

// A bound UDP socket on loopback and the kit address it is bound to.
struct Endpoint {
    int fd = -1;
    sockaddr_in kitAddress{};
};

Endpoint MakeEndpoint() {
    // A function-local static is initialised once, so later endpoints reuse the running stack.
    static const int started = fnsInitStackDualMode();
    (void)started;
    Endpoint e;
    e.fd = nFusion::socket(FNS_AF_INET, FNS_SOCK_DGRAM, FNS_IPPROTO_UDP);
    sockaddr_in any{};
    const uint16_t family = FNS_AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &any.sin_addr);
    // Puts the kit's own family value into the first two bytes; the host's AF_INET is used only
    // for inet_pton. The port stays 0, so the stack picks a free one.
    std::memcpy(&any, &family, sizeof family);
    nFusion::bind(e.fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
    int length = sizeof e.kitAddress;
    // Reads back the port chosen by bind, which the sender needs as its destination.
    nFusion::getsockname(e.fd, reinterpret_cast<sockaddr*>(&e.kitAddress), &length);
    return e;
}

void UdpPairKit(benchmark::State& state) {
    Endpoint a = MakeEndpoint(), b = MakeEndpoint();
    char data[64] = {}, buffer[64];
    for (auto _ : state) {
        nFusion::sendto(a.fd, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&b.kitAddress), sizeof b.kitAddress);
        benchmark::DoNotOptimize(nFusion::recvfrom(b.fd, buffer, sizeof buffer, 0, nullptr, nullptr));
    }
    // The library may run this function several times with growing iteration counts, so each run
    // closes its own sockets.
    nFusion::close(a.fd);
    nFusion::close(b.fd);
}

void UdpPairStack(benchmark::State& state) {
    tIpStackFusion stack;
    Endpoint a = MakeEndpoint(), b = MakeEndpoint();
    qvsockaddr to;
    std::memcpy(&to, &b.kitAddress, sizeof to);
    // The copy brought the kit's family value along; only that field is replaced for the wrapper.
    to.sa_family = 2;
    char data[64] = {}, buffer[64];
    for (auto _ : state) {
        kelerr::Status status;
        stack.sendto(a.fd, data, sizeof data, 0, &to, sizeof to, status);
        benchmark::DoNotOptimize(stack.recvfrom(b.fd, buffer, sizeof buffer, 0, nullptr, nullptr, status));
    }
    nFusion::close(a.fd);
    nFusion::close(b.fd);
}

void GetSockOptKit(benchmark::State& state) {
    Endpoint a = MakeEndpoint();
    for (auto _ : state) {
        int32_t value = 0;
        int length = sizeof value;
        benchmark::DoNotOptimize(nFusion::getsockopt(a.fd, FNS_SOL_SOCKET, FNS_SO_RCVBUF, &value, &length));
    }
    nFusion::close(a.fd);
}

void GetSockOptStack(benchmark::State& state) {
    tIpStackFusion stack;
    Endpoint a = MakeEndpoint();
    for (auto _ : state) {
        kelerr::Status status;
        int32_t value = 0;
        // Passed by pointer, so it is set again before every call.
        int length = sizeof value;
        benchmark::DoNotOptimize(stack.getsockopt(a.fd, 13, 258, &value, &length, status));
    }
    nFusion::close(a.fd);
}

BENCHMARK(UdpPairKit);
BENCHMARK(UdpPairStack);
BENCHMARK(GetSockOptKit);
BENCHMARK(GetSockOptStack);

}  // namespace

BENCHMARK_MAIN();
