// Import of DBC files (the largest corpus file and a synthetic file of
// 2,000 frames and 20,000 signals) through the deliverable, beside two
// baselines measured in the same run: python3-canmatrix loading the same
// file, and raw SQLite inserting the rows the import writes (its cache's
// own tables and settings). The import comes cold first (first in a fresh
// process, interleaved with the raw insert), then in warm repeats.
//
// The deliverable is loaded with dlopen, so this file needs nothing linked
// beyond SQLite; the build tree's libkelvornDB.so.1 must exist.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/DeliverableImport.h"

namespace {

namespace fs = std::filesystem;

using kelbench::StatusWords;
using Library = kelbench::DeliverableLibrary;

Library& library() {
    static Library lib;
    return lib;
}

struct Folder {
    Folder() {
        char pattern[] = "/tmp/kelvornDbcBenchXXXXXX";
        if (const char* made = ::mkdtemp(pattern)) path = made;
    }
    ~Folder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    std::string path;
};

Folder& folder() {
    static Folder f;
    return f;
}

const bool kImportWork = kelbench::registerImportWork();
const bool kRawWork = kelbench::registerRawInsertWork();

std::string largestCorpusFile() { return kelbench::largestCorpusFile("dbc", ".dbc"); }

// 2,000 frames of 10 signals each, with comments, a value table and cycle times.
std::string syntheticFile() {
    const std::string path = folder().path + "/synthetic.dbc";
    if (fs::exists(path)) return path;
    std::ostringstream out;
    out << "VERSION \"\"\n\nNS_ :\n\tCM_\n\tBA_DEF_\n\tBA_\n\tVAL_\n\nBS_:\n\nBU_: Node1 Node2\n\n";
    for (int f = 0; f < 2000; ++f) {
        out << "BO_ " << (f + 1) << " Frame" << f << ": 8 Node1\n";
        for (int s = 0; s < 10; ++s) {
            out << " SG_ F" << f << "_S" << s << " : " << (s * 6) << "|6@1+ (0.5,-10) [-10|21.5] \"unit\" Node2\n";
        }
        out << "\n";
    }
    out << "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 10000;\nBA_DEF_DEF_ \"GenMsgCycleTime\" 100;\n";
    for (int f = 0; f < 2000; ++f) out << "CM_ BO_ " << (f + 1) << " \"Frame number " << f << "\";\n";
    for (int f = 0; f < 2000; ++f) out << "VAL_ " << (f + 1) << " F" << f << "_S0 0 \"Off\" 1 \"On\" ;\n";
    std::ofstream(path) << out.str();
    return path;
}

void importOnce(benchmark::State& state, const std::string& source) {
    Library& lib = library();
    const std::string cache = folder().path + "/cache";
    fs::remove_all(cache);
    fs::create_directories(cache);
    lib.setCacheDir(cache.c_str());
    StatusWords status;
    uint32_t ref = 0;
    lib.open(0, source.c_str(), &ref, &status);
    if (status.code < 0) state.SkipWithError("the import failed");
    StatusWords closeStatus;
    lib.close(0, ref, 1, &closeStatus);
}

void BM_ImportDbc(benchmark::State& state, std::string (*source)()) {
    if (!library().ok()) {
        state.SkipWithError("libkelvornDB.so.1 is not built");
        return;
    }
    const std::string path = source();
    if (!kelbench::haveSource(state, path)) return;
    for (auto _ : state) importOnce(state, path);
}

// Loads the file with python3-canmatrix `count` times in one interpreter and
// returns the seconds of one load (interpreter start and module import are
// not counted); negative on failure.
double canmatrixSecondsPerLoad(const std::string& path, int count) {
    const std::string script = folder().path + "/load.py";
    std::ofstream(script) << "import sys, time\nimport canmatrix.formats\n"
                             "n = int(sys.argv[2])\nt = time.perf_counter()\n"
                             "for _ in range(n):\n    canmatrix.formats.loadp_flat(sys.argv[1])\n"
                             "print((time.perf_counter() - t) / n)\n";
    const std::string command = "/usr/bin/python3 '" + script + "' '" + path + "' " + std::to_string(count) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    double seconds = -1;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    ::pclose(pipe);
    return seconds;
}

void BM_CanmatrixLoad(benchmark::State& state, std::string (*source)()) {
    const std::string path = source();
    if (!kelbench::haveSource(state, path)) return;
    for (auto _ : state) {
        double seconds = canmatrixSecondsPerLoad(path, 3);
        if (seconds < 0) {
            state.SkipWithError("python3-canmatrix is not usable");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

// The rows the import writes for the file, copied from its cache and
// inserted with the import's settings into a fresh file each iteration.
void BM_RawSqliteRows(benchmark::State& state, std::string (*source)()) {
    kelbench::rawInsertEachIteration(state, source());
}

// Cold: the import over the raw insert of its rows, each first in a fresh process.
void BM_ColdImportOverRaw(benchmark::State& state, std::string (*source)()) {
    kelbench::coldImportAgainstRaw(state, source(), 5);
}

BENCHMARK_CAPTURE(BM_ColdImportOverRaw, largest_corpus, largestCorpusFile)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ColdImportOverRaw, synthetic_2000x10, syntheticFile)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportDbc, largest_corpus, largestCorpusFile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CanmatrixLoad, largest_corpus, largestCorpusFile)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawSqliteRows, largest_corpus, largestCorpusFile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportDbc, synthetic_2000x10, syntheticFile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CanmatrixLoad, synthetic_2000x10, syntheticFile)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawSqliteRows, synthetic_2000x10, syntheticFile)->Unit(benchmark::kMillisecond);

}  // namespace
