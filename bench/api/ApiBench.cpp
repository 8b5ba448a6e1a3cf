// The export frame (checks, tracing switched off, status translation) must
// cost well under a microsecond: an export that does nothing (a reference of
// no plug-in) and qvGetProperty on a session, against a direct call.
//
// The program runs itself again below a temporary simulated root, with the
// loader path on the benchmark's own session plug-in.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "kelvorn.h"

namespace {

tSessionRef g_session = 0;

__attribute__((noinline)) int32_t DirectGetProperty(uint32_t ref, uint32_t id, uint32_t size, void* value) {
    benchmark::DoNotOptimize(ref);
    benchmark::DoNotOptimize(id);
    const uint32_t one = 1;
    if (value && size >= sizeof one) std::memcpy(value, &one, sizeof one);
    return 0;
}

void BM_DirectCall(benchmark::State& state) {
    uint32_t value = 0;
    for (auto _ : state) benchmark::DoNotOptimize(DirectGetProperty(g_session, qvPropSession_Mode, 4, &value));
}
BENCHMARK(BM_DirectCall);

void BM_ExportWithInvalidReference(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qvStart(0x500001, 0));
}
BENCHMARK(BM_ExportWithInvalidReference);

void BM_GetPropertyOnASession(benchmark::State& state) {
    uint32_t value = 0;
    for (auto _ : state) benchmark::DoNotOptimize(qvGetProperty(g_session, qvPropSession_Mode, 4, &value));
}
BENCHMARK(BM_GetPropertyOnASession);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("KEL_API_BENCH_CHILD")) {
        char root[] = "/tmp/kelvorn-api-bench-XXXXXX";
        if (!mkdtemp(root)) return 1;
        setenv("KEL_API_BENCH_CHILD", "1", 1);
        setenv("KELVORN_SYSROOT", root, 1);
        setenv("LD_LIBRARY_PATH", KEL_API_BENCH_MODULES_DIR, 1);
        const std::string command = std::string("'") + argv[0] + "'";
        std::string arguments;
        for (int i = 1; i < argc; ++i) arguments += std::string(" '") + argv[i] + "'";
        const int status = std::system((command + arguments).c_str());
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        return status == 0 ? 0 : 1;
    }
    if (qvCreateSession(":memory:", "", "", "CAN1", qvMode_FrameInStream, &g_session) != 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
