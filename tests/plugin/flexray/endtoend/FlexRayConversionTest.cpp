// FlexRay conversion sessions (mode 12) on the cluster of the bus tests:
// PDUs at byte and non-byte start bits, frames keyed by slot, cycle and
// channel, and frames converted on one side crossing the simulated bus.
#include "tests/plugin/flexray/endtoend/FlexRayClusterFixture.h"

namespace e2etest {
namespace {

class FlexRayConversion : public FlexRayClusterFixture {
protected:
    void SetUp() override {
        FlexRayClusterFixture::SetUp();
        if (HasFatalFailure()) return;
        // Slot 22 on channel B in cycles 1, 5, ..., 61: "Front" at bit 0,
        // "Odd" at bit 12.
        m_mixed = AddFrame({"Mixed", 22, 8, kChannelB, 4, 1});
        AddSignal(AddPdu("Front", 1, m_mixed, 0), "FrontVal", 0, 8);
        AddSignal(AddPdu("Odd", 2, m_mixed, 12), "OddVal", 0, 16);
        m_session = Open(":memory:", kFlexCluster, kList, "", qvMode_SignalConversionSinglePoint);
    }

    std::vector<uint8_t> ToFrames(const std::vector<double>& values) {
        std::vector<uint8_t> frames(256);
        uint32_t size = 0;
        const tApiStatus status = qvConvertSignalsToFramesSinglePoint(
            m_session, values.data(), static_cast<uint32_t>(values.size() * 8), frames.data(),
            static_cast<uint32_t>(frames.size()), &size);
        EXPECT_EQ(status, 0) << StatusText(status);
        frames.resize(size);
        return frames;
    }
    std::vector<double> ToValues(const std::vector<uint8_t>& frames) {
        std::vector<double> values(2);
        const tApiStatus status = qvConvertFramesToSignalsSinglePoint(
            m_session, frames.data(), static_cast<uint32_t>(frames.size()), values.data(),
            static_cast<uint32_t>(values.size() * 8), nullptr, 0);
        EXPECT_EQ(status, 0) << StatusText(status);
        return values;
    }

    static constexpr const char* kList = "pdu-Front.FrontVal,pdu-Odd.OddVal";
    uint32_t m_mixed = 0;
    tSessionRef m_session = 0;
};

TEST_F(FlexRayConversion, SignalsBecomeTheFrameByteForByte) {
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(m_session, 0u);
    const std::vector<tFrame> frames = [&] {
        const std::vector<uint8_t> bytes = ToFrames({0x5A, 0xABCD});
        return Unpack(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].identifier, 22u);
    EXPECT_EQ(frames[0].type, kTypeFlexRay);
    EXPECT_EQ(frames[0].flags, kChannelB << 4);
    EXPECT_EQ(frames[0].info, 1u);  // base cycle
    // 0xABCD at bit 12: low nibble of byte 1, byte 2, high nibble of byte 3.
    EXPECT_EQ(frames[0].payload, (std::vector<uint8_t>{0x5A, 0xD0, 0xBC, 0x0A, 0, 0, 0, 0}));
}

TEST_F(FlexRayConversion, FramesAreKeyedBySlotCycleAndChannel) {
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(m_session, 0u);
    auto frame = [](uint8_t info, uint8_t channels, uint8_t front) {
        tFrame f;
        f.identifier = 22;
        f.type = kTypeFlexRay;
        f.flags = static_cast<uint8_t>(channels << 4);
        f.info = info;
        f.payload = {front, 0x40, 0x23, 0x01, 0, 0, 0, 0};  // Odd = 0x1234
        return f;
    };
    EXPECT_EQ(ToValues(Pack({frame(5, kChannelB, 7)})), (std::vector<double>{7, 0x1234}));
    EXPECT_EQ(ToValues(Pack({frame(61, kChannelB, 8)})), (std::vector<double>{8, 0x1234}));
    // Cycle 2, channel A or both channels is another frame: ignored.
    EXPECT_EQ(ToValues(Pack({frame(2, kChannelB, 9), frame(5, kChannelA, 10), frame(9, kChannelAB, 11)})),
              (std::vector<double>{8, 0x1234}));
}

TEST_F(FlexRayConversion, ConvertedFramesCrossTheBusAndConvertBack) {
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(m_session, 0u);
    const tSessionRef input = Open(":memory:", kFlexCluster, "", "FlexRay2", qvMode_FrameInStream);
    const tSessionRef output = Open(":memory:", kFlexCluster, "", "FlexRay1", qvMode_FrameOutStream);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    ASSERT_EQ(qvStart(output, 0), 0);
    // Cycles pass as the test steps them: the frame is written before its
    // cycle, however busy the machine.
    Hold();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<uint8_t> bytes = ToFrames({0x11, 0xBEEF});
    ASSERT_EQ(qvWriteFrame(output, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0), 0);
    const std::vector<tFrame> got = Receive(input, [](const std::vector<tFrame>& f) { return !f.empty(); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].identifier, 22u);
    EXPECT_EQ(got[0].info, 1u);  // the stream frame waited for its base cycle
    // The frame of a static slot arrives with the slot's padding; without
    // it, as long as its database frame, it carries its cycle and converts
    // back.
    const std::vector<tFrame> sent = Unpack(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(got[0].payload, Padded(sent[0].payload));
    tFrame frame = got[0];
    frame.payload.resize(sent[0].payload.size());
    ToFrames({0, 0});
    EXPECT_EQ(ToValues(Pack({frame})), (std::vector<double>{0x11, 0xBEEF}));
}

}  // namespace
}  // namespace e2etest
