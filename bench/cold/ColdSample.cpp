/*
 * Measures work in a fresh process, so that no earlier run has warmed its heap. runCold starts
 * this same executable again with a flag, a work name and arguments; there runColdChild finds the
 * registered work, prepares it, measures the step and sends three numbers back through a pipe.
 * Parent and child are one program, so a work has to be registered before main dispatches.
 * medianCold and compareCold repeat such samples, and reportCold turns a comparison into benchmark
 * counters.
 */
#include "bench/cold/ColdSample.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace kelbench {

namespace {

constexpr const char* kChildFlag = "--cold-sample";
// The descriptor a sample writes its figures to, away from what the work
// itself may print.
constexpr int kReportFd = 100;

// Created on first use, because works are registered from initialisers of constants in other
// source files, whose order relative to this one is not fixed.
std::map<std::string, ColdWork>& registry() {
    static std::map<std::string, ColdWork> works;
    return works;
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// The peak resident memory of this process image (VmHWM) in KiB. Not
// ru_maxrss: that keeps the peak of the image the process was forked from.
long peakResidentKiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long peak = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1) break;
    std::fclose(status);
    return peak;
}

// Takes a copy because it sorts. An empty list gives 0, and an even count averages the middle
// pair: {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

// The result is constant; it lets a namespace-scope constant perform the registration. A repeated
// name replaces the earlier work.
bool registerColdWork(const std::string& name, ColdWork work) {
    registry()[name] = std::move(work);
    return true;
}

// The return value says whether this process was started as a sample, not whether it succeeded.
// Failures also return true, with exitCode left at 1, so the caller exits instead of running the
// benchmarks.
bool runColdChild(int argc, char** argv, int& exitCode) {
    if (argc < 3 || std::strcmp(argv[1], kChildFlag) != 0) return false;
    exitCode = 1;
    const auto found = registry().find(argv[2]);
    if (found == registry().end()) return true;
    const std::vector<std::string> args(argv + 3, argv + argc);
    const ColdStep step = found->second(args);
    if (!step) return true;
    // Taken after the work has prepared its step, so loading input is not charged to it. The peak
    // memory reported below has no such baseline and includes the preparation.
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const bool ok = step();
    ::getrusage(RUSAGE_SELF, &after);
    if (!ok) return true;
    const double cpu = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) -
                       seconds(before.ru_stime);
    FILE* report = ::fdopen(kReportFd, "w");
    if (!report) return true;
    std::fprintf(report, "%.6f %ld %ld\n", cpu, after.ru_minflt - before.ru_minflt, peakResidentKiB());
    exitCode = std::fclose(report) == 0 ? 0 : 1;
    return true;
}

int benchmarkMain(int argc, char** argv) {
    int exitCode = 0;
    // Has to come before Initialize, which would otherwise be handed the sample's arguments.
    if (runColdChild(argc, argv, exitCode)) return exitCode;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

ColdFigures runCold(const ColdRun& run) {
    ColdFigures figures;
    if (run.work.empty()) return figures;
    char self[4096];
    // readlink adds no terminator, hence the byte held back for it.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return figures;
    self[length] = '\0';
    std::vector<std::string> words{self, kChildFlag, run.work};
    words.insert(words.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv;
    // argv points into the strings, so words must not change from here until the exec.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int ends[2];
    // Both ends close themselves at exec. The duplicate made by dup2 does not inherit that flag,
    // so only descriptor 100 reaches the new program.
    if (::pipe2(ends, O_CLOEXEC) != 0) return figures;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::dup2(ends[1], kReportFd) < 0) ::_exit(127);
        ::execv(self, argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    std::string text;
    char block[256];
    ssize_t got = 0;
    // Reads until end of file, which requires the parent's own write end to be closed first.
    // Draining the pipe before waiting also means the child cannot block on a full pipe.
    // Interrupted reads are retried.
    while (child > 0 && ((got = ::read(ends[0], block, sizeof block)) > 0 || (got < 0 && errno == EINTR)))
        if (got > 0) text.append(block, static_cast<std::size_t>(got));
    ::close(ends[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return figures;
    long faults = 0, peak = 0;
    figures.ok = std::sscanf(text.c_str(), "%lf %ld %ld", &figures.cpuSeconds, &faults, &peak) == 3;
    figures.minorFaults = static_cast<double>(faults);
    figures.peakKiB = static_cast<double>(peak);
    return figures;
}

namespace {

// Each figure gets its own median, so the three results may stem from different samples.
ColdFigures medianOf(const std::vector<ColdFigures>& samples) {
    ColdFigures result;
    std::vector<double> cpu, faults, peak;
    for (const ColdFigures& s : samples) {
        cpu.push_back(s.cpuSeconds);
        faults.push_back(s.minorFaults);
        peak.push_back(s.peakKiB);
    }
    result.ok = !samples.empty();
    result.cpuSeconds = median(cpu);
    result.minorFaults = median(faults);
    result.peakKiB = median(peak);
    return result;
}

}  // namespace

ColdFigures medianCold(const ColdRun& run, int rounds) {
    std::vector<ColdFigures> samples;
    for (int i = 0; i < rounds; ++i) {
        const ColdFigures sample = runCold(run);
        // One failed sample discards the whole series instead of shrinking it.
        if (!sample.ok) return ColdFigures{};
        samples.push_back(sample);
    }
    return medianOf(samples);
}

// Alternates a and b so that slow drift of the machine affects both alike. The ratio is the median
// of the per-round ratios, not the ratio of the medians: a = 2, 6, 9 and b = 1, 2, 9 give ratios
// 2, 3, 1 and so 2, whereas the medians would give 6 / 2 = 3.
ColdComparison compareCold(const ColdRun& a, const ColdRun& b, int rounds) {
    ColdComparison comparison;
    std::vector<ColdFigures> as, bs;
    std::vector<double> ratios, faultRatios;
    for (int i = 0; i < rounds; ++i) {
        const ColdFigures first = runCold(a);
        const ColdFigures second = runCold(b);
        if (!first.ok || !second.ok || second.cpuSeconds <= 0) return comparison;
        as.push_back(first);
        bs.push_back(second);
        ratios.push_back(first.cpuSeconds / second.cpuSeconds);
        // Rounds in which b had no faults are left out to avoid dividing by zero; if that applies
        // to all of them, faultRatio is 0.
        if (second.minorFaults > 0) faultRatios.push_back(first.minorFaults / second.minorFaults);
    }
    comparison.ok = rounds > 0;
    comparison.a = medianOf(as);
    comparison.b = medianOf(bs);
    comparison.ratio = median(ratios);
    comparison.faultRatio = median(faultRatios);
    return comparison;
}

void reportCold(benchmark::State& state, const ColdComparison& comparison, const std::string& a,
                const std::string& b) {
    for (auto _ : state) {
        if (!comparison.ok) {
            state.SkipWithError("a cold sample failed");
            return;
        }
        // Reports the measured child time instead of the loop's own, which takes effect only for
        // benchmarks registered with UseManualTime.
        state.SetIterationTime(comparison.a.cpuSeconds);
    }
    state.counters[a + "_ms"] = comparison.a.cpuSeconds * 1e3;
    state.counters[b + "_ms"] = comparison.b.cpuSeconds * 1e3;
    state.counters[a + "/" + b] = comparison.ratio;
    state.counters[a + "_faults"] = comparison.a.minorFaults;
    state.counters[b + "_faults"] = comparison.b.minorFaults;
    state.counters[a + "_peak_KiB"] = comparison.a.peakKiB;
}

}  // namespace kelbench
