// The two time-stamp forms.
#include <gtest/gtest.h>

#include "api/core/Timestamps.h"

namespace {

using nVORNAPI120::Convert100nsTo1ns;
using nVORNAPI120::Convert1nsTo100ns;
using nVORNAPI120::kEpochDifference100ns;

// Checks both directions between 100 ns counts and nanoseconds, which differ in unit and in
// starting point by kEpochDifference100ns. Going to nanoseconds can fail, below the starting point
// or past 64 bits; going back cannot, but has to round.
TEST(Timestamps, HundredNanosecondsToNanoseconds) {
    struct tCase {
        uint64_t from;
        bool ok;
        uint64_t to;
    };
    const tCase cases[] = {
        {kEpochDifference100ns, true, 0},
        {kEpochDifference100ns - 1, false, 0},
        {0, false, 0},
        {kEpochDifference100ns + 1, true, 100},
        // 2185 and later: still exact, no wrap.
        {184467440737095517ull, true, (184467440737095517ull - kEpochDifference100ns) * 100},
        // The last value whose nanoseconds fit 64 bits, and the first that does not.
        {kEpochDifference100ns + UINT64_MAX / 100, true, (UINT64_MAX / 100) * 100},
        {kEpochDifference100ns + UINT64_MAX / 100 + 1, false, 0},
        {UINT64_MAX, false, 0},
    };
    for (const tCase& c : cases) {
        // A refused conversion must overwrite this with 0.
        uint64_t to = 12345;
        EXPECT_EQ(Convert100nsTo1ns(c.from, &to), c.ok) << c.from;
        EXPECT_EQ(to, c.to) << c.from;
    }
}

// 49 rounds to 0 and 50 to 1. Adding 50 before dividing would wrap at the largest value.
TEST(Timestamps, NanosecondsToHundredNanosecondsRoundsHalfUp) {
    EXPECT_EQ(Convert1nsTo100ns(0), kEpochDifference100ns);
    EXPECT_EQ(Convert1nsTo100ns(49), kEpochDifference100ns);
    EXPECT_EQ(Convert1nsTo100ns(50), kEpochDifference100ns + 1);
    EXPECT_EQ(Convert1nsTo100ns(149), kEpochDifference100ns + 1);
    EXPECT_EQ(Convert1nsTo100ns(150), kEpochDifference100ns + 2);
    EXPECT_EQ(Convert1nsTo100ns(UINT64_MAX), kEpochDifference100ns + UINT64_MAX / 100);  // ...615: rounds down
}

TEST(Timestamps, RoundTripReturnsTheSameValue) {
    // The results are whole multiples of 100, so rounding changes nothing on the way back.
    for (uint64_t from : std::initializer_list<uint64_t>{kEpochDifference100ns, kEpochDifference100ns + 1, 130000000000000000ull,
                          184467440737095516ull, 184467440737095517ull, kEpochDifference100ns + UINT64_MAX / 100}) {
        uint64_t nanoseconds = 0;
        ASSERT_TRUE(Convert100nsTo1ns(from, &nanoseconds));
        EXPECT_EQ(Convert1nsTo100ns(nanoseconds), from);
    }
}

}  // namespace
