// The program runs itself again under a temporary simulated root with one
// simulated CAN board, and serves it through kelsim-rpcd on this process's
// server address. Goal: a remote 4-byte qvcGetProperty within 2x of a raw
// TCP ping-pong of the same request and reply sizes plus the same local
// qvGetProperty ("goal_ratio" of RemoteAgainstBaseline, at most 2).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/SimulatedRoot.h"
#include "examples/SimulatedInstallation.h"
#include "kelvorn.h"
#include "kelvornc.h"
#include "support/RpcdProcess.h"

namespace {

// Times a property read through a remote connection against the two costs it is made of, a TCP
// round trip and the local read. The child lays out a board, starts the server, connects and looks
// up the first device on both sides before the benchmarks run. These handles live in one shared
// setup object that the benchmarks only read. Separate benchmarks show each cost alone, and an
// interleaved one computes the ratio. Afterwards systems, connection and server are released in
// that order.
constexpr const char kChildMarker[] = "KEL_REMOTE_CLIENT_BENCH_CHILD";
// Sizes of a 4-byte GetProperty: 52-byte header and a 24-byte body out;
// 52-byte header and a 12-byte body back.
constexpr size_t kRequestSize = 52 + 24;
constexpr size_t kReplySize = 52 + 12;

// Filled by main before any benchmark runs. The system handles are kept only to be closed at the
// end; a device of 0 means that none was found.
struct tSetup {
    std::unique_ptr<keltest::RpcdProcess> server;
    uint32_t remote = 0;
    uint32_t localSystem = 0;
    uint32_t remoteSystem = 0;
    uint32_t localDevice = 0;
    uint32_t remoteDevice = 0;
};

// Constructed on the first call, which comes from main. The server is reset there explicitly and
// does not wait for static destruction.
tSetup& Setup() {
    static tSetup setup;
    return setup;
}

// Opens the system of a session (closed by the caller) and answers its first device.
uint32_t FirstDevice(uint32_t handle, uint32_t& system) {
    // Starts at zero, so a system without devices answers 0, the same value as a failed call.
    // There is room for 16 references, of which only the first is used.
    uint32_t devices[16] = {};
    if (qvcSystemOpen(handle, &system) != 0 ||
        qvcGetProperty(handle, system, qvPropSys_DevRefs, sizeof devices, devices) != 0)
        return 0;
    return devices[0];
}

// TCP is a byte stream, so a 76-byte request may arrive as 50 and then 26 bytes. A closed
// connection (0) and an error (negative) both end the read with false.
bool ReadExact(int fd, uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got <= 0) return false;
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// A raw echo peer on the loopback: reads a request, answers a reply.
class tPingPong {
public:
    explicit tPingPong(const std::string& address) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so the system picks a free one.
        sockaddr_in where{};
        where.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
        ::bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where);
        ::listen(listener, 1);
        // Reads the chosen port back into `where`, which the connect below needs.
        socklen_t length = sizeof where;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length);
        m_client = ::socket(AF_INET, SOCK_STREAM, 0);
        // Without TCP_NODELAY small messages may be held back to be merged, which would distort
        // the round trip. Both ends set it.
        const int on = 1;
        ::setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::connect(m_client, reinterpret_cast<sockaddr*>(&where), sizeof where);
        // Connecting first and accepting later works on one thread, because the kernel completes
        // the handshake in the listen queue. One connection is enough, so the listener is closed
        // next.
        const int served = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        ::setsockopt(served, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // The thread takes the descriptor by value, since the local variable ends with the
        // constructor, and closes it itself. It answers until the client side shuts down or a send
        // fails.
        m_peer = std::thread([served] {
            std::vector<uint8_t> request(kRequestSize), reply(kReplySize, 1);
            while (ReadExact(served, request.data(), request.size()))
                if (::send(served, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size()))
                    break;
            ::close(served);
        });
    }
    // The shutdown has to come before the join: it makes the peer's pending recv return 0, which
    // ends its loop. Otherwise the join would wait forever.
    ~tPingPong() {
        ::shutdown(m_client, SHUT_RDWR);
        m_peer.join();
        ::close(m_client);
    }
    bool Exchange() {
        // Both buffers are allocated on every exchange, so that small cost is part of the measured
        // round trip.
        std::vector<uint8_t> request(kRequestSize, 2), reply(kReplySize);
        return ::send(m_client, request.data(), request.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(request.size()) &&
               ReadExact(m_client, reply.data(), reply.size());
    }

private:
    int m_client = -1;
    std::thread m_peer;
};

