// The scale benchmarks run below a temporary simulated root: the program
// runs itself again there, and once more per cold sample
// (bench/cold/ColdSample.h).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "ScaleSetup.h"
#include "bench/cold/ColdSample.h"
#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"

namespace {

// Works inside the simulated root: the cache folder and the scale folder are set up first, because
// cold samples and benchmarks alike build their paths from them.
int runChild(int argc, char** argv) {
    qvpath::cSysqWrapper wrapper;
    std::filesystem::create_directories(qvpath::cPath(1, wrapper).GetPath());  // database cache
    kelbench::setScaleFolder(std::getenv("KELVORN_SYSROOT"));
    int exitCode = 0;
    // When this takes the run, neither the benchmarks nor the summary follow.
    if (kelbench::runColdChild(argc, argv, exitCode)) return exitCode;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kelbench::printSummary();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("KEL_SCALE_BENCH_CHILD")) return runChild(argc, argv);
    char root[] = "/tmp/kelvorn-scale-bench-XXXXXX";
    if (!mkdtemp(root)) return 1;
    // Set before the command starts so that the child inherits them; the loader reads
    // LD_LIBRARY_PATH only at program start.
    setenv("KEL_SCALE_BENCH_CHILD", "1", 1);
    setenv("KELVORN_SYSROOT", root, 1);
    setenv("LD_LIBRARY_PATH", KEL_SCALE_BENCH_LIBRARY_DIR, 1);
    std::string command = std::string("'") + argv[0] + "'";
    for (int i = 1; i < argc; ++i) command += std::string(" '") + argv[i] + "'";
    const int status = std::system(command.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    // std::system gives a wait status, not an exit code: a child's exit 1 arrives as 256, whose
    // low byte is 0.
    return status == 0 ? 0 : 1;
}
