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

#include "bench/ipstack_ipc/MemcpyBaseline.h"
#include "bench/ipstack_ipc/RawPingPong.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/ipc/tIpcClientIpStack.h"
#include "ipstack/ipc/tIpcClientPool.h"
#include "support/NetNamespace.h"

namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;
using kelbench::Clock;
using kelbench::ReportLatencies;
using kelbench::Since;

constexpr size_t kBulkSize = 4 * 1024 * 1024;

std::unique_ptr<tIpcClientPool> g_pool;
std::unique_ptr<kelbench::tRawPingPong> g_raw;

// The baseline with the frames of one TestIpcRead(0) call, as the connection
// sends and gets them.
void StartRawServer() {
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
    g_raw = std::make_unique<kelbench::tRawPingPong>("kelbench-raw-" + std::to_string(::getpid()),
                                                     kelbench::Framed(request->getBufferAsString()),
                                                     kelbench::Framed(reply->getBufferAsString()));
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

void BM_RawPingPongBaseline(benchmark::State& state) { g_raw->Run(state); }
BENCHMARK(BM_RawPingPongBaseline)->Threads(1)->Threads(4)->UseRealTime();

void BM_SharedMemoryWrite4MiB(benchmark::State& state) {
    const std::vector<char> data(kBulkSize, 'w');
    tIpcClientLease lease = g_pool->acquire();
    for (auto _ : state) lease->GetIpStack()->TestIpcWrite(1, data.data(), data.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulkSize));
}
BENCHMARK(BM_SharedMemoryWrite4MiB)->UseRealTime();

void BM_Memcpy4MiBBaseline(benchmark::State& state) { kelbench::RunMemcpyBaseline(state, kBulkSize); }
BENCHMARK(BM_Memcpy4MiBBaseline)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    apache::thrift::GlobalOutput.setOutputFunction([](const char*) {});
    const std::string name = "kelbench-" + std::to_string(::getpid());
    const pid_t stack = keltest::StartProgram({KEL_BINARY_DIR "/bin/kelsim-stackp", "--", "-n", name}, "/dev/null");
    int status = 0;
    try {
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
