// Initialize to the first item list for six simulated boards: from the
// device cache file against enumeration through the public API, in one run;
// and the CPU time of one idle second with a notification callback
// registered against one without.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>

#include "bench/SimulatedRoot.h"
#include "examples/SimulatedInstallation.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "simulation/sysconfighost/HostObjects.h"
#include "sysconfig/binding/BusApiBinding.h"
#include "sysconfig/model/cVornSystem.h"

namespace {

namespace fs = std::filesystem;
// Selects the role of the process: while this variable is unset, main only hands over to
// RunInSimulatedRoot, and the benchmarks run where it is set.
constexpr const char kChildMarker[] = "KEL_SYSCONFIG_MODEL_BENCH_CHILD";
constexpr int kBoards = 6;

// Reports no alias for any query and drops writes, so alias storage adds nothing to the measured
// times.
class cNoAliases final : public kelvornsae::iConfigurationSession {
public:
    void ReassignMapping(uint32_t, uint32_t, uint32_t) override {}
    std::optional<std::string> GetAlias(uint32_t, uint32_t) override { return std::nullopt; }
    void SetAlias(uint32_t, uint32_t, const std::string&) override {}
};

std::shared_ptr<kelvornsae::iConfigurationSession> g_session = std::make_shared<cNoAliases>();
std::string g_cachePath;
// Sums, not means: the bool fromCache is the index, so false lands in slot 0 and true in slot 1,
// and main divides by g_starts.
double g_seconds[2] = {};  // per start: enumeration, cache
int64_t g_starts[2] = {};

// Start to the first item list, timed by hand; the shutdown is not timed.
void StartToItemList(benchmark::State& state, bool fromCache) {
    for (auto _ : state) {
        state.PauseTiming();
        // The previous iteration's model wrote this file when it was destroyed; left in place, it
        // would turn the next enumeration start into a cache start.
        if (!fromCache) fs::remove(g_cachePath);
        auto model = std::make_unique<kelvornsae::cVornSystem>(g_session);
        const auto begin = std::chrono::steady_clock::now();
        state.ResumeTiming();
        model->Start();
        const auto names = model->GetItemNames();
        state.PauseTiming();
        g_seconds[fromCache] += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        ++g_starts[fromCache];
        // Six boards times three items make 18 names; a start that returns an incomplete list is
        // reported as an error instead of passing for a fast one.
        if (names.size() != size_t(kBoards) * 3) state.SkipWithError("not every board is listed");
        model.reset();  // writes the cache file after the refresh the list asked for
        state.ResumeTiming();
    }
}

void BM_FirstItemListByEnumeration(benchmark::State& state) { StartToItemList(state, false); }
void BM_FirstItemListFromCache(benchmark::State& state) {
    // A benchmark filter may leave out the enumeration runs, and then no file exists yet. One
    // untimed start creates it: the model's destructor writes it at the end of this block, before
    // timing begins.
    if (!fs::exists(g_cachePath)) {
        kelvornsae::cVornSystem model(g_session);
        model.Start();
        model.GetItemNames();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    StartToItemList(state, true);
}
// Benchmarks run in the order they are registered, so the last enumeration start leaves the cache
// file that the next benchmark reads.
BENCHMARK(BM_FirstItemListByEnumeration)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstItemListFromCache)->Unit(benchmark::kMillisecond)->Iterations(5);

// Counts the CPU time of all threads in the process, so work the model does in the background
// shows up while the calling thread sleeps.
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// One idle second of a started model; its CPU time is the manual time.
void IdleSecond(benchmark::State& state, bool withCallback) {
    // Declared before the model and therefore destroyed after it, so a registered callback
    // outlives the model that holds the registration.
    kelsimsysconfig::cNotificationCallback callback([](void*, int32_t, IwzSysEnumStringList*) {});
    kelvornsae::cVornSystem model(g_session);
    model.Start();
    model.GetItemNames();
    int cookie = 0;
    if (withCallback) model.RegisterCallback(&cookie, &callback);
    for (auto _ : state) {
        const double before = ProcessCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Only CPU time is reported, not the second slept: 0.002 s of CPU use in an iteration
        // appears as 2 ms.
        state.SetIterationTime(ProcessCpuSeconds() - before);
    }
    state.counters["refreshes"] = model.RefreshCount();
}
void BM_IdleSecondWithoutCallback(benchmark::State& state) { IdleSecond(state, false); }
void BM_IdleSecondWithCallback(benchmark::State& state) { IdleSecond(state, true); }
BENCHMARK(BM_IdleSecondWithoutCallback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_IdleSecondWithCallback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

bool LayOutSystem() {
    std::string error;
    if (!kelexample::LayOutInstallation(error)) {
        std::fprintf(stderr, "simulated system: %s\n", error.c_str());
        return false;
    }
    // Even numbers become "can" boards and odd ones "lin", three of each, and the number in both
    // names keeps them distinct.
    for (int i = 0; i < kBoards; ++i)
        if (!kelexample::AddTwoPortBoard(i % 2 ? "lin" : "can", "bench-model-" + std::to_string(i),
                                         "bench-model-bus-" + std::to_string(i), error)) {
            std::fprintf(stderr, "simulated board: %s\n", error.c_str());
            return false;
        }
    cEnsStatus status;
    if (!kelvornsae::LoadBusApi(status)) {
        std::fprintf(stderr, "the public API cannot be bound\n");
        return false;
    }
    // This temporary model is never started; it only supplies the path, whose folder must exist
    // before a cache file can be written there.
    g_cachePath = kelvornsae::cVornSystem(g_session).CachePath();
    fs::create_directories(fs::path(g_cachePath).parent_path());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv(kChildMarker)) return kelbench::RunInSimulatedRoot(argv, kChildMarker, "kelvorn-model-bench");
    if (!LayOutSystem()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A filter can leave either count at zero, which would make the division meaningless. With 0.5
    // s over 5 enumerations and 0.05 s over 5 cache starts, this prints 100.0 ms, 10.0 ms and
    // 10.0x.
    if (g_starts[0] && g_starts[1]) {
        const double enumeration = g_seconds[0] / double(g_starts[0]);
        const double cache = g_seconds[1] / double(g_starts[1]);
        std::printf("first item list: enumeration %.1f ms, cache file %.1f ms, cache %.1fx faster\n",
                    enumeration * 1e3, cache * 1e3, enumeration / cache);
    }
    return 0;
}
