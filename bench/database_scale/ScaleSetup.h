#pragma once
// Shared state of the scale benchmarks: the working folder, the synthetic
// sources by size, the peers' results and the summary the run prints.
#include <cstdint>
#include <map>
#include <string>

namespace kelbench {

// Sizes (signals) the benchmarks run at.
inline constexpr int kSizes[] = {1000, 10000, 100000, 500000};

// The run's folder (below the simulated root).
const std::string& scaleFolder();
void setScaleFolder(const std::string& folder);

// The synthetic source of `signals` signals named `<role>_<signals>.dbc`;
// each role gets its own copy so that its cache is its own.
std::string syntheticSource(const std::string& role, int signals);

// The cache file made from `source`, imported first when there is none;
// empty on failure.
std::string cacheFileOf(const std::string& source);
// Removes the cache files made from `source`.
void removeCachesOf(const std::string& source);
// CPU seconds of this process so far.
double processCpuSeconds();

// What a peer measured on one file (see peer_tools.py); ok false when the
// tool could not run.
struct PeerResult {
    bool ok = false;
    double loadCpuSeconds = 0;
    double signals = 0;
    double walkCpuSeconds = 0;
    double peakKiB = 0;
};
// Runs the peer once per tool and size; later calls return the first result.
const PeerResult& peerResult(const std::string& tool, int signals);

// Figures the summary prints after the run, by name ("import/ours/1000").
std::map<std::string, double>& summaryFigures();
void printSummary();

}  // namespace kelbench