void RemoteGetProperty(benchmark::State& state) {
    uint32_t serial = 0;
    for (auto _ : state) {
        if (qvcGetProperty(Setup().remote, Setup().remoteDevice, qvPropDev_SerNum, 4, &serial) != 0) {
            state.SkipWithError("remote qvcGetProperty failed");
            break;
        }
        benchmark::DoNotOptimize(serial);
    }
}
BENCHMARK(RemoteGetProperty);

void RawTcpPingPong(benchmark::State& state) {
    // Listens on the server's address but on a port of its own, so the bytes take the same network
    // path without involving the server. Setting up the link is not timed.
    tPingPong link(Setup().server->address());
    for (auto _ : state)
        if (!link.Exchange()) {
            state.SkipWithError("ping-pong failed");
            break;
        }
}
BENCHMARK(RawTcpPingPong);

void LocalGetProperty(benchmark::State& state) {
    uint32_t serial = 0;
    for (auto _ : state) {
        // Takes the plain API instead of the client one, with the device reference that was found
        // through qvcLocalHandle.
        if (qvGetProperty(Setup().localDevice, qvPropDev_SerNum, 4, &serial) != 0) {
            state.SkipWithError("qvGetProperty failed");
            break;
        }
        benchmark::DoNotOptimize(serial);
    }
}
BENCHMARK(LocalGetProperty);

// The three interleaved, so that the ratio compares like with like.
void RemoteAgainstBaseline(benchmark::State& state) {
    using tClock = std::chrono::steady_clock;
    tPingPong link(Setup().server->address());
    tClock::duration remote{}, raw{}, local{};
    uint32_t serial = 0;
    for (auto _ : state) {
        // Four time stamps bound three adjacent intervals, each end being the next start. All
        // three calls run equally often, so their sums can be compared without dividing by the
        // iterations.
        const auto t0 = tClock::now();
        qvcGetProperty(Setup().remote, Setup().remoteDevice, qvPropDev_SerNum, 4, &serial);
        const auto t1 = tClock::now();
        link.Exchange();
        const auto t2 = tClock::now();
        qvGetProperty(Setup().localDevice, qvPropDev_SerNum, 4, &serial);
        const auto t3 = tClock::now();
        remote += t1 - t0;
        raw += t2 - t1;
        local += t3 - t2;
    }
    const double baseline = std::chrono::duration<double>(raw + local).count();
    // With 30 us remote, 18 us raw and 2 us local per iteration the ratio is 30 / 20 = 1.5. An
    // empty baseline gives 0.
    state.counters["goal_ratio"] = baseline > 0 ? std::chrono::duration<double>(remote).count() / baseline : 0;
}
BENCHMARK(RemoteAgainstBaseline);

void Connect(benchmark::State& state) {
    const std::string address = Setup().server->address();
    for (auto _ : state) {
        uint32_t handle = 0;
        if (qvcConnect(address.c_str(), &handle) != 0) {
            state.SkipWithError("qvcConnect failed");
            break;
        }
        // Every handle is disconnected so that connections do not pile up over the iterations, but
        // outside the timing, as only connecting is measured.
        state.PauseTiming();
        qvcDisconnect(handle);
        state.ResumeTiming();
    }
}
BENCHMARK(Connect);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv(kChildMarker) == nullptr) return kelbench::RunInSimulatedRoot(argv, kChildMarker, "kel-remote-bench");
    std::string error;
    if (!kelexample::LayOutInstallation(error) || !kelexample::AddTwoPortBoard("can", "bench-can", "bench-bus", error)) {
        std::fprintf(stderr, "cannot lay out the simulated system: %s\n", error.c_str());
        return 1;
    }
    tSetup& setup = Setup();
    // Started after the board was laid out, and before the connect that needs its address.
    setup.server = std::make_unique<keltest::RpcdProcess>();
    if (qvcConnect(setup.server->address().c_str(), &setup.remote) != 0) {
        std::fprintf(stderr, "cannot connect to kelsim-rpcd\n");
        return 1;
    }
    // The same lookup on both sides; only the handle decides between the local system and the one
    // behind the server.
    setup.localDevice = FirstDevice(qvcLocalHandle, setup.localSystem);
    setup.remoteDevice = FirstDevice(setup.remote, setup.remoteSystem);
    if (setup.localDevice == 0 || setup.remoteDevice == 0) {
        std::fprintf(stderr, "no simulated device found\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The remote system is closed through its connection, so this comes before the disconnect, and
    // the server goes last.
    qvcSystemClose(setup.remote, setup.remoteSystem);
    qvcSystemClose(qvcLocalHandle, setup.localSystem);
    qvcDisconnect(setup.remote);
    setup.server.reset();
    return 0;
}
