// LDF files parsed into the LIN model, and imported into a cache database
// through the deliverable: the largest corpus file and a generated file of
// about 1 MB; the peak memory of one import of two generated shapes, a
// dense file (one short frame and signal a line) and a file of short
// signals alone, of about 3 and 12 MB, over the file size and over an idle
// child forked at the same point, and its growth from a file a quarter the
// size over the bytes they differ by (goal: about 10 times the file, the
// same at both sizes and in growth).
// Baselines in the same run: ldfparser parsing the same files,
// timed inside Python, and raw SQLite inserting the rows the import writes
// (its cache's own tables and settings). The import figures come cold first
// (each first in a fresh process, interleaved with the raw insert), then
// warm repeats in one process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "database/ldf/LdfModel.h"
#include "database/ldf/LdfParse.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "bench/DeliverableImport.h"
#include "kelvornDB.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
    Folder() {
        char pattern[] = "/tmp/kelvornLdfBenchXXXXXX";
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

std::string largestCorpusFile() { return kelbench::largestCorpusFile("ldf", ".ldf"); }

// About 1 MB: 16,000 signals, 2,000 frames of 8 signals, encodings, node
// attributes and a schedule table naming every frame.
std::string generatedFile() {
    const std::string path = folder().path + "/generated.ldf";
    if (fs::exists(path)) return path;
    constexpr int kSlaves = 50;
    constexpr int kFrames = 2000;
    constexpr int kSignalsPerFrame = 8;
    std::ostringstream out;
    out << "LIN_description_file;\nLIN_protocol_version = \"2.1\";\nLIN_language_version = \"2.1\";\n"
           "LIN_speed = 19.2 kbps;\n\nNodes {\n  Master: Master, 5 ms, 0.1 ms;\n  Slaves: ";
    for (int s = 0; s < kSlaves; ++s) out << (s ? ", " : "") << "Slave" << s;
    out << ";\n}\n\nSignals {\n";
    for (int f = 0; f < kFrames; ++f) {
        for (int k = 0; k < kSignalsPerFrame; ++k) {
            out << "  Sig_" << f << "_" << k << ": 8, 0, Slave" << f % kSlaves << ", Master;\n";
        }
    }
    out << "}\n\nFrames {\n";
    for (int f = 0; f < kFrames; ++f) {
        out << "  Frame_" << f << ": " << f % 60 << ", Slave" << f % kSlaves << ", 8 {\n";
        for (int k = 0; k < kSignalsPerFrame; ++k) out << "    Sig_" << f << "_" << k << ", " << k * 8 << ";\n";
        out << "  }\n";
    }
    out << "}\n\nNode_attributes {\n";
    for (int s = 0; s < kSlaves; ++s) {
        out << "  Slave" << s << " {\n    LIN_protocol = \"2.1\";\n    configured_NAD = " << s + 1
            << ";\n    product_id = 0x1234, 0x" << std::hex << s << std::dec
            << ", 1;\n    P2_min = 50 ms;\n    ST_min = 0 ms;\n    configurable_frames {\n";
        for (int f = s; f < kFrames; f += kSlaves * 4) out << "      Frame_" << f << ";\n";
        out << "    }\n  }\n";
    }
    out << "}\n\nSchedule_tables {\n  Table {\n";
    for (int f = 0; f < kFrames; ++f) out << "    Frame_" << f << " delay 10 ms;\n";
    out << "  }\n}\n\nSignal_encoding_types {\n";
    for (int e = 0; e < 100; ++e) {
        out << "  Enc_" << e << " {\n    logical_value, 0, \"off\";\n    physical_value, 1, 254, 0.5, -20, \"deg\";\n  }\n";
    }
    out << "}\n\nSignal_representation {\n";
    for (int e = 0; e < 100; ++e) {
        out << "  Enc_" << e << ": ";
        for (int k = 0; k < kSignalsPerFrame; ++k) out << (k ? ", " : "") << "Sig_" << e << "_" << k;
        out << ";\n";
    }
    out << "}\n";
    std::ofstream(path) << out.str();
    return path;
}

// A master and one slave, up to the opening of the Signals section.
constexpr char kOneSlaveHead[] =
    "LIN_description_file;\nLIN_protocol_version = \"2.1\";\nLIN_language_version = \"2.1\";\n"
    "LIN_speed = 19.2 kbps;\nNodes {\n  Master: M, 5 ms, 0.1 ms;\n  Slaves: S;\n}\nSignals {\n";

// `frames` frames of one signal each, all published by one slave: about
// 60 bytes a frame and its signal.
std::string denseFile(int frames) {
    const std::string path = folder().path + "/dense" + std::to_string(frames) + ".ldf";
    if (fs::exists(path)) return path;
    std::ofstream out(path);
    out << kOneSlaveHead;
    for (int i = 0; i < frames; ++i) out << "  s" << i << ": 8, 0, S, M;\n";
    out << "}\nFrames {\n";
    for (int i = 0; i < frames; ++i) out << "  f" << i << ": " << i % 60 << ", S, 1 {\n    s" << i << ", 0;\n  }\n";
    out << "}\n";
    return path;
}

// `signals` signals and no frames: about 22 bytes a signal.
std::string signalsOnlyFile(int signals) {
    const std::string path = folder().path + "/signals" + std::to_string(signals) + ".ldf";
    if (fs::exists(path)) return path;
    std::ofstream out(path);
    out << kOneSlaveHead;
    for (int i = 0; i < signals; ++i) out << "  s" << i << ": 8, 0, S, M;\n";
    out << "}\n";
    return path;
}

// The peak resident size of a child forked here that runs `work`; -1 when
// the child failed.
long childPeakKb(bool (*work)(const std::string&), const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(work(path) ? 0 : 1);
    int status = 0;
    struct rusage usage {};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

// Opens `path` with an emptied cache folder `cache`; false when it fails.
bool openInFreshCache(const std::string& path, const std::string& cache, tDbObjectRef& ref) {
    fs::remove_all(cache);
    fs::create_directories(cache);
    SetDatabaseCacheDir(cache.c_str());
    cEnsStatus status;
    dbaOpenDatabase(0, path.c_str(), &ref, &status);
    return !status.IsFatal();
}

bool importInFreshCache(const std::string& path) {
    tDbObjectRef ref = 0;
    return openInFreshCache(path, folder().path + "/peakcache", ref);
}

bool idle(const std::string&) { return true; }

// Runs first, while this process's heap is still small: a forked child
// starts with its parent's resident pages.
void BM_ImportPeakMemory(benchmark::State& state, std::string (*shape)(int)) {
    const int entries = static_cast<int>(state.range(0));
    const std::string path = shape(entries);
    const std::string quarter = shape(entries / 4);
    const double fileBytes = static_cast<double>(fs::file_size(path));
    const double quarterBytes = static_cast<double>(fs::file_size(quarter));
    long peakKb = 0, idleKb = 0, quarterKb = 0;
    for (auto _ : state) {
        idleKb = childPeakKb(idle, path);
        quarterKb = childPeakKb(importInFreshCache, quarter);
        peakKb = childPeakKb(importInFreshCache, path);
        if (peakKb < 0 || idleKb < 0 || quarterKb < 0) {
            state.SkipWithError("the import failed");
            break;
        }
    }
    state.counters["file_mb"] = fileBytes / 1048576.0;
    state.counters["peak_mb"] = static_cast<double>(peakKb) / 1024.0;
    state.counters["idle_mb"] = static_cast<double>(idleKb) / 1024.0;
    state.counters["import_over_file"] = 1024.0 * static_cast<double>(peakKb - idleKb) / fileBytes;
    state.counters["growth_over_file"] = 1024.0 * static_cast<double>(peakKb - quarterKb) / (fileBytes - quarterBytes);
}

void BM_ParseLdf(benchmark::State& state, std::string (*source)()) {
    const std::string path = source();
    if (!kelbench::haveSource(state, path)) return;
    for (auto _ : state) {
        kelvornldf::ToParseResult result;
        std::unique_ptr<kelvornldf::ToLinDB> model;
        kelvornldf::parseLdfFile(path.c_str(), model, nullptr, result);
        if (!model) {
            state.SkipWithError("the file did not parse");
            break;
        }
        benchmark::DoNotOptimize(model.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(path)));
}

// Parses the file with ldfparser `count` times in one interpreter and returns
// the seconds of one parse (start-up and module import not counted);
// negative on failure.
double ldfparserSecondsPerParse(const std::string& path, int count) {
    const std::string script = folder().path + "/parse.py";
    std::ofstream(script) << "import sys, time\nimport ldfparser\n"
                             "n = int(sys.argv[2])\nt = time.perf_counter()\n"
                             "for _ in range(n):\n    ldfparser.parse_ldf(sys.argv[1])\n"
                             "print((time.perf_counter() - t) / n)\n";
    const std::string command = "PYTHONPATH='" + std::string(KEL_SHARED_DIR) + "/oracles/python' /usr/bin/python3 '" +
                                script + "' '" + path + "' " + std::to_string(count) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    double seconds = -1;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    ::pclose(pipe);
    return seconds;
}

void BM_LdfparserParse(benchmark::State& state, std::string (*source)()) {
    const std::string path = source();
    if (!kelbench::haveSource(state, path)) return;
    for (auto _ : state) {
        const double seconds = ldfparserSecondsPerParse(path, 3);
        if (seconds < 0) {
            state.SkipWithError("ldfparser is not usable");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

// One cold import: a fresh cache folder, open, close.
void BM_ImportLdf(benchmark::State& state, std::string (*source)()) {
    const std::string path = source();
    if (!kelbench::haveSource(state, path)) return;
    const std::string cache = folder().path + "/cache";
    for (auto _ : state) {
        tDbObjectRef ref = 0;
        if (!openInFreshCache(path, cache, ref)) {
            state.SkipWithError("the import failed");
            break;
        }
        cEnsStatus closed;
        dbaCloseDatabase(0, ref, 1, &closed);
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

BENCHMARK_CAPTURE(BM_ImportPeakMemory, dense, denseFile)
    ->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ImportPeakMemory, signals_only, signalsOnlyFile)
    ->Arg(140000)->Arg(560000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ColdImportOverRaw, largest_corpus, largestCorpusFile)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ColdImportOverRaw, generated_1mb, generatedFile)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportLdf, largest_corpus, largestCorpusFile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawSqliteRows, largest_corpus, largestCorpusFile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportLdf, generated_1mb, generatedFile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawSqliteRows, generated_1mb, generatedFile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseLdf, largest_corpus, largestCorpusFile)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LdfparserParse, largest_corpus, largestCorpusFile)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseLdf, generated_1mb, generatedFile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LdfparserParse, generated_1mb, generatedFile)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return kelbench::benchmarkMain(argc, argv); }
