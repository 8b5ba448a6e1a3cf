// Conversion throughput of a mode-12 session (frames to signals and back)
// for a cluster of 100 frames and 1,000 signals, through the public API, in
// signals per second on one core, against canmatrix decoding the same
// frames in the same run. Goal: at least 10 million signals per second, two
// orders of magnitude ahead of canmatrix.
//
// The program runs itself again below a temporary simulated root.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "kelvorn.h"

namespace {

// Measures how fast a conversion session turns frames into signal values and back, next to an
// external Python decoder working on the same frames. The parent creates a temporary root, starts
// itself again through the shell and removes the root afterwards. The child writes a database,
// fills random frames and opens one session over all signals before the benchmarks run. They share
// one global: the first leaves its decoded values there as input for the second, so their order
// matters. Decode rates collected there give the ratio printed at the end.
constexpr int kFrames = 100;
constexpr int kSignalsPerFrame = 10;
constexpr int kSignals = kFrames * kSignalsPerFrame;

// Ten signals filling eight bytes: whole bytes, words, single bits, fields
// inside a byte and across bytes, both byte orders, signed and scaled.
constexpr const char* kSignalLines[kSignalsPerFrame] = {
    " SG_ A%d : 0|8@1+ (1,0) [0|255] \"\" N\n",
    " SG_ B%d : 40|16@1- (0.1,-20) [0|0] \"\" N\n",
    " SG_ C%d : 19|12@0+ (1,0) [0|4095] \"\" N\n",
    " SG_ D%d : 12|4@1+ (1,0) [0|15] \"\" N\n",
    " SG_ E%d : 8|1@1+ (1,0) [0|1] \"\" N\n",
    " SG_ F%d : 9|1@1+ (1,0) [0|1] \"\" N\n",
    " SG_ G%d : 10|2@1- (1,0) [-2|1] \"\" N\n",
    " SG_ H%d : 20|4@1+ (1,0) [0|15] \"\" N\n",
    " SG_ I%d : 32|8@1+ (2,5) [5|515] \"\" N\n",
    " SG_ J%d : 63|8@0- (1,0) [-128|127] \"\" N\n",
};

// State that outlives a single benchmark. Both rates stay 0 until their benchmark has delivered a
// result, which the final summary uses as its test.
struct tBench {
    std::string folder;
    std::string database;
    std::vector<uint8_t> frames;  // raw frames, back to back
    std::vector<double> values;
    tSessionRef session = 0;
    double sessionDecodeRate = 0;
    double canmatrixDecodeRate = 0;
};

tBench g_bench;

std::string WriteDatabase(const std::string& folder) {
    std::ostringstream dbc;
    dbc << "VERSION \"\"\nNS_ :\nBS_:\nBU_: N\n";
    char line[128];
    for (int f = 0; f < kFrames; ++f) {
        // Addition binds tighter than the stream operator, so this writes one decimal identifier:
        // frame 5 becomes 261.
        dbc << "BO_ " << 0x100 + f << " Frame" << f << ": 8 N\n";
        for (const char* pattern : kSignalLines) {
            // The frame number fills the %d of the pattern, which makes signal names unique across
            // frames: A7 belongs to Frame7.
            std::snprintf(line, sizeof line, pattern, f);
            dbc << line;
        }
    }
    const std::string path = folder + "/bench.dbc";
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before its path is returned.
    std::ofstream(path) << dbc.str();
    return path;
}

// Gives "Frame0.A0,Frame0.B0" and so on up to "Frame99.J99". The letters must match the names in
// kSignalLines; a signal added there needs this range extended too.
std::string SignalList() {
    std::string list;
    for (int f = 0; f < kFrames; ++f) {
        for (char name = 'A'; name <= 'J'; ++name) {
            if (!list.empty()) list += ',';
            list.append("Frame").append(std::to_string(f)).append(1, '.').append(1, name).append(std::to_string(f));
        }
    }
    return list;
}

std::vector<uint8_t> RandomFrames(std::mt19937& rng) {
    // One 24-byte record per frame: time stamp at 0, identifier at 8, payload length at 15,
    // payload from 16. Frame 2 starts at byte 48 with stamp 1002 and identifier 0x102.
    std::vector<uint8_t> buffer(kFrames * 24, 0);
    for (int f = 0; f < kFrames; ++f) {
        uint8_t* frame = &buffer[f * 24];
        const uint64_t stamp = 1000 + f;
        const uint32_t identifier = 0x100 + f;
        std::memcpy(frame, &stamp, 8);
        std::memcpy(frame + 8, &identifier, 4);
        frame[15] = 8;
        for (int b = 0; b < 8; ++b) frame[16 + b] = static_cast<uint8_t>(rng());
    }
    return buffer;
}

void BM_SessionFramesToSignals(benchmark::State& state) {
    std::vector<double> values(kSignals);
    std::vector<uint64_t> stamps(kSignals);
    for (auto _ : state) {
        // Buffer sizes are passed in bytes: 1,000 signals of 8 bytes make 8,000 for the values and
        // as many for the stamps.
        const tApiStatus status = qvConvertFramesToSignalsSinglePoint(
            g_bench.session, g_bench.frames.data(), static_cast<uint32_t>(g_bench.frames.size()), values.data(),
            kSignals * 8, stamps.data(), kSignals * 8);
        if (status != 0) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * kSignals);
    // Without UseRealTime the rate is taken over CPU time, hence signals per second on one core.
    state.counters["signals/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSignals,
                                                     benchmark::Counter::kIsRate);
    // Input for BM_SessionSignalsToFrames, copied after the timed loop. The library may call this
    // function several times to find an iteration count; the frames stay the same, so each call
    // stores the same conversion.
    g_bench.values = values;
}

void BM_SessionSignalsToFrames(benchmark::State& state) {
    std::vector<uint8_t> frames(kFrames * 24);
    uint32_t bytes = 0;
    for (auto _ : state) {
        const tApiStatus status = qvConvertSignalsToFramesSinglePoint(
            g_bench.session, g_bench.values.data(), kSignals * 8, frames.data(), static_cast<uint32_t>(frames.size()),
            &bytes);
        // A result shorter than the 2,400 bytes of all frames counts as a failure even when the
        // status is 0.
        if (status != 0 || bytes != frames.size()) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(frames.data());
    }
    state.counters["signals/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSignals,
                                                     benchmark::Counter::kIsRate);
}

// One iteration: a canmatrix process decoding the frames `repeats` times;
// only its decoding is timed.
void BM_CanmatrixDecode(benchmark::State& state) {
    const std::string framesFile = g_bench.folder + "/frames.txt";
    {
        // The enclosing block closes the file before the decoder process opens it. A line holds
        // the decimal identifier and 16 hex digits.
        std::ofstream out(framesFile);
        for (int f = 0; f < kFrames; ++f) {
            out << 0x100 + f << ' ';
            char hex[3];
            for (int b = 0; b < 8; ++b) {
                std::snprintf(hex, sizeof hex, "%02x", g_bench.frames[f * 24 + 16 + b]);
                out << hex;
            }
            out << '\n';
        }
    }
    const std::string command = "/usr/bin/python3 " KEL_SOURCE_DIR
                                "/bench/plugin_conversion/bench_conversion_canmatrix.py " +
                                g_bench.database + " " + framesFile + " 20 2>/dev/null";
    double signals = 0, seconds = 0;
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        double count = 0, elapsed = 0;
        // The script has to print two numbers, the signals decoded and the seconds taken. The null
        // check comes first because fscanf needs a valid pipe, and a time of 0 or less is refused
        // as no rate follows from it.
        if (pipe == nullptr || std::fscanf(pipe, "%lf %lf", &count, &elapsed) != 2 || elapsed <= 0) {
            if (pipe) pclose(pipe);
            state.SkipWithError("canmatrix did not run");
            break;
        }
        pclose(pipe);
        // Reports the script's own time as the iteration time, which keeps the start of the
        // interpreter out of it.
        state.SetIterationTime(elapsed);
        signals += count;
        seconds += elapsed;
    }
    // Total signals over total seconds, so longer runs weigh more. It is a rate already and must
    // not get kIsRate.
    state.counters["signals/s"] = benchmark::Counter(seconds > 0 ? signals / seconds : 0);
    g_bench.canmatrixDecodeRate = seconds > 0 ? signals / seconds : 0;
}

