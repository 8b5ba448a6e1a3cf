#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "plugin/hwaccess/cTimeout.h"

namespace {

using kelvrnpi::cTimeout;

struct tTimeoutCase {
    double seconds;
    cTimeout::tKind kind;
    uint32_t remaining;  // milliseconds, read at once
};

TEST(TimeoutTest, KindAndRemainingFollowTheSeconds) {
    const double inf = std::numeric_limits<double>::infinity();
    const tTimeoutCase cases[] = {
        {-1.0, cTimeout::kInfinite, 0xFFFFFFFFu},
        {std::nan(""), cTimeout::kInfinite, 0xFFFFFFFFu},
        {inf, cTimeout::kInfinite, 0xFFFFFFFFu},
        {4294967.296, cTimeout::kInfinite, 0xFFFFFFFFu},
        {0.0, cTimeout::kZero, 0},
        {0.0004, cTimeout::kFinite, 0},
        {0.0015, cTimeout::kFinite, 2},  // halves away from zero, not cut to 1
        {0.0014, cTimeout::kFinite, 1},
        {10.0, cTimeout::kFinite, 10000},
        {4294967.295, cTimeout::kFinite, 4294967295u},
    };
    for (const auto& c : cases) {
        // Read at once: a try that a pause of the thread stretched to a whole
        // millisecond or more is made again.
        cTimeout t;
        uint32_t left = 0;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const auto before = std::chrono::steady_clock::now();
            t.SetSeconds(c.seconds);
            left = t.GetRemaining();
            if (std::chrono::steady_clock::now() - before < std::chrono::microseconds(900)) break;
        }
        EXPECT_EQ(t.GetKind(), c.kind) << c.seconds;
        EXPECT_EQ(left, c.remaining) << c.seconds;
    }
}

TEST(TimeoutTest, FiniteTimeoutRunsOut) {
    cTimeout t(0.02);
    EXPECT_FALSE(t.IsExpired());
    while (t.GetRemaining() > 0) {
    }
    EXPECT_TRUE(t.IsExpired());
    EXPECT_FALSE(cTimeout(-1.0).IsExpired());
    EXPECT_TRUE(cTimeout(0.0).IsExpired());
}

}  // namespace
