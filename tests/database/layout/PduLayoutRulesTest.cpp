// The signal flags of a PDU layout against the rule itself: every pair of
// records that can be in the payload at once is walked bit by bit.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "database/layout/CBoolMap.h"
#include "database/layout/LayoutFlags.h"
#include "database/layout/LayoutRules.h"
#include "database/layout/SignalBitWalk.h"

using namespace kelvorndb;

namespace {

// The flags by the rule's definition: outside when the walk leaves the
// payload; overlap when another record present at the same time shares a bit.
std::vector<uint32_t> pairwiseFlags(const std::vector<SignalRecord>& records, int64_t bytes) {
    const int64_t bitCount = bytes * 8;
    std::vector<uint32_t> flags(records.size(), 0);
    CBoolMap mine(bitCount);
    for (size_t i = 0; i < records.size(); ++i) {
        const SignalRecord& r = records[i];
        mine.clear();
        // The walk returns true once it leaves the payload, yet the bits inside still count, so a
        // record can be both outside and overlapping.
        if (walkSignalBits(r.startBit, r.bitLength, r.motorola, bitCount, [&](int64_t bit) { mine.set(bit); }))
            flags[i] |= kLayoutSignalOutsidePdu;
        for (size_t j = 0; j < records.size(); ++j) {
            const SignalRecord& s = records[j];
            // A negative multiplexer value means the record is always present, so it is compared
            // with every other one. Values 1 and 2 are never in the payload together and may share
            // bits.
            if (j == i || !(r.muxValue < 0 || s.muxValue < 0 || r.muxValue == s.muxValue)) continue;
            walkSignalBits(s.startBit, s.bitLength, s.motorola, bitCount, [&](int64_t bit) {
                if (mine.test(bit)) flags[i] |= kLayoutSignalOverlap;
            });
        }
        if (r.isMux && r.bitLength > 16) flags[i] |= kLayoutMuxTooWide;
    }
    return flags;
}

}  // namespace

TEST(PduLayoutRules, SignalFlagsFollowThePairwiseRule) {
    // The fixed seed draws the same layouts on each run, so a reported round can be reproduced.
    std::mt19937 random(49);
    for (int round = 0; round < 2000; ++round) {
        const int64_t bytes = 1 + static_cast<int64_t>(random() % 16);
        std::vector<SignalRecord> records(random() % 9);
        for (SignalRecord& r : records) {
            // For one byte this gives -4 to 11, so signals cross both ends of the payload. The
            // cast comes before the subtraction because the random value is unsigned and would
            // wrap below zero.
            r.startBit = static_cast<int64_t>(random() % (bytes * 8 + 8)) - 4;
            // 0 to 19 covers empty signals as well as multiplexers on both sides of the 16 bit
            // limit.
            r.bitLength = static_cast<int64_t>(random() % 20);
            r.motorola = random() % 2 == 0;
            r.muxValue = static_cast<int64_t>(random() % 4) - 2;  // -2, -1: plain; 0, 1: multiplexed
            r.isMux = random() % 8 == 0;
        }
        // finishPduLayout writes the flags into the records it is given, so the reference works
        // from the untouched originals.
        std::vector<SignalRecord> checked = records;
        ASSERT_EQ(finishPduLayout(bytes, 0, true, checked, false), 0u);
        const std::vector<uint32_t> expected = pairwiseFlags(records, bytes);
        for (size_t i = 0; i < records.size(); ++i)
            ASSERT_EQ(checked[i].flags, expected[i]) << "round " << round << ", record " << i;
    }
}

TEST(PduLayoutRules, CasesOfOverlap) {
    struct Case {
        const char* what;
        std::vector<SignalRecord> records;
        std::vector<uint32_t> flags;
    };
    auto rec = [](int64_t start, int64_t length, int64_t mux) {
        SignalRecord r;
        r.startBit = start;
        r.bitLength = length;
        r.muxValue = mux;
        return r;
    };
    // The payload is 64 bits. In "same multiplexer value" the records take bits 0 to 7, 4 to 11
    // and 6 to 9; the first and third share 6 and 7, while the second has another value and stays
    // at 0. In the last case bits 60 to 67 pass the end but still meet bit 62.
    const Case cases[] = {
        {"side by side", {rec(0, 8, -1), rec(8, 8, -1)}, {0, 0}},
        {"one shared bit", {rec(0, 9, -1), rec(8, 8, -1)}, {kLayoutSignalOverlap, kLayoutSignalOverlap}},
        {"three on one bit", {rec(0, 8, -1), rec(7, 1, -1), rec(7, 2, -1)},
         {kLayoutSignalOverlap, kLayoutSignalOverlap, kLayoutSignalOverlap}},
        {"other multiplexer values", {rec(0, 8, 1), rec(0, 8, 2)}, {0, 0}},
        {"same multiplexer value", {rec(0, 8, 1), rec(4, 8, 2), rec(6, 4, 1)},
         {kLayoutSignalOverlap, 0, kLayoutSignalOverlap}},
        {"plain under multiplexed", {rec(0, 8, 3), rec(4, 8, -1), rec(20, 4, 5)},
         {kLayoutSignalOverlap, kLayoutSignalOverlap, 0}},
        {"outside and overlapping", {rec(60, 8, -1), rec(62, 1, -1)},
         {kLayoutSignalOutsidePdu | kLayoutSignalOverlap, kLayoutSignalOverlap}},
    };
    for (const Case& c : cases) {
        // Copied because the cases are const and the call fills in flags.
        std::vector<SignalRecord> records = c.records;
        finishPduLayout(8, 0, true, records, false);
        for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].flags, c.flags[i]) << c.what << ", " << i;
    }
}
