/*
 * Checks how paths are mapped below the root named by KELVORN_SYSROOT; the variable changes
 * between cases in one process, so each lookup has to follow its current value.
 */
#include "foundation/sysroot/kelSysroot.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using keltest::ScopedEnv;

TEST(Sysroot, UnsetOrEmptyLeavesPathsAlone) {
    // The cast lets the braced list deduce one element type. Null stands for an unset variable,
    // and a root of "/" counts as inactive too.
    for (const char* value : {static_cast<const char*>(nullptr), "", "/"}) {
        ScopedEnv env("KELVORN_SYSROOT", value ? std::optional<std::string>(value) : std::nullopt);
        EXPECT_FALSE(kelsysroot::IsActive());
        EXPECT_EQ(kelsysroot::Resolve("/proc/driver/kel"), "/proc/driver/kel");
    }
}

TEST(Sysroot, ResolvesAbsolutePathsBelowTheRoot) {
    struct Case { const char* root; const char* in; const char* out; };
    const Case cases[] = {
        {"/tmp/sim", "/dev/kel0", "/tmp/sim/dev/kel0"},
        {"/tmp/sim/", "/etc/kelware/parley.ini", "/tmp/sim/etc/kelware/parley.ini"},
        {"/tmp/sim", "relative/file", "relative/file"},
        {"/tmp/sim", "/tmp/sim/dev/kel0", "/tmp/sim/dev/kel0"},
        {"/tmp/sim", "/tmp/simulated", "/tmp/sim/tmp/simulated"},
        {"/tmp/sim", "/tmp/sim", "/tmp/sim"},
    };
    // The prefix must end at a separator: /tmp/simulated is still mapped, /tmp/sim/dev/kel0 is not
    // mapped twice.
    for (const Case& c : cases) {
        ScopedEnv env("KELVORN_SYSROOT", std::string(c.root));
        EXPECT_TRUE(kelsysroot::IsActive());
        EXPECT_EQ(kelsysroot::Resolve(c.in), c.out) << c.root << " " << c.in;
    }
}
