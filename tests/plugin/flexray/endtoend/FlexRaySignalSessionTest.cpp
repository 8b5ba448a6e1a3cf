// FlexRay single-point signal sessions: FlexRay1 writes, FlexRay2 reads,
// with frames that carry PDUs and frames that do not.
#include <algorithm>
#include <cmath>

#include "tests/plugin/flexray/endtoend/FlexRayClusterFixture.h"

namespace e2etest {
namespace {

// Sets up one plain frame and one frame carrying two PDUs, then checks that single-point signal
// values written on FlexRay1 reach a session on FlexRay2. SetUp adds the frames, PDUs and signals
// to the database before a test opens its sessions by signal name. The tests open the input first,
// start it, then write to an output they don't start themselves. ReadUntil polls the input,
// because a written value arrives only after a bus cycle has carried it. The last test adds a
// cluster of its own, where the write itself must fail.
class FlexRaySignals : public FlexRayClusterFixture {
protected:
    void SetUp() override {
        FlexRayClusterFixture::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so without this check the
        // frames would be added to a half-built fixture.
        if (HasFatalFailure()) return;
        m_plain = AddFrame({"Plain", 5, 8, kChannelA});
        AddSignal(m_plain, "Speed", 0, 16);
        AddSignal(m_plain, "Gear", 20, 4);
        m_carrier = AddFrame({"Carrier", 15, 32, kChannelAB});
        const uint32_t first = AddPdu("Body", 4, m_carrier, 0, 39);
        const uint32_t second = AddPdu("Chassis", 2, m_carrier, 64, 40);
        AddSignal(first, "Temp", 0, 12);
        AddSignal(first, "Door", 16, 8);
        AddSignal(second, "Load", 0, 16);
    }

    // Reads the input session until every value is as expected (the
    // generous wait at most).
    static std::vector<double> ReadUntil(tSessionRef session, const std::vector<double>& expected) {
        std::vector<double> values(expected.size());
        std::vector<uint64_t> stamps(expected.size());
        const auto end = std::chrono::steady_clock::now() + keltest::kWaitTimeout;
        // When the time runs out the last values read are returned, so the caller's comparison
        // shows what did arrive.
        while (std::chrono::steady_clock::now() < end) {
            // Both buffer sizes are in bytes, 8 for a double and 8 for a time stamp.
            const tApiStatus status =
                qvReadSignalSinglePoint(session, values.data(), static_cast<uint32_t>(values.size() * 8),
                                        stamps.data(), static_cast<uint32_t>(stamps.size() * 8));
            EXPECT_GE(status, 0) << StatusText(status);
            // Comparing doubles exactly works because the expected values are whole numbers. An
            // error ends the loop at once instead of failing again on each poll until the timeout.
            if (status < 0 || values == expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return values;
    }

    uint32_t m_plain = 0;
    uint32_t m_carrier = 0;
};

TEST_F(FlexRaySignals, ValuesCrossTheBusWithAndWithoutPdus) {
    ASSERT_FALSE(HasFatalFailure());
    const std::string list = "Plain.Speed,Plain.Gear,pdu-Body.Temp,pdu-Body.Door,pdu-Chassis.Load";
    const tSessionRef input = Open(":memory:", kFlexCluster, list, "FlexRay2", qvMode_SignalInSinglePoint);
    const tSessionRef output = Open(":memory:", kFlexCluster, list, "FlexRay1", qvMode_SignalOutSinglePoint);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    // In list order, and close to the signals' widths: 4660 is 0x1234 in 16 bits, 9 fits 4 bits,
    // 2748 is 0xABC in 12 bits, 200 fits 8 bits and 51966 is 0xCAFE in 16 bits.
    const std::vector<double> values = {4660, 9, 2748, 200, 51966};
    const tApiStatus written = qvWriteSignalSinglePoint(output, values.data(), static_cast<uint32_t>(values.size() * 8));
    ASSERT_EQ(written, 0) << StatusText(written);
    EXPECT_EQ(ReadUntil(input, values), values);
}

TEST_F(FlexRaySignals, ATriggerNamedByAFrameWatchesItsPdu) {
    ASSERT_FALSE(HasFatalFailure());
    const std::string list = "pdu-Body.Temp,:trigger:.Carrier";
    const tSessionRef input = Open(":memory:", kFlexCluster, list, "FlexRay2", qvMode_SignalInSinglePoint);
    const tSessionRef output = Open(":memory:", kFlexCluster, "pdu-Body.Temp", "FlexRay1", qvMode_SignalOutSinglePoint);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    double values[2] = {};
    uint64_t stamps[2] = {};
    ASSERT_EQ(qvReadSignalSinglePoint(input, values, sizeof values, stamps, sizeof stamps), 0);
    EXPECT_EQ(values[1], 0.0);  // nothing received yet
    const double temp = 1234;
    ASSERT_EQ(qvWriteSignalSinglePoint(output, &temp, sizeof temp), 0);
    // The second value belongs to the trigger entry and turns from 0 to 1 once the PDU has
    // arrived; 1234 fits Temp's 12 bits.
    const std::vector<double> got = ReadUntil(input, {1234, 1});
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(got, (std::vector<double>{1234, 1}));
}

// A frame in a slot no cycle carries (a cluster cut to 10 minislots: slot 70
// is its last minislot, where its longest dynamic frame fits none) is refused
// by a signal output as by frame outputs, and nothing of it goes out.
TEST_F(FlexRaySignals, ASignalOfAFrameNoCycleCarriesIsRefused) {
    ASSERT_FALSE(HasFatalFailure());
    const uint32_t shortCluster = AddCluster("ShortDynamic");
    CutDynamicSegment(shortCluster, 10);
    AddSignal(AddFrame({"LastMinislot", 70, 8, kChannelA}, shortCluster), "Late", 0, 16);
    // A frame stream rather than a signal input, so a frame that did go out would be seen whatever
    // its signals hold.
    const tSessionRef input = Open(":memory:", "ShortDynamic", "", "FlexRay2", qvMode_FrameInStream);
    const tSessionRef output = Open(":memory:", "ShortDynamic", "LastMinislot.Late", "FlexRay1", qvMode_SignalOutSinglePoint);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    const double value = 4660;
    const tApiStatus written = qvWriteSignalSinglePoint(output, &value, sizeof value);
    EXPECT_EQ(written, kelvornErrBadArgument) << StatusText(written);
    const std::vector<tFrame> got = ReadFor(input, [](const std::vector<tFrame>& frames) {
        return std::any_of(frames.begin(), frames.end(), [](const tFrame& f) { return f.identifier == 70; });
    }, std::chrono::milliseconds(200));
    EXPECT_TRUE(std::none_of(got.begin(), got.end(), [](const tFrame& f) { return f.identifier == 70; }));
}

}  // namespace
}  // namespace e2etest
