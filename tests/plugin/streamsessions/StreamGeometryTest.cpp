// Data object and geometry of stream sessions, and the element-to-frame
// conversions of the pending and unused counts.
#include <gtest/gtest.h>

#include "plugin/streamsessions/StreamGeometry.h"

namespace kelvrnpi {
namespace {

// Checks the arithmetic behind stream queues on plain numbers, with no session or transport
// involved. A table of inputs goes through ChooseStreamGeometry, and the object type, element
// size, element count and frame unit it picks are compared field by field. The other tests cover
// the two conversions that work with such a geometry: a count of elements into frames, and a
// requested byte size into a count of elements.
struct tGeometryCase {
    const char* name;
    tStreamGeometryInput in;
    tStreamGeometry expected;
};

// A flexRayPayload of -1 means no static length: the frame unit then falls back to the 4-byte
// element, while a length of 32 gives 48.
tStreamGeometryInput Input(uint32_t protocol, bool input, bool variable, uint32_t entry, uint32_t ioMode = 0,
                           int64_t flexRayPayload = -1) {
    tStreamGeometryInput in;
    in.protocol = protocol;
    in.input = input;
    in.variablePayload = variable;
    in.frameEntrySize = entry;
    in.canIoMode = ioMode;
    in.flexRayStaticPayload = flexRayPayload;
    return in;
}

TEST(StreamGeometry, FollowsProtocolDirectionAndPayloadKind) {
    const tGeometryCase cases[] = {
        {"CAN input", Input(kStreamProtocolCan, true, false, 24), {17, 24, 4000, 24}},
        {"CAN output", Input(kStreamProtocolCan, false, false, 24), {1, 24, 4000, 24}},
        {"CAN FD input", Input(kStreamProtocolCan, true, true, 4, 1), {25, 4, 24000, 80}},
        {"CAN FD+BRS output", Input(kStreamProtocolCan, false, true, 4, 2), {9, 4, 24000, 80}},
        {"LIN input", Input(kStreamProtocolLin, true, false, 24), {1, 24, 200, 24}},
        {"LIN output", Input(kStreamProtocolLin, false, false, 24), {1, 24, 200, 24}},
        {"FlexRay input", Input(kStreamProtocolFlexRay, true, true, 4, 0, 32), {25, 4, 120000, 48}},
        {"FlexRay output, no static length", Input(kStreamProtocolFlexRay, false, true, 4), {9, 4, 120000, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tStreamGeometry g = ChooseStreamGeometry(c.in);
        EXPECT_EQ(g.dataObjectType, c.expected.dataObjectType);
        EXPECT_EQ(g.elementSize, c.expected.elementSize);
        EXPECT_EQ(g.elementCount, c.expected.elementCount);
        EXPECT_EQ(g.frameUnit, c.expected.frameUnit);
    }
}

// The result is count * element size / frame unit; true rounds up, false rounds down. 39 elements
// are 156 bytes, which is 1 whole frame of 80. The last case exceeds 32 bits when multiplied and
// is expected to be capped at 0xFFFFFFFF.
TEST(StreamGeometry, ElementsBecomeFramesRoundedByDirection) {
    // CAN FD stream: 4-byte elements, 80 bytes counted as one frame.
    EXPECT_EQ(ElementsToFrames(800, 4, 80, true), 40u);
    EXPECT_EQ(ElementsToFrames(1, 4, 80, true), 1u);
    EXPECT_EQ(ElementsToFrames(1, 4, 80, false), 0u);
    EXPECT_EQ(ElementsToFrames(39, 4, 80, false), 1u);
    EXPECT_EQ(ElementsToFrames(0, 4, 80, true), 0u);
    // Classic CAN: one element per frame.
    EXPECT_EQ(ElementsToFrames(3997, 24, 24, false), 3997u);
    // No overflow for the largest counts.
    EXPECT_EQ(ElementsToFrames(0xFFFFFFFFu, 24, 1, true), 0xFFFFFFFFu);
}

// The request is in bytes and is divided rounding down: 2000 / 24 gives 83. 1000 / 24 would give
// 41, so the floor applies: 64 elements of 24 bytes or 384 of 4, both 1536 bytes.
TEST(StreamGeometry, AResizeNeverGoesBelowTheFloor) {
    EXPECT_EQ(ResizedElementCount(1000, 24), 64u);
    EXPECT_EQ(ResizedElementCount(0, 4), 384u);
    EXPECT_EQ(ResizedElementCount(96000, 4), 24000u);
    EXPECT_EQ(ResizedElementCount(2000, 24), 83u);
}

}  // namespace
}  // namespace kelvrnpi
