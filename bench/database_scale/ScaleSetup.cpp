/*
 * Keeps what the benchmarks of one run share: the folder, the synthetic sources and their caches,
 * the peers' measurements and a map of named figures. A benchmark gets its file from
 * syntheticSource, has it imported through the public API, and stores its results in
 * summaryFigures; printSummary later looks the figures up by name and leaves out sizes whose main
 * figure is missing. The folder must be set before a source is asked for, since source paths are
 * built from it.
 */
#include "ScaleSetup.h"

#include <sys/resource.h>
#include <sys/time.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "SyntheticDbc.h"
#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "kelvorn.h"

namespace kelbench {

namespace fs = std::filesystem;

namespace {

std::string& folderText() {
    static std::string folder;
    return folder;
}

}  // namespace

// User plus system time of all threads of the process, so work done on a library's own threads
// counts, while child processes do not.
double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

namespace {

std::string cacheFolder() {
    qvpath::cSysqWrapper wrapper;
    return qvpath::cPath(1, wrapper).GetPath();
}

}  // namespace

// Cache files are named "<stem>_<hash>.db".
void removeCachesOf(const std::string& source) {
    // The trailing underscore keeps sizes apart: "import_1000_" matches no cache file of
    // import_10000.
    const std::string prefix = fs::path(source).stem().string() + "_";
    std::error_code ignored;
    // With an error code given, a folder that cannot be opened yields an empty loop instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(cacheFolder(), ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ".db") fs::remove(entry.path(), ignored);
    }
}

std::string cacheFileOf(const std::string& source) {
    const std::string prefix = fs::path(source).stem().string() + "_";
    // The first round finds a cache that is already there. Otherwise the source is opened, which
    // imports it, and closed again, and the second round looks once more. A failed open ends the
    // search at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(cacheFolder(), ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ".db") return entry.path().string();
        }
        uint32_t database = 0;
        if (qvdbOpenDatabase(source.c_str(), &database) != 0) return std::string();
        qvdbCloseDatabase(database, 1);
    }
    return std::string();
}

const std::string& scaleFolder() { return folderText(); }
void setScaleFolder(const std::string& folder) { folderText() = folder; }

// The text is generated once per size as a master and copied for each role. Copies differ only in
// their stem, which names the cache, so removing the caches of one role leaves those of the others
// in place. Files already present are reused; the result is empty when the master cannot be
// written.
std::string syntheticSource(const std::string& role, int signals) {
    const std::string path = scaleFolder() + "/" + role + "_" + std::to_string(signals) + ".dbc";
    const std::string master = scaleFolder() + "/synthetic_" + std::to_string(signals) + ".dbc";
    if (!writeSyntheticDbc(master, signals)) return std::string();
    std::error_code ignored;
    if (!fs::exists(path)) fs::copy_file(master, path, ignored);
    return path;
}

const PeerResult& peerResult(const std::string& tool, int signals) {
    static std::map<std::pair<std::string, int>, PeerResult> results;
    const auto key = std::make_pair(tool, signals);
    if (auto found = results.find(key); found != results.end()) return found->second;
    // The entry exists before the tool runs, so a failed run is remembered with ok false and not
    // tried again. References into a std::map stay valid as other entries are added, which lets
    // callers hold the result.
    PeerResult& result = results[key];
    const std::string source = syntheticSource("peer", signals);
    const std::string command = "PYTHONPATH='" KEL_SHARED_DIR "/oracles/python' /usr/bin/python3 '" KEL_SOURCE_DIR
                                "/bench/database_scale/peer_tools.py' " +
                                tool + " '" + source + "' 3 2>/dev/null";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        // The tool must print all four numbers in this order; with fewer, ok stays false even if
        // some fields were filled.
        result.ok = std::fscanf(pipe, "%lf %lf %lf %lf", &result.loadCpuSeconds, &result.signals,
                                &result.walkCpuSeconds, &result.peakKiB) == 4;
        ::pclose(pipe);
    }
    return result;
}

std::map<std::string, double>& summaryFigures() {
    static std::map<std::string, double> figures;
    return figures;
}

namespace {

// The figure or NaN.
double figure(const std::string& name) {
    // Looked up with find, so asking for a missing figure adds none. The NaN passes through the
    // ratios in the tables, and a peer that did not run prints as nan rather than as 0.
    const auto& figures = summaryFigures();
    const auto found = figures.find(name);
    return found == figures.end() ? NAN : found->second;
}

}  // namespace

