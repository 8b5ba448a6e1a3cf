#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugin/hwaccess/cTimeout.h"

namespace {

using kelvrnpi::cTimeout;

struct tTimeoutCase {
    double seconds;
    cTimeout::tKind kind;
    uint32_t minRemaining;
    uint32_t maxRemaining;
};

TEST(TimeoutTest, KindAndRemainingFollowTheSeconds) {
    const double inf = std::numeric_limits<double>::infinity();
    const tTimeoutCase cases[] = {
        {-1.0, cTimeout::kInfinite, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {std::nan(""), cTimeout::kInfinite, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {inf, cTimeout::kInfinite, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {4294967.296, cTimeout::kInfinite, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0.0, cTimeout::kZero, 0, 0},
        {0.0004, cTimeout::kFinite, 0, 0},
        {0.0015, cTimeout::kFinite, 1, 2},
        {10.0, cTimeout::kFinite, 9000, 10000},
        {4294967.295, cTimeout::kFinite, 4294960000u, 4294967295u},
    };
    for (const auto& c : cases) {
        cTimeout t;
        t.SetSeconds(c.seconds);
        EXPECT_EQ(t.GetKind(), c.kind) << c.seconds;
        const uint32_t left = t.GetRemaining();
        EXPECT_GE(left, c.minRemaining) << c.seconds;
        EXPECT_LE(left, c.maxRemaining) << c.seconds;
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