BENCHMARK(BM_SessionFramesToSignals);
BENCHMARK(BM_SessionSignalsToFrames);
// The fixed count limits this to three processes; otherwise the library would choose the number
// from the measured time.
BENCHMARK(BM_CanmatrixDecode)->UseManualTime()->Iterations(3);

class cRateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.benchmark_name() == "BM_SessionFramesToSignals") {
                const auto it = run.counters.find("signals/s");
                // The session rate is known only here, since the library divides the counter by
                // the time after the benchmark function has returned. With repetitions the last
                // one wins.
                if (it != run.counters.end()) g_bench.sessionDecodeRate = it->second.value;
            }
        }
        // The base class still has to print the table.
        ConsoleReporter::ReportRuns(runs);
    }
};

int RunChild(int argc, char** argv) {
    qvpath::cSysqWrapper wrapper;
    std::filesystem::create_directories(qvpath::cPath(1, wrapper).GetPath());  // database cache
    g_bench.folder = std::getenv("KELVORN_SYSROOT");
    g_bench.database = WriteDatabase(g_bench.folder);
    // The fixed seed gives the same frames on every start, so results of different runs can be
    // compared.
    std::mt19937 rng(1);
    g_bench.frames = RandomFrames(rng);
    // Must succeed before the benchmarks start, as they take the session from g_bench.
    const tApiStatus created = qvCreateSession(g_bench.database.c_str(), "", SignalList().c_str(), "",
                                               qvMode_SignalConversionSinglePoint, &g_bench.session);
    if (created != 0) {
        std::fprintf(stderr, "session not created: 0x%08X\n", static_cast<uint32_t>(created));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    cRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    qvClear(g_bench.session);
    // A benchmark that was filtered out or failed leaves its rate at 0; then no ratio is printed
    // and nothing is divided by zero. Rates of 3e7 and 2e5 would print a ratio of 150.
    if (g_bench.sessionDecodeRate > 0 && g_bench.canmatrixDecodeRate > 0) {
        std::printf("frames to signals: %.3g signals/s per core; canmatrix %.3g signals/s; ratio %.0f\n",
                    g_bench.sessionDecodeRate, g_bench.canmatrixDecodeRate,
                    g_bench.sessionDecodeRate / g_bench.canmatrixDecodeRate);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("KEL_CONVERSION_BENCH_CHILD")) return RunChild(argc, argv);
    // An array, not a pointer to a literal, because mkdtemp replaces the X characters in place.
    char root[] = "/tmp/kelvorn-conversion-bench-XXXXXX";
    if (!mkdtemp(root)) return 1;
    setenv("KEL_CONVERSION_BENCH_CHILD", "1", 1);
    setenv("KELVORN_SYSROOT", root, 1);
    // The dynamic loader reads this variable when a program starts, so it takes effect only in the
    // child.
    setenv("LD_LIBRARY_PATH", KEL_CONVERSION_BENCH_LIBRARY_DIR, 1);
    // Quotes keep a path or argument with spaces in one piece when the shell splits the command.
    std::string command = std::string("'") + argv[0] + "'";
    for (int i = 1; i < argc; ++i) command += std::string(" '") + argv[i] + "'";
    const int status = std::system(command.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    // The value of std::system is a wait status, not an exit code: a child ending with 1 gives 256
    // on Linux, whose low byte is 0 and would look like success if returned directly.
    return status == 0 ? 0 : 1;
}
