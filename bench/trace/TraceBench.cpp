// A traced call with tracing switched off against the same call without
// tracing; and the memory back end's Begin/End, which do no I/O.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/traceclient/EnsTrace.h"
#include "trace/backend/cEnsTraceMemory.h"

namespace {

__attribute__((noinline)) uint32_t Work(uint32_t ref, int32_t protocol) {
    uint32_t value = ref;
    benchmark::DoNotOptimize(value);
    return value ^ uint32_t(protocol);
}

__attribute__((noinline)) uint32_t TracedWork(uint32_t ref, int32_t protocol) {
    tEnsTraceClientRecord trace;
    EnsTraceBegin(trace, 3, 7, __LINE__, "TracedWork");
    cEnsTraceEndGuard end(trace);
    EnsTraceAddParamUnsigned(trace, ref, "a_SessionRef %x ");
    EnsTraceAddParamSigned(trace, protocol, "a_Protocol %d ");
    const uint32_t result = Work(ref, protocol);
    EnsTraceSetStatus(trace, result);
    return result;
}

void BM_BareCall(benchmark::State& state) {
    uint32_t ref = 1;
    for (auto _ : state) benchmark::DoNotOptimize(Work(ref++, 2));
}
BENCHMARK(BM_BareCall);

void BM_TracedCallTracingOff(benchmark::State& state) {
    if (vornTrace_EnsTraceInit(3) != 0) {
        state.SkipWithError("tracing is switched on for component 3");
        return;
    }
    uint32_t ref = 1;
    for (auto _ : state) benchmark::DoNotOptimize(TracedWork(ref++, 2));
}
BENCHMARK(BM_TracedCallTracingOff);

void BM_MemoryBackendBeginEnd(benchmark::State& state) {
    nKELAPAL000::tStatus status;
    // The final flush writes the ring into the simulated root.
    nVORNTRACE000::cEnsTraceMemory memory(100, status, std::getenv("KELVORN_SYSROOT"));
    tEnsTraceRecord record{};
    for (auto _ : state) {
        memory.Begin(&record);
        record.finished = 1;
        memory.End(&record);
    }
    memory.Flush();
}
BENCHMARK(BM_MemoryBackendBeginEnd);

}  // namespace

// The trace library fixes its folders when the process starts: run under a
// fresh simulated root, so the settings file it creates lands there.
int main(int argc, char** argv) {
    const char* marker = "KELVORN_TRACE_BENCH_ROOT";
    if (!std::getenv(marker)) {
        std::string root = std::filesystem::temp_directory_path() / "kelvorn-trace-bench-XXXXXX";
        if (!mkdtemp(root.data())) return 1;
        std::filesystem::create_directories(root + "/var/lib/kel-vorn/log");
        setenv("KELVORN_SYSROOT", root.c_str(), 1);
        setenv(marker, root.c_str(), 1);
        execv("/proc/self/exe", argv);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(std::getenv(marker), ec);
    return 0;
}
