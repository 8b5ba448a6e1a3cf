// Single-point signal sessions and triggers through the public API.
#include <chrono>
#include <thread>
#include <vector>

#include "support/Wait.h"
#include "tests/plugin/signalsessions/SignalSessionsFixture.h"

namespace e2etest {
namespace {

// Writes signal lists on CAN1 and reads them back on CAN2 to check how single-point sessions
// order, scale, saturate, gate and report values. A write takes one double per entry in the order
// of the output's own list, and a read returns the newest values in the order of the input's list,
// with optional time stamps. A frame arrives some time after its write returns, so the tests poll.
// A trigger entry decides on output whether its frame goes out, and on input reports a new frame
// once, since reading it clears it. Transmit counts show when a call put nothing on the bus.
TEST_F(SignalSessions, SinglePointValuesCrossTheBusScaledAndSaturated) {
    const tSessionRef input = OpenSignals("Door,Speed,Temp,Speed", "CAN2", qvMode_SignalInSinglePoint);
    const tSessionRef output = OpenSignals("Speed,Temp,Door", "CAN1", qvMode_SignalOutSinglePoint);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);

    // Nothing received yet: defaults and time stamps 0.
    std::vector<double> values(4, -1.0);
    // Prefilled with 99 so that the comparison with four zeros proves the read stored the stamps
    // itself.
    std::vector<uint64_t> stamps(4, 99);
    ASSERT_EQ(qvReadSignalSinglePoint(input, values.data(), Bytes(values), stamps.data(), Bytes(stamps)), 0);
    EXPECT_EQ(values[0], 0.0);
    EXPECT_EQ(values[1], 0.0);
    EXPECT_EQ(stamps, (std::vector<uint64_t>{0, 0, 0, 0}));

    // These are Speed, Temp and Door in output order. The input lists Door first and Speed twice,
    // so they come back as 7.0, 1234.5, -12.0, 1234.5.
    const double sent[] = {1234.5, -12.0, 7.0};
    ASSERT_EQ(qvWriteSignalSinglePoint(output, sent, sizeof sent), 0);
    ReadUntilReceived(input, values, stamps);
    EXPECT_EQ(values, (std::vector<double>{7.0, 1234.5, -12.0, 1234.5}));
    EXPECT_NE(stamps[1], 0u);
    EXPECT_EQ(stamps[1], stamps[3]);  // one signal object behind both entries