void printSummary() {
    std::printf("\nCold import, first in a fresh process (CPU seconds, medians; ours/raw the median of the\n"
                "round ratios; goals: ours <= 1.5x raw, canmatrix >= 2.5x ours, peak <= canmatrix)\n");
    std::printf("%8s %9s %9s %9s %10s %10s %9s %9s %11s %11s %10s %10s\n", "signals", "ours", "raw", "ours/raw",
                "canmatrix", "cm/ours", "cantools", "ct/ours", "peak KiB", "cm peak", "faults", "raw faults");
    double firstSize = 0, firstTime = 0, lastSize = 0, lastTime = 0;
    for (int n : kSizes) {
        const std::string size = std::to_string(n);
        const double ours = figure("import/ours/" + size), raw = figure("import/raw/" + size);
        const double cm = figure("import/canmatrix/" + size), ct = figure("import/cantools/" + size);
        if (std::isnan(ours)) continue;
        std::printf("%8d %9.3f %9.3f %9.2f %10.3f %10.2f %9.3f %9.2f %11.0f %11.0f %10.0f %10.0f\n", n, ours, raw,
                    figure("import/ours-over-raw/" + size), cm, cm / ours, ct, ct / ours,
                    figure("import/ours-peak/" + size), figure("import/canmatrix-peak/" + size),
                    figure("import/ours-faults/" + size), figure("import/raw-faults/" + size));
        // A firstSize of 0 means no row was printed yet; the slope below spans the first and last
        // sizes that have a figure.
        if (firstSize == 0) firstSize = n, firstTime = ours;
        lastSize = n, lastTime = ours;
    }
    // Needs two different sizes, or the divisor would be log 1 = 0. From 1000 to 500000 signals,
    // 0.1 s growing to 50 s gives log 500 / log 500 = 1, which is linear; growing to 100 s gives
    // about 1.11.
    if (lastSize > firstSize)
        std::printf("log-log slope of ours from %.0f to %.0f signals: %.3f (goal <= 1.1)\n", firstSize, lastSize,
                    std::log(lastTime / firstTime) / std::log(lastSize / firstSize));
    std::printf("\nWarm import, repeated in one process (CPU seconds)\n");
    std::printf("Floor: the raw insert plus the cheapest pass over the file that finds and converts every row;\n"
                "our reader alone (file to model, no rows); the rest of ours (rows, checks, cache)\n");
    std::printf("%8s %9s %9s %9s %9s %9s %9s %9s %10s %9s\n", "signals", "ours", "raw", "ours/raw", "parse",
                "floor", "ours/floor", "reader", "reader/raw", "rest/raw");
    for (int n : kSizes) {
        const std::string size = std::to_string(n);
        // The floor is raw + parse. With ours 3.0, raw 1.5, parse 0.5 and reader 1.2, the floor is
        // 2.0, ours/floor 1.50 and rest/raw (3.0 - 1.2) / 1.5 = 1.20.
        const double parse = figure("import/floor-parse/" + size), raw = figure("import/raw-warm/" + size);
        const double ours = figure("import/ours-warm/" + size), reader = figure("import/reader/" + size);
        if (std::isnan(ours) || std::isnan(raw)) continue;
        std::printf("%8d %9.3f %9.3f %9.2f %9.3f %9.3f %9.2f %9.3f %10.2f %9.2f\n", n, ours, raw, ours / raw, parse,
                    raw + parse, ours / (raw + parse), reader, reader / raw, (ours - reader) / raw);
    }

    std::printf("\nAPI walk (signals/s; goals: >= 150k/s at 100k and joined/ours <= 5)\n");
    std::printf("%8s %12s %12s %11s %12s %9s %12s %12s\n", "signals", "ours", "joined", "joined/ours", "row SELECTs",
                "row/ours", "canmatrix", "cantools");
    for (int n : kSizes) {
        const std::string size = std::to_string(n);
        // These are rates, not times, so a ratio over ours above 1 means the other walk is faster.
        const double ours = figure("walk/ours/" + size), joined = figure("walk/joined/" + size);
        const double raw = figure("walk/raw/" + size);
        if (std::isnan(ours)) continue;
        std::printf("%8d %12.0f %12.0f %11.2f %12.0f %9.2f %12.0f %12.0f\n", n, ours, joined, joined / ours, raw,
                    raw / ours, figure("walk/canmatrix/" + size), figure("walk/cantools/" + size));
    }

    std::printf("\nConversion session creation (us per listed signal; goal < 20 and linear)\n");
    for (int n : kSizes) {
        const double us = figure("session/us-per-signal/" + std::to_string(n));
        // One frame in five is multiplexed and not listed, so a database of 1000 signals lists
        // 800.
        if (!std::isnan(us)) std::printf("%8d signals listed (database of %d): %9.2f us/signal\n", n / 5 * 4, n, us);
    }
}

}  // namespace kelbench
