// Real-time kernel detection.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "foundation/sysroot/kelSysroot.h"
#include "foundation/vbx/core/vbxRealtime.h"
#include "support/TestSupport.h"

namespace vbx = kel::vbx;

// Reads a flag file and checks that only a leading '1' counts as set, then checks that a process
// keeps its first answer. The parsing test calls the reader directly on files in a temporary
// folder. The caching test starts this same executable again for each case, because an answer
// already held by the process would hide the next file.
TEST(RealTimeFlag, FirstByteOfTheFileDecides) {
    keltest::TempDir dir;
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nullopt: no file
        bool expected;
    } cases[] = {
        {"one_newline", "1\n", true}, {"one", "1", true},      {"ten", "10", true},
        {"zero", "0\n", false},       {"empty", "", false},     {"absent", std::nullopt, false},
        {"space_one", " 1", false},   {"two", "2", false},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        if (c.content) keltest::writeFile(path, *c.content);
        EXPECT_EQ(vbx::ReadRealTimeFlag(path.c_str()), c.expected) << c.name;
    }
    // A directory exists but cannot be read for content, which must count as not set.
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    EXPECT_FALSE(vbx::ReadRealTimeFlag(dir.file("folder").c_str())) << "unreadable as a file";
}

// Run in a child process by the test below: reports the flag, changes the
// file, and reports the flag again.
TEST(RealTimeFlag, DISABLED_ChildProbe) {
    const bool first = vbx::IsRealTimeKernel();
    // The file now says the opposite of the first answer, so a fresh read would show up in the
    // output. The second query goes through the other spelling of the function, so both must share
    // one stored answer.
    keltest::writeFile(kelsysroot::Resolve("/sys/kernel/realtime"), first ? "0" : "1");
    std::printf("flag=%d again=%d\n", first ? 1 : 0, vbx::IsRealtimeKernel() ? 1 : 0);
}

TEST(RealTimeFlag, ReadOncePerProcessUnderTheSimulatedRoot) {
    char self[4096] = {};
    // readlink adds no terminator; the byte held back stays zero from the initializer.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    struct Case {
        std::optional<std::string> content;
        const char* expected;
    } cases[] = {{"1\n", "flag=1 again=1"}, {"0\n", "flag=0 again=0"}, {std::nullopt, "flag=0 again=0"}};
    for (const auto& c : cases) {
        keltest::TempDir root;
        if (c.content) keltest::writeFile(root.file("sys/kernel/realtime"), *c.content);
        int status = -1;
        // The variable is set in the command itself, so only the child sees the temporary root.
        const std::string out = keltest::runCommand(
            "KELVORN_SYSROOT='" + root.path() + "' '" + self +
                "' --gtest_also_run_disabled_tests --gtest_filter=RealTimeFlag.DISABLED_ChildProbe",
            &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    }
}
