// One small call through a lease of the IPC client pool on kelsim-stackp
// (TestIpcRead of 0 bytes), 1 and 4 threads, against a raw ping-pong of
// the same frame sizes over an abstract Unix socket; and TestIpcWrite
// through the shared-memory block of 4 MiB against one memcpy of 4 MiB.
// Latencies per call: p50 and p99 in microseconds.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <thrift/TOutput.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/ipc/tIpcClientIpStack.h"
#include "ipstack/ipc/tIpcClientPool.h"
#include "support/NetNamespace.h"

namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;
using Clock = std::chrono::steady_clock;

constexpr size_t kBulkSize = 4 * 1024 * 1024;

std::unique_ptr<tIpcClientPool> g_pool;
std::string g_rawEndpoint;
std::string g_requestFrame;  // length prefix included
std::string g_replyFrame;

// The frames of one TestIpcRead(0) call, as the connection sends and gets them.
void MeasureFrames() {
    auto request = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    auto requestProtocol = std::make_shared<apache::thrift::protocol::TBinaryProtocol>(request);
    thrift::IpStackClient client(
        std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(requestProtocol, kIpStackServiceName));
    client.send_TestIpcRead(0);
    auto reply = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    apache::thrift::protocol::TBinaryProtocol replyProtocol(reply);
    replyProtocol.writeMessageBegin("TestIpcRead", apache::thrift::protocol::T_REPLY, 0);
    thrift::IpStack_TestIpcRead_result result;
    result.__isset.success = true;
    result.write(&replyProtocol);
    replyProtocol.writeMessageEnd();
    const auto framed = [](const std::string& body) {
        const uint32_t length = htonl(static_cast<uint32_t>(body.size()));
        return std::string(reinterpret_cast<const char*>(&length), 4) + body;
    };
    g_requestFrame = framed(request->getBufferAsString());
    g_replyFrame = framed(reply->getBufferAsString());
}

sockaddr_un RawAddress(socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = AbstractSocketPath(g_rawEndpoint);
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path));
    length = sizeof address;
    return address;
}

bool ReadExactly(int socket, char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(socket, buffer + done, size - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int socket, const std::string& bytes) {
    return ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// The baseline's server: each connection answers every request frame with
// the reply frame, on a thread of its own.
void StartRawServer() {
    g_rawEndpoint = "kelbench-raw-" + std::to_string(::getpid());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    const sockaddr_un address = RawAddress(length);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(listener, 16) != 0)
        throw std::runtime_error("raw server");
    std::thread([listener] {
        for (;;) {
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0) return;
            std::thread([connection] {
                std::string request(g_requestFrame.size(), '\0');
                while (ReadExactly(connection, request.data(), request.size()) && WriteAll(connection, g_replyFrame)) {
                }
                ::close(connection);
            }).detach();
        }
    }).detach();
}

void ReportLatencies(benchmark::State& state, std::vector<double>& microseconds) {
    if (microseconds.empty()) return;
    std::sort(microseconds.begin(), microseconds.end());
    const auto at = [&](double fraction) {
        return microseconds[std::min(microseconds.size() - 1, static_cast<size_t>(fraction * microseconds.size()))];
    };
    state.counters["p50_us"] = benchmark::Counter(at(0.50), benchmark::Counter::kAvgThreads);
    state.counters["p99_us"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
    state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(microseconds.size()),
                                                       benchmark::Counter::kIsRate);
}

double Since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void BM_SmallCallThroughLease(benchmark::State& state) {
    std::vector<double> latencies;
    char buffer[1];
    for (auto _ : state) {
        const auto start = Clock::now();
        tIpcClientLease lease = g_pool->acquire();
        uint64_t length = 0;
        lease->GetIpStack()->TestIpcRead(0, buffer, 0, &length);
        latencies.push_back(Since(start));
    }
    ReportLatencies(state, latencies);
}
BENCHMARK(BM_SmallCallThroughLease)->Threads(1)->Threads(4)->UseRealTime();

void BM_RawPingPongBaseline(benchmark::State& state) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    const sockaddr_un address = RawAddress(length);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        state.SkipWithError("raw connect failed");
        return;
    }
    std::vector<double> latencies;
    std::string reply(g_replyFrame.size(), '\0');
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!WriteAll(socket, g_requestFrame) || !ReadExactly(socket, reply.data(), reply.size())) {
            state.SkipWithError("raw ping-pong failed");
            break;
        }
        latencies.push_back(Since(start));
    }
    ::close(socket);
    ReportLatencies(state, latencies);
}
BENCHMARK(BM_RawPingPongBaseline)->Threads(1)->Threads(4)->UseRealTime();

void BM_SharedMemoryWrite4MiB(benchmark::State& state) {
    const std::vector<char> data(kBulkSize, 'w');
    tIpcClientLease lease = g_pool->acquire();
    for (auto _ : state) lease->GetIpStack()->TestIpcWrite(1, data.data(), data.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulkSize));
}
BENCHMARK(BM_SharedMemoryWrite4MiB)->UseRealTime();

void BM_Memcpy4MiBBaseline(benchmark::State& state) {
    const std::vector<char> data(kBulkSize, 'w');
    std::vector<char> target(kBulkSize);
    for (auto _ : state) {
        std::memcpy(target.data(), data.data(), kBulkSize);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulkSize));
}
BENCHMARK(BM_Memcpy4MiBBaseline)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    apache::thrift::GlobalOutput.setOutputFunction([](const char*) {});
    const std::string name = "kelbench-" + std::to_string(::getpid());
    const pid_t stack = keltest::StartProgram({KEL_BINARY_DIR "/bin/kelsim-stackp", "--", "-n", name}, "/dev/null");
    int status = 0;
    try {
        MeasureFrames();
        StartRawServer();
        g_pool = std::make_unique<tIpcClientPool>(std::string("kelvrnipstack:") + name, true);
        g_pool->acquire()->GetIpStack()->InitializeIpStack("{}");
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_ipstack_ipc: %s\n", e.what());
        status = 1;
    }
    g_pool.reset();  // the last client leaves: the stack process ends
    keltest::WaitProgram(stack, 5000);  // kills and reaps when it does not end
    benchmark::Shutdown();
    return status;
}
