// The memory an LDF import may ask for: a file whose model may not fit in
// what the process can still get is refused before the parse.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "database/ldf/LdfImport.h"
#include "database/ldf/LdfMemoryBudget.h"
#include "kelvornStatus.h"
#include "support/TestSupport.h"

namespace {

using namespace kelvornldf;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kNoLimit = static_cast<std::uint64_t>(RLIM_INFINITY);

TEST(LdfMemoryBudget, AvailableMemoryIsTheSmallerOfFreeMemoryAndTheAddressLimit) {
    const std::string meminfo = "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    2048 kB\n";
    struct Case {
        const char* what;
        std::string meminfo;
        std::uint64_t limit;
        std::uint64_t mapped;
        std::uint64_t available;
    } cases[] = {
        {"free memory only", meminfo, kNoLimit, 0, 2 * kMiB},
        {"a limit above free memory", meminfo, 100 * kMiB, 10 * kMiB, 2 * kMiB},
        {"a limit below free memory", meminfo, 11 * kMiB, 10 * kMiB, 1 * kMiB},
        {"a limit already used up", meminfo, 10 * kMiB, 12 * kMiB, 0},
        {"no MemAvailable line", "MemTotal: 5 kB\n", kNoLimit, 0, UINT64_MAX},
        {"no figures at all", "", 7 * kMiB, 3 * kMiB, 4 * kMiB},
        {"a value that is no number", "MemAvailable: x kB\n", kNoLimit, 0, UINT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(availableMemory(c.meminfo, c.limit, c.mapped), c.available);
    }
    EXPECT_EQ(importMemoryNeed(1000), 1000 * kImportBytesPerFileByte);
    EXPECT_EQ(importMemoryNeed(UINT64_MAX / 2), UINT64_MAX);
    EXPECT_GT(availableMemoryNow(), 0u);
}

// In a child whose address space leaves 64 MB free, a 4 MB file (which may
// need 160 MB) is refused with the out-of-memory status before its model is
// built (the child has no database: a parse would reach the conversion).
TEST(LdfMemoryBudget, AFileTooLargeForTheMemoryLeftIsRefusedBeforeTheParse) {
    keltest::TempDir dir;
    const std::string path = dir.file("large.ldf");
    {
        std::ofstream out(path);
        out << "LIN_description_file;\nLIN_protocol_version = \"2.1\";\nLIN_language_version = \"2.1\";\n"
               "LIN_speed = 19.2 kbps;\nNodes {\n  Master: M, 5 ms, 0.1 ms;\n  Slaves: S;\n}\nSignals {\n";
        for (int i = 0; out.tellp() < static_cast<std::streamoff>(4 * kMiB); ++i) out << "  s" << i << ": 8, 0, S, M;\n";
        out << "}\n";
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        statm >> pages;
        const rlim_t limit = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + 64 * kMiB;
        const rlimit cap{limit, limit};
        if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(2);
        ToParseResult result;
        readLdf(path.c_str(), nullptr, result);
        ::_exit(result.ToStatus() == kelvornErrOutOfMemory ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the limit could not be set, 1: not refused";
}

}  // namespace
