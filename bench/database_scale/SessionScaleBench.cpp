// Creating a conversion session (mode 12) that lists every signal of a
// synthetic database of 1k..100k signals, per listed signal; the database's
// cache is built before timing, the open it does is counted.
#include <string>

#include <benchmark/benchmark.h>

#include "ScaleSetup.h"
#include "SyntheticDbc.h"
#include "kelvorn.h"

namespace kelbench {

namespace {

// "Frame<f>.F<f>_S<s>" for every signal of every frame that is not
// multiplexed (a conversion session takes no multiplexed signals).
std::string signalList(int signals) {
    std::string list;
    for (int f = 0; f * kSignalsPerFrame < signals; ++f) {
        if (f % 5 == 4) continue;
        for (int s = 0; s < kSignalsPerFrame; ++s) {
            if (!list.empty()) list += ',';
            list += "Frame" + std::to_string(f) + ".F" + std::to_string(f) + "_S" + std::to_string(s);
        }
    }
    return list;
}

void BM_CreateConversionSession(benchmark::State& state) {
    const int signals = static_cast<int>(state.range(0));
    const std::string source = syntheticSource("session", signals);
    if (cacheFileOf(source).empty()) return state.SkipWithError("import failed");
    const std::string list = signalList(signals);
    const int listed = signals / 5 * 4;
    double cpu = 0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        tSessionRef session = 0;
        const tApiStatus status = qvCreateSession(source.c_str(), "", list.c_str(), "",
                                                  qvMode_SignalConversionSinglePoint, &session);
        cpu += processCpuSeconds() - start;
        if (status != 0) return state.SkipWithError("session not created");
        qvClear(session);
    }
    const double perSignal = cpu / static_cast<double>(state.iterations()) / listed;
    state.counters["us/signal"] = perSignal * 1e6;
    summaryFigures()["session/us-per-signal/" + std::to_string(signals)] = perSignal * 1e6;
}

BENCHMARK(BM_CreateConversionSession)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(1);

}  // namespace

}  // namespace kelbench
