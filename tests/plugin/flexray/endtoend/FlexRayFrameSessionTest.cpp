// FlexRay frame sessions: outputs on FlexRay1, inputs on FlexRay2.
#include "tests/plugin/flexray/endtoend/FlexRayClusterFixture.h"

namespace e2etest {
namespace {

class FlexRayFrames : public FlexRayClusterFixture {};

TEST_F(FlexRayFrames, AStaticFrameCrossesTheBus) {
    ASSERT_FALSE(HasFatalFailure());
    AddFrame({"Static7", 7, 32});
    const tSessionRef input = Open(":memory:", kFlexCluster, "Static7", "FlexRay2", qvMode_FrameInQueued);
    const tSessionRef output = Open(":memory:", kFlexCluster, "Static7", "FlexRay1", qvMode_FrameOutQueued);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    tFrame frame;
    frame.identifier = 7;
    frame.type = kTypeFlexRay;
    frame.flags = kChannelA << 4;
    frame.payload = Pattern(32, 1);
    const std::vector<uint8_t> bytes = Pack({frame});
    const tApiStatus written = qvWriteFrame(output, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0);
    ASSERT_EQ(written, 0) << StatusText(written);
    const std::vector<tFrame> got = ReadFor(input, [](const std::vector<tFrame>& f) { return !f.empty(); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].identifier, 7u);
    EXPECT_EQ(got[0].type, kTypeFlexRay);
    EXPECT_EQ(got[0].payload, frame.payload);
}

}  // namespace
}  // namespace e2etest
