#pragma once
// Cold samples: one piece of work run first in a fresh process (the
// benchmark program started again with "--cold-sample"), measured inside
// that process around the work alone, so that what a first import pays
// (dynamic loading, first-use set-up, fresh heap and cache pages) is in the
// figure and what the benchmark program itself does at start is not.
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace kelbench {

// What one sample measured in its process.
struct ColdFigures {
    bool ok = false;
    double cpuSeconds = 0;   // user + system, around the work
    double minorFaults = 0;  // page faults around the work
    double peakKiB = 0;      // the peak resident memory of the sample's process
};

// The timed step of a sample; false when the work failed.
using ColdStep = std::function<bool()>;
// Prepares a sample from its arguments (not timed) and returns its timed
// step; an empty step when it cannot run.
using ColdWork = std::function<ColdStep(const std::vector<std::string>& args)>;

// Registers work under a name; returns true so that it can initialise a
// namespace-scope constant.
bool registerColdWork(const std::string& name, ColdWork work);

// Call first in main: when the process was started as a sample, runs it,
// sets `exitCode` and returns true.
bool runColdChild(int argc, char** argv, int& exitCode);

// The main of a benchmark program with cold samples: the sample when the
// process was started as one, the benchmarks otherwise.
int benchmarkMain(int argc, char** argv);

// One sample: registered work and its arguments.
struct ColdRun {
    std::string work;
    std::vector<std::string> args;
};

// Runs the work in a fresh process.
ColdFigures runCold(const ColdRun& run);

// A and B in turn, `rounds` times each; the median of each figure and the
// median of the per-round ratios A/B.
struct ColdComparison {
    bool ok = false;
    ColdFigures a, b;
    double ratio = 0;       // CPU A / CPU B
    double faultRatio = 0;  // minor faults A / B
};
ColdComparison compareCold(const ColdRun& a, const ColdRun& b, int rounds);

// Median of `rounds` samples of one run.
ColdFigures medianCold(const ColdRun& run, int rounds);

// Puts a comparison on a benchmark run with UseManualTime and one
// iteration: A's median CPU as its time, the rest as counters named with
// the two prefixes ("import_ms", "raw_ms", "import/raw", ...). Skips with an
// error when a sample failed.
void reportCold(benchmark::State& state, const ColdComparison& comparison, const std::string& a, const std::string& b);

}  // namespace kelbench
