/*
 * Checks the plain functions behind signal sessions, with no session or bus involved. Names are
 * parsed into an object class and name, caller buffers are divided among signals, and queue sizes
 * are worked out from rates and periods. The expected numbers pin the rounding and the limits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plugin/signalsessions/ItemName.h"
#include "plugin/signalsessions/SignalBuffers.h"
#include "plugin/signalsessions/SignalSessionIds.h"
#include "plugin/signalsessions/WaveformQueue.h"

using namespace kelvrnpi;

TEST(ItemName, TriggerFormsAndClasses) {
    struct Case {
        std::string name;
        bool trigger;
        uint32_t classCode;
        std::string object;
    };
    const std::vector<Case> cases = {
        {"EngineSpeed", false, kClassCodeSignal, "EngineSpeed"},
        {":trigger:", false, kClassCodeSignal, ":trigger:"},  // nine characters: a plain name
        {":trigger:.Engine", true, kClassCodeFrame, "Engine"},
        {"Engine.:trigger:", true, kClassCodeFrame, "Engine"},
        {":trigger:_Engine", true, kClassCodeFrame, "Engine"},  // any separator
        {":trigger:.pdu-Status", true, kClassCodePdu, "Status"},
        {"pdu-Status.:trigger:", true, kClassCodePdu, "Status"},
        {":trigger:.Engine.Speed", true, kClassCodeSignal, "Engine.Speed"},
        {":trigger:.pdu-Status.Mode", true, kClassCodeSignal, "Status.Mode"},
        {"Engine.Speed.:trigger:", true, kClassCodeSignal, "Engine.Speed"},
        {"x:trigger:", true, kClassCodeFrame, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker takes one separator with it, whatever character that is. In "x:trigger:" the
        // x is that separator, which leaves an empty object name.
        const tItemName item = ParseItemName(c.name);
        EXPECT_EQ(item.trigger, c.trigger);
        EXPECT_EQ(item.classCode, c.classCode);
        EXPECT_EQ(item.objectName, c.object);
    }
}

TEST(SignalBuffers, BlocksFollowTheRoundedStride) {
    double values[40] = {};
    // 3 entries in 100 bytes: 33 bytes each, blocks 32 bytes apart.
    EXPECT_EQ(BytesPerEntry(100, 3), 33u);
    // 33 is rounded down to a multiple of 8, so each block holds 4 whole doubles.
    EXPECT_EQ(EntryStride(100, 3), 32u);
    auto blocks = SplitIntoBlocks(values, 100, 3);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1], values + 4);
    EXPECT_EQ(blocks[2], values + 8);
    EXPECT_EQ(BytesPerEntry(100, 0), 0u);
    auto none = SplitIntoBlocks<double>(nullptr, 100, 2);
    EXPECT_EQ(none[1], nullptr);
    // Here 5 counts elements, not bytes, so block 2 starts at 2 * 5 = 10.
    auto equal = SplitIntoEqualBlocks(values, 5, 3);
    EXPECT_EQ(equal[2], values + 10);
}

TEST(WaveformQueue, SamplesOfTheQueueDuration) {
    EXPECT_EQ(QueueSamples(1000.0, kInitialQueueDuration), 400u);
    EXPECT_EQ(QueueSamples(1000.0, 0.0), 1u);  // never below one sample
    // 1e21 samples do not fit in 32 bits, so the largest value is returned.
    EXPECT_EQ(QueueSamples(1e12, 1e9), std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(QueueSamples(std::nan(""), 1.0), 1u);
}

TEST(WaveformQueue, BytesAndCoveredDurationOfAFrameQueue) {
    // 1000 samples at 1000 Hz, 10 ms frames of 24 bytes: 100 frames.
    const uint32_t bytes = QueueBytesFor(24, 1.0, 0.01);
    // 100 frames * 24 bytes, plus 12 extra bytes.
    EXPECT_EQ(bytes, 2412u);
    // Only whole frames count: 2412 / 24 gives 100, times 0.01 s is 1 s.
    EXPECT_DOUBLE_EQ(CoveredDuration(bytes, 24, 0.01), 1.0);
    // A frame without a period is sized as if sent every 0.5 ms.
    EXPECT_EQ(QueueBytesFor(24, 0.01, 0.0), 24u * 20 + 12);
    EXPECT_DOUBLE_EQ(CoveredDuration(24 * 20, 24, 0.0), 0.01);
    EXPECT_EQ(QueueBytesFor(24, 1e12, 0.001), std::numeric_limits<uint32_t>::max());
    // A frame size of 0 covers no time instead of dividing by zero.
    EXPECT_EQ(CoveredDuration(100, 0, 0.01), 0.0);
}
