// Cold import of release 4 AUTOSAR files through the deliverable: what
// python3-canmatrix writes of a synthetic DBC of 20,000 signals (2,000
// frames), patched to be convertible (FIBEX-ELEMENTS, the channel's
// COMM-CONNECTORS), and of the same DBC at 4 times the size. Measured in the
// same run: a bare Expat parse of each file and the DBC import of its
// source. Goals: the import within 3 times (Expat parse + DBC import); peak
// memory at most 4 times the file size; the 4-times file in at most 5 times
// the time. The first figures are cold (each piece of work first in a fresh
// process, in interleaved rounds); the warm repeats in one process follow.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/DeliverableImport.h"
#include "bench/database_scale/SyntheticDbc.h"

namespace {

namespace fs = std::filesystem;
using kelbench::benchFolder;

constexpr int kSignals = 20000;
constexpr int kRounds = 5;
const bool kImportWork = kelbench::registerImportWork();
const bool kRawWork = kelbench::registerRawInsertWork();
const bool kExpatWork = kelbench::registerExpatParseWork();

std::string oracle(const std::string& script) {
    return std::string(KEL_SOURCE_DIR) + "/tests/database/autosar/oracle/" + script;
}

std::string syntheticDbc(int scale) {
    const std::string path = benchFolder() + "/synthetic" + std::to_string(scale) + ".dbc";
    return kelbench::writeSyntheticDbc(path, kSignals * scale) ? path : "";
}

// canmatrix's release 4 file of the synthetic DBC, patched.
std::string patchedArxml(int scale) {
    const std::string target = benchFolder() + "/synthetic" + std::to_string(scale) + ".arxml";
    if (fs::exists(target)) return target;
    const std::string dbc = syntheticDbc(scale);
    if (dbc.empty()) return "";
    // canmatrix picks its writer by the file name's extension.
    const std::string written = benchFolder() + "/canmatrix" + std::to_string(scale) + ".arxml";
    const std::string python = "PYTHONPATH='" + std::string(KEL_SHARED_DIR) + "/oracles/python' /usr/bin/python3 ";
    if (std::system((python + "'" + oracle("generate_arxml.py") + "' '" + dbc + "' '" + written +
                     "' 4.1.0 >/dev/null 2>&1").c_str()) != 0 ||
        std::system((python + "'" + oracle("patch_ar3.py") + "' '" + written + "' '" + target + "' >/dev/null 2>&1")
                        .c_str()) != 0)
        return "";
    fs::remove(written);
    return target;
}

void BM_Import(benchmark::State& state, std::string (*source)(int)) {
    const int scale = static_cast<int>(state.range(0));
    if (!kelbench::deliverable().ok()) {
        state.SkipWithError("libkelvornDB.so.1 is not built");
        return;
    }
    const std::string path = source(scale);
    if (path.empty()) {
        state.SkipWithError("no source file (python3-canmatrix or the oracles missing)");
        return;
    }
    kelbench::importEachIteration(state, path);
}

// Expat alone over the file, with namespace processing and empty handlers.
void BM_ExpatParse(benchmark::State& state) {
    const std::string path = patchedArxml(static_cast<int>(state.range(0)));
    if (path.empty()) {
        state.SkipWithError("no source file");
        return;
    }
    kelbench::expatParseEachIteration(state, path);
}

// One import in a child process: its peak resident memory over the file size.
// A forked child starts with its parent's resident pages, so this runs first,
// before the imports measured in this process have grown its heap.
void BM_ImportPeakMemory(benchmark::State& state) {
    const std::string path = patchedArxml(static_cast<int>(state.range(0)));
    if (path.empty() || !kelbench::deliverable().ok()) {
        state.SkipWithError("no source file or no library");
        return;
    }
    long peakKb = 0;
    for (auto _ : state) {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(kelbench::importOnce(path) ? 0 : 1);
        int status = 0;
        struct rusage usage {};
        if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("the import failed");
            break;
        }
        peakKb = usage.ru_maxrss;
    }
    state.counters["peak_over_file"] = 1024.0 * static_cast<double>(peakKb) / static_cast<double>(fs::file_size(path));
}

// Cold: the ARXML import over the Expat parse of the file plus the DBC
// import of its source, ratios taken round by round (goal <= 3).
void BM_ColdArxmlOverExpatAndDbc(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const std::string arxml = patchedArxml(scale), dbc = syntheticDbc(scale);
    if (arxml.empty() || dbc.empty()) return state.SkipWithError("no source file");
    const kelbench::ColdRun import = kelbench::coldImport(arxml), dbcImport = kelbench::coldImport(dbc);
    const kelbench::ColdRun parse{"expat-parse", {arxml}};
    std::vector<double> ratios, arxmlMs, floorMs;
    for (int round = 0; round < kRounds; ++round) {
        const kelbench::ColdFigures a = kelbench::runCold(import);
        const kelbench::ColdFigures p = kelbench::runCold(parse);
        const kelbench::ColdFigures d = kelbench::runCold(dbcImport);
        if (!a.ok || !p.ok || !d.ok) return state.SkipWithError("a cold sample failed");
        ratios.push_back(a.cpuSeconds / (p.cpuSeconds + d.cpuSeconds));
        arxmlMs.push_back(a.cpuSeconds * 1e3);
        floorMs.push_back((p.cpuSeconds + d.cpuSeconds) * 1e3);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (auto _ : state) state.SetIterationTime(median(arxmlMs) / 1e3);
    state.counters["arxml_ms"] = median(arxmlMs);
    state.counters["expat+dbc_ms"] = median(floorMs);
    state.counters["arxml/(expat+dbc)"] = median(ratios);
}

// Cold: the ARXML import over the raw insert of its rows.
void BM_ColdImportOverRaw(benchmark::State& state) {
    kelbench::coldImportAgainstRaw(state, patchedArxml(static_cast<int>(state.range(0))), kRounds);
}

BENCHMARK(BM_ImportPeakMemory)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ColdArxmlOverExpatAndDbc)->Arg(1)->Arg(4)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdImportOverRaw)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Import, arxml, patchedArxml)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Import, source_dbc, syntheticDbc)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExpatParse)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) { return kelbench::benchmarkMain(argc, argv); }