    // Out-of-range values are saturated to what the bits hold.
    const double extreme[] = {1e9, 500.0, 300.0};
    ASSERT_EQ(qvWriteSignalSinglePoint(output, extreme, sizeof extreme), 0);
    // The loop ends quietly at this deadline; the comparison after it then fails and shows the
    // values last read. The earlier 7.0 and -12.0 are still in the buffer, so the loop cannot end
    // before the new values are seen.
    const auto end = std::chrono::steady_clock::now() + keltest::kWaitTimeout;
    // Door and Temp travel in different frames: wait for both.
    while ((values[0] != 255.0 || values[2] != 87.0) && std::chrono::steady_clock::now() < end) {
        // Time stamps are optional: a null buffer of size 0 is accepted.
        ASSERT_EQ(qvReadSignalSinglePoint(input, values.data(), Bytes(values), nullptr, 0), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The inputs 1e9, 500.0 and 300.0 end at the upper limits of Speed, Temp and Door, 32767.5,
    // 87.0 and 255.0, instead of wrapping around.
    EXPECT_EQ(values, (std::vector<double>{255.0, 32767.5, 87.0, 32767.5}));
}

// Two entries need 16 bytes in a value or stamp buffer. Each refused call passes 15 in one place,
// and the write must fail as a whole rather than send the one signal that fits.
TEST_F(SignalSessions, SinglePointBuffersTooSmallAreRefused) {
    const tSessionRef input = OpenSignals("Speed,Temp", "CAN2", qvMode_SignalInSinglePoint);
    const tSessionRef output = OpenSignals("Speed,Temp", "CAN1", qvMode_SignalOutSinglePoint);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    const uint64_t sentBefore = FramesTransmitted(kCanBoard, 0);
    const double sent[2] = {1.0, 2.0};
    EXPECT_EQ(qvWriteSignalSinglePoint(output, sent, sizeof sent - 1), kBufferTooSmall);
    double values[2] = {};
    uint64_t stamps[2] = {};
    EXPECT_EQ(qvReadSignalSinglePoint(input, values, sizeof values - 1, nullptr, 0), kBufferTooSmall);
    // The value buffer has its full size here, so only the stamp buffer can cause the refusal.
    EXPECT_EQ(qvReadSignalSinglePoint(input, values, sizeof values, stamps, sizeof stamps - 1), kBufferTooSmall);
    EXPECT_EQ(FramesTransmitted(kCanBoard, 0), sentBefore);

    uint32_t pending = 99;
    // NumPend does not count received frames in this mode: the input reports 1 although nothing
    // has been sent, and the output reports 0.
    EXPECT_EQ(qvGetProperty(input, qvPropSession_NumPend, sizeof pending, &pending), 0);
    EXPECT_EQ(pending, 1u);
    EXPECT_EQ(qvGetProperty(output, qvPropSession_NumPend, sizeof pending, &pending), 0);
    EXPECT_EQ(pending, 0u);
}

// Speed travels in Engine and Door in Body. Only Engine has a trigger in the output list, so
// Door's 9.0 is written three or more times and must still read as its default 0.0 at the end.
TEST_F(SignalSessions, TriggersReportNewFramesAndGateOutputFrames) {
    const tSessionRef input =
        OpenSignals(":trigger:.Engine,Speed,Body.:trigger:,Door", "CAN2", qvMode_SignalInSinglePoint);
    const tSessionRef output = OpenSignals("Speed,:trigger:.Engine,Door", "CAN1", qvMode_SignalOutSinglePoint);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    // The input has not been read yet, so it is started explicitly; it must be running before the
    // first Engine frame goes out.
    ASSERT_EQ(qvStart(input, 0), 0);

    // Trigger on: Engine goes out; Body (no trigger of its own) never does.
    const double on[] = {100.0, 1.0, 9.0};
    ASSERT_EQ(qvWriteSignalSinglePoint(output, on, sizeof on), 0);
    std::vector<double> values(4);
    std::vector<uint64_t> stamps(4);
    ReadUntilReceived(input, values, stamps, 1);
    EXPECT_EQ(values, (std::vector<double>{1.0, 100.0, 0.0, 0.0}));
    ASSERT_EQ(qvReadSignalSinglePoint(input, values.data(), Bytes(values), stamps.data(), Bytes(stamps)), 0);
    EXPECT_EQ(values[0], 0.0);  // no new Engine frame since the last read

    // Trigger values persist: the next write sends Engine again.
    const double again[] = {200.0, 1.0, 9.0};
    ASSERT_EQ(qvWriteSignalSinglePoint(output, again, sizeof again), 0);
    // A read clears the trigger it reports, so the condition must test the same read that filled
    // the buffer. When it holds, values[1] is the Speed that came with the new frame.
    ASSERT_TRUE(keltest::waitFor([&] {
        return qvReadSignalSinglePoint(input, values.data(), Bytes(values), stamps.data(), Bytes(stamps)) == 0 &&
               values[0] == 1.0;
    })) << "Engine never arrived again";
    EXPECT_EQ(values[1], 200.0);

    // Trigger off: nothing goes out. The next write with the trigger on
    // sends Engine once, and it is the first frame to arrive.
    const uint64_t before = FramesTransmitted(kCanBoard, 0);
    const double off[] = {300.0, 0.0, 9.0};
    ASSERT_EQ(qvWriteSignalSinglePoint(output, off, sizeof off), 0);
    // Speed differs from the 300.0 of the gated write, so the value received tells which of the
    // two writes produced the frame.
    const double marker[] = {400.0, 1.0, 9.0};
    ASSERT_EQ(qvWriteSignalSinglePoint(output, marker, sizeof marker), 0);
    ASSERT_TRUE(keltest::waitFor([&] {
        return qvReadSignalSinglePoint(input, values.data(), Bytes(values), stamps.data(), Bytes(stamps)) == 0 &&
               values[0] == 1.0;
    })) << "Engine never arrived";
    EXPECT_EQ(values[1], 400.0);
    EXPECT_EQ(FramesTransmitted(kCanBoard, 0), before + 1);
    EXPECT_EQ(values[3], 0.0);  // Door never arrived
}

// The trigger entry is the second in the list, after an ordinary signal, and one such entry is
// enough to refuse the whole session in waveform and XY modes, for both directions.
TEST_F(SignalSessions, TriggersOnlyInSinglePointModes) {
    const uint32_t modes[] = {qvMode_SignalInWaveform, qvMode_SignalInXY, qvMode_SignalOutWaveform,
                              qvMode_SignalOutXY};
    for (uint32_t mode : modes) {
        SCOPED_TRACE(mode);
        const bool input = mode == qvMode_SignalInWaveform || mode == qvMode_SignalInXY;
        tSessionRef session = 0;
        EXPECT_EQ(TryOpen(m_database, "", "Ramp,:trigger:.Fast", input ? "CAN2" : "CAN1", mode, &session),
                  kTriggerNotAllowed);
    }
}

// The sub-property index is the position in the signal list, and the call is answered by the frame
// that carries that signal.
TEST_F(SignalSessions, SubPropertiesReachTheFrameOfEachListEntry) {
    const tSessionRef output = OpenSignals("Ramp,Door", "CAN1", qvMode_SignalOutWaveform);
    ASSERT_NE(output, 0u);
    // Entry 0 lies in Fast (8 bytes), entry 1 in Body.
    uint32_t length = 0;
    ASSERT_EQ(qvGetSubProperty(output, 0, 0x0010FFF2, sizeof length, &length), 0);
    EXPECT_EQ(length, 8u);
    uint32_t queue = 0;
    ASSERT_EQ(qvGetSubProperty(output, 0, qvPropSession_QueueSize, sizeof queue, &queue), 0);
    // The queue size of a single frame is in bytes: 64 frames of 24 bytes, 1536 in total.
    EXPECT_EQ(queue, 64u * 24u);
    // The list has entries 0 and 1, so index 2 is the first one out of range.
    EXPECT_EQ(qvGetSubProperty(output, 2, qvPropSession_QueueSize, sizeof queue, &queue),
              kelvornErrSubPropertyIndex);
    const double txTime = 0.02;
    EXPECT_EQ(qvSetSubProperty(output, 0, qvPropSessionSub_CANTxTime, sizeof txTime, &txTime),
              kelvornErrPropertyNotServed);
}

// Naming one trigger twice is accepted, but two different triggers on Engine, one for the frame
// and one for Engine.Speed, would leave an output with two values deciding over one frame. An
// input only reports arrivals, so it accepts the same list.
TEST_F(SignalSessions, AnOutputFrameTakesOneTrigger) {
    struct Case {
        const char* list;
        const char* interfaceName;
        uint32_t mode;
        tApiStatus expected;
    };
    const Case cases[] = {
        // Prefix and suffix forms name the same trigger.
        {":trigger:.Engine,Engine.:trigger:,Speed", "CAN1", qvMode_SignalOutSinglePoint, 0},
        {":trigger:.Engine,:trigger:.Engine.Speed", "CAN1", qvMode_SignalOutSinglePoint, kTriggerNotAllowed},
        {":trigger:.Engine,:trigger:.Engine.Speed", "CAN2", qvMode_SignalInSinglePoint, 0},
        // Nine characters are a plain (unknown) signal name.
        {":trigger:", "CAN2", qvMode_SignalInSinglePoint, kelvornErrSignalNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        tSessionRef session = 0;
        EXPECT_EQ(TryOpen(m_database, "", c.list, c.interfaceName, c.mode, &session), c.expected);
        // The handle starts at 0 in each round, so only a session that this case opened is closed
        // before the next case opens its own.
        if (session != 0) {
            EXPECT_EQ(Close(session), 0);
        }
    }
}

// The form of the entry selects the error: a plain name is looked up as a signal, a name after the
// trigger prefix as a frame, and one that also starts with "pdu-" as a PDU.
TEST_F(SignalSessions, UnknownNamesGiveTheErrorOfTheirClass) {
    struct Case {
        const char* list;
        tApiStatus expected;
    };
    const Case cases[] = {
        {"NoSuchSignal", kelvornErrSignalNotFound},
        {":trigger:.NoSuchFrame", kelvornErrItemNotFound},
        {":trigger:.pdu-NoSuchPdu", kelvornErrPduNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        tSessionRef session = 0;
        EXPECT_EQ(TryOpen(m_database, "", c.list, "CAN2", qvMode_SignalInSinglePoint, &session), c.expected);
    }
}

// Sel decides which of A, B and C the frame carries, so its value must be in place before the
// others are written, whatever the list order. Otherwise B would be judged against the previous
// selection.
TEST_F(SignalSessions, ModeSignalsAreWrittenFirstAndResetUnlistedDynamicSignals) {
    const tSessionRef input = OpenSignals("Sel,A,B,C", "CAN2", qvMode_SignalInSinglePoint);
    const tSessionRef output = OpenSignals("B,A,Sel", "CAN1", qvMode_SignalOutSinglePoint);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    // The input keeps one frame object for Sel and one per subframe (A: 0, B and C: 1).
    uint32_t frames = 0;
    ASSERT_EQ(qvGetProperty(input, qvPropSession_NumFrames, sizeof frames, &frames), 0);
    EXPECT_EQ(frames, 3u);
    ASSERT_EQ(qvGetProperty(output, qvPropSession_NumFrames, sizeof frames, &frames), 0);
    EXPECT_EQ(frames, 1u);
    std::vector<double> values(4);
    std::vector<uint64_t> stamps(4);

    // Sel is listed last but written first, so B (m1) is present when written;
    // A (m0) is not; C, not listed, shows its default after the switch.
    const double first[] = {7.0, 5.0, 1.0};
    ASSERT_EQ(qvWriteSignalSinglePoint(output, first, sizeof first), 0);
    ReadUntilReceived(input, values, stamps);
    EXPECT_EQ(values, (std::vector<double>{1.0, 0.0, 7.0, 33.0}));

    // Back to 0: A is written; B and C keep the values last seen.
    const double second[] = {9.0, 5.0, 0.0};
    ASSERT_EQ(qvWriteSignalSinglePoint(output, second, sizeof second), 0);
    const auto end = std::chrono::steady_clock::now() + keltest::kWaitTimeout;
    // Sel and A come in the same frame, so waiting for Sel alone is enough. It still holds 1.0
    // from the first part, which keeps the loop from ending early.
    while (values[0] != 0.0 && std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(qvReadSignalSinglePoint(input, values.data(), Bytes(values), nullptr, 0), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(values, (std::vector<double>{0.0, 5.0, 7.0, 33.0}));
}

// Sel is 1, so the frame carries B's subframe: the trigger of Mux.A stays 0.0, while those of
// Mux.B and of the whole frame both report 1.0.
TEST_F(SignalSessions, TriggerOfAMultiplexedSignalWatchesItsSubframe) {
    const tSessionRef input = OpenSignals(":trigger:.Mux.A,Mux.B.:trigger:,:trigger:.Mux", "CAN2",
                                          qvMode_SignalInSinglePoint);
    const tSessionRef output = OpenSignals("Sel,B", "CAN1", qvMode_SignalOutSinglePoint);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    const double sent[] = {1.0, 3.0};
    ASSERT_EQ(qvWriteSignalSinglePoint(output, sent, sizeof sent), 0);
    std::vector<double> values(3);
    std::vector<uint64_t> stamps(3);
    ReadUntilReceived(input, values, stamps, 2);
    EXPECT_EQ(values, (std::vector<double>{0.0, 1.0, 1.0}));
}

// An output must be given the value of Sel to know which subframe to build, so a list with A and B
// alone is refused. An input reads the selection from the received frame.
TEST_F(SignalSessions, OutputListsNeedTheModeSignalOfTheirDynamicSignals) {
    tSessionRef session = 0;
    EXPECT_EQ(TryOpen(m_database, "", "A,B", "CAN1", qvMode_SignalOutSinglePoint, &session),
              static_cast<tApiStatus>(0xBFF63091u));
    // An input session finds the mode signal itself.
    EXPECT_EQ(TryOpen(m_database, "", "A,B", "CAN2", qvMode_SignalInSinglePoint, &session), 0);
}

}  // namespace
}  // namespace e2etest
