// Import of synthetic DBC files of 1k..500k signals through the public API,
// in CPU time, beside the baselines of the same run: raw SQLite writing
// exactly the rows of the cache the import made (same schema, prepared
// statements, the import's journal and sync settings) and canmatrix and
// cantools loading the same file (CPU time inside Python), the floor pass
// over the file (ImportFloorPass.h) and our DBC reader alone (the file into
// the in-memory model, no rows written). The first figures are cold: the
// import and the raw insert each first in a fresh process, in interleaved
// rounds, with the import's peak memory; warm repeats in one process follow.
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ImportFloorPass.h"
#include "bench/cold/CacheRows.h"
#include "bench/cold/ColdSample.h"
#include "ScaleSetup.h"
#include "database/dbc/DbcFileDispatch.h"
#include "kelvorn.h"

namespace kelbench {

namespace {

// One import's CPU seconds, as microseconds per signal and as the summary
// figure "import/<name>/<signals>".
void reportImportSeconds(benchmark::State& state, const std::string& name, int signals, double seconds) {
    state.counters["us/signal"] = seconds * 1e6 / signals;
    summaryFigures()["import/" + name + "/" + std::to_string(signals)] = seconds;
}

// Cold work "scale-import <source>": its caches removed (not timed), then
// the source imported through the public API and closed.
const bool kImportWork = registerColdWork("scale-import", [](const std::vector<std::string>& args) -> ColdStep {
    if (args.size() != 1) return {};
    removeCachesOf(args[0]);
    return [source = args[0]] {
        uint32_t database = 0;
        if (qvdbOpenDatabase(source.c_str(), &database) != 0) return false;
        qvdbCloseDatabase(database, 1);
        return true;
    };
});
const bool kRawWork = registerRawInsertWork();

// The flat file of the rows of the import's cache of `signals` signals; empty on failure.
std::string rowsOfImport(int signals) {
    const std::string dump = scaleFolder() + "/rows_" + std::to_string(signals) + ".rows";
    if (std::filesystem::exists(dump)) return dump;
    const std::string cache = cacheFileOf(syntheticSource("import", signals));
    CacheContent content;
    if (cache.empty() || !readCacheContent(cache, content) ||
        !saveCheckedCacheContent(dump, scaleFolder() + "/check.db", content))
        return std::string();
    return dump;
}

// The import and the raw insert of its rows, each first in a fresh process,
// in interleaved rounds (fewer at the largest size).
void BM_ImportColdOverRaw(benchmark::State& state) {
    const int signals = static_cast<int>(state.range(0));
    const std::string source = syntheticSource("import", signals);
    const std::string rows = rowsOfImport(signals);
    if (rows.empty()) return state.SkipWithError("no cache to copy");
    const ColdComparison comparison = compareCold(ColdRun{"scale-import", {source}},
                                                  ColdRun{"raw-insert", {rows, scaleFolder() + "/raw.db"}},
                                                  signals >= 500000 ? 3 : 5);
    reportCold(state, comparison, "import", "raw");
    if (!comparison.ok) return;
    state.counters["us/signal"] = comparison.a.cpuSeconds * 1e6 / signals;
    const std::string size = std::to_string(signals);
    summaryFigures()["import/ours/" + size] = comparison.a.cpuSeconds;
    summaryFigures()["import/raw/" + size] = comparison.b.cpuSeconds;
    summaryFigures()["import/ours-over-raw/" + size] = comparison.ratio;
    summaryFigures()["import/ours-faults/" + size] = comparison.a.minorFaults;
    summaryFigures()["import/raw-faults/" + size] = comparison.b.minorFaults;
    summaryFigures()["import/ours-peak/" + size] = comparison.a.peakKiB;
}

void BM_ImportOurs(benchmark::State& state) {
    const int signals = static_cast<int>(state.range(0));
    const std::string source = syntheticSource("import", signals);
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        removeCachesOf(source);
        state.ResumeTiming();
        const double start = processCpuSeconds();
        uint32_t database = 0;
        if (qvdbOpenDatabase(source.c_str(), &database) != 0) return state.SkipWithError("import failed");
        cpu += processCpuSeconds() - start;
        qvdbCloseDatabase(database, 1);
    }
    reportImportSeconds(state, "ours-warm", signals, cpu / static_cast<double>(state.iterations()));
}

void BM_ImportRawSqlite(benchmark::State& state) {
    const int signals = static_cast<int>(state.range(0));
    const std::string rows = rowsOfImport(signals);
    CacheContent content;
    if (rows.empty() || !loadCacheContent(rows, content)) return state.SkipWithError("no cache to copy");
    const std::string file = scaleFolder() + "/raw.db";
    double cpu = 0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        if (!writeCacheContent(file, content)) return state.SkipWithError("raw insert failed");
        cpu += processCpuSeconds() - start;
    }
    reportImportSeconds(state, "raw-warm", signals, cpu / static_cast<double>(state.iterations()));
}

void BM_ImportFloorParse(benchmark::State& state) {
    const int signals = static_cast<int>(state.range(0));
    const std::string source = syntheticSource("import", signals);
    std::string buffer;
    double cpu = 0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        const FloorPass pass = floorPass(source, buffer);
        cpu += processCpuSeconds() - start;
        benchmark::DoNotOptimize(pass);
        if (!pass.read) return state.SkipWithError("cannot read the source");
        if (pass.signals < static_cast<std::size_t>(signals)) return state.SkipWithError("signals missed");
    }
    const double perPass = cpu / static_cast<double>(state.iterations());
    reportImportSeconds(state, "floor-parse", signals, perPass);
}

void BM_ImportReaderOurs(benchmark::State& state) {
    const int signals = static_cast<int>(state.range(0));
    const std::string source = syntheticSource("import", signals);
    double cpu = 0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        std::unique_ptr<kelvorndc::CDbAccess> model = kelvorndc::openDbcKcdFile(source, true);
        const bool read = model != nullptr;
        model.reset();  // freeing the model is part of an import
        cpu += processCpuSeconds() - start;
        if (!read) return state.SkipWithError("the reader failed");
    }
    const double perRead = cpu / static_cast<double>(state.iterations());
    reportImportSeconds(state, "reader", signals, perRead);
}

void peerLoad(benchmark::State& state, const char* tool) {
    const int signals = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const PeerResult& result = peerResult(tool, signals);
        if (!result.ok) return state.SkipWithError("the peer did not run");
        state.SetIterationTime(result.loadCpuSeconds);
        reportImportSeconds(state, tool, signals, result.loadCpuSeconds);
        state.counters["peak_KiB"] = result.peakKiB;
        summaryFigures()["import/" + std::string(tool) + "-peak/" + std::to_string(signals)] = result.peakKiB;
    }
}

void BM_ImportCanmatrix(benchmark::State& state) { peerLoad(state, "canmatrix"); }
void BM_ImportCantools(benchmark::State& state) { peerLoad(state, "cantools"); }

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : kSizes) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1);
}

BENCHMARK(BM_ImportColdOverRaw)->Apply(sizes)->UseManualTime();
BENCHMARK(BM_ImportOurs)->Apply(sizes);
BENCHMARK(BM_ImportRawSqlite)->Apply(sizes);
BENCHMARK(BM_ImportFloorParse)->Apply(sizes);
BENCHMARK(BM_ImportReaderOurs)->Apply(sizes);
BENCHMARK(BM_ImportCanmatrix)->Apply(sizes)->UseManualTime();
BENCHMARK(BM_ImportCantools)->Apply(sizes)->UseManualTime();

}  // namespace

}  // namespace kelbench
