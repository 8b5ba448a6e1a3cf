// A cluster read from an LDF file on the simulated LIN bus: a waveform
// output session on LIN1 is the master and runs the file's schedule; a frame
// input stream session on LIN2 sees the schedule's frames in order, with the
// written values and the file's delays.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "support/Wait.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace e2etest {
namespace {

constexpr uint32_t kStateRunSchedule = 0x00130081;

constexpr char kScheduleLdf[] = R"(LIN_description_file;
LIN_protocol_version = "2.1";
LIN_language_version = "2.1";
LIN_speed = 19.2 kbps;
Nodes { Master: Ctl, 5 ms, 0.1 ms; Slaves: Lamp; }
Signals {
  Level: 8, 0, Ctl, Lamp;
  Mode: 4, 0, Ctl, Lamp;
  Dim: 16, 0, Ctl, Lamp;
}
Frames {
  Command: 0x12, Ctl, 2 { Level, 0; Mode, 8; }
  Dimmer: 0x13, Ctl, 2 { Dim, 0; }
}
Schedule_tables {
  Main { Command delay 10 ms; Dimmer delay 20 ms; }
}
Signal_encoding_types {
  Percent { physical_value, 0, 200, 0.5, 0, "%"; }
}
Signal_representation { Percent: Level; }
)";

class LdfSchedule : public SimulatedBusFixture {
protected:
    void SetUp() override {
        SimulatedBusFixture::SetUp();
        UseLinBoard();
        m_database = WriteDatabase("lamp.ldf", kScheduleLdf);
    }

    // Frames the session reads, one at a time, each read waiting for its
    // frame: `count` of them, or fewer when one does not come within the
    // generous wait.
    static std::vector<tFrame> ReadFrames(tSessionRef session, size_t count) {
        std::vector<tFrame> received;
        std::vector<uint8_t> buffer(FrameSize(8));
        while (received.size() < count) {
            uint32_t bytes = 0;
            const tApiStatus status = qvReadFrame(session, buffer.data(), static_cast<uint32_t>(buffer.size()),
                                                  keltest::kWaitTimeoutSeconds, &bytes);
            EXPECT_EQ(status, 0) << StatusText(status);
            const std::vector<tFrame> more = Unpack(buffer.data(), bytes);
            if (status != 0 || more.empty()) break;
            received.insert(received.end(), more.begin(), more.end());
        }
        return received;
    }

    std::string m_database;
};

TEST_F(LdfSchedule, MasterRunsTheFilesScheduleWithTheWrittenValues) {
    const tSessionRef input = Open(m_database, "", "", "LIN2", qvMode_FrameInStream);
    const tSessionRef output = Open(m_database, "", "Command.Level,Command.Mode,Dimmer.Dim", "LIN1",
                                     qvMode_SignalOutWaveform);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    // A signal output session drives the bus once it is made the master.
    const uint8_t master = 1;
    ASSERT_EQ(qvSetProperty(output, qvPropSession_IntfLINMaster, 1, &master), 0);
    uint8_t isMaster = 0;
    EXPECT_EQ(qvGetProperty(output, qvPropSession_IntfLINMaster, 1, &isMaster), 0);
    EXPECT_EQ(isMaster, 1);
    char names[32] = {};
    EXPECT_EQ(qvGetProperty(output, qvPropSession_IntfLINSchedNames, sizeof names, names), 0);
    EXPECT_STREQ(names, "Main");
    ASSERT_EQ(qvStart(input, 0), 0);

    // The schedule plays before anything is written: a master that plays no
    // schedule sends a written frame at once, so a write just before the
    // selection could put an extra frame between the slots.
    const uint32_t schedule = 0;
    const tApiStatus scheduled = qvWriteState(output, kStateRunSchedule, sizeof schedule, &schedule);
    ASSERT_EQ(scheduled, 0) << StatusText(scheduled);
    // One block: Level 40 % (raw 80), Mode 5, Dim 0x1234.
    std::vector<double> level(10, 40.0), mode(10, 5.0), dim(10, 0x1234);
    const double* blocks[] = {level.data(), mode.data(), dim.data()};
    const tApiStatus written = qvhdnWriteSignalWaveform(output, 1.0, blocks, 10 * sizeof(double));
    ASSERT_EQ(written, 0) << StatusText(written);

    // Slots until the written values are on the bus, then twelve more.
    const std::vector<uint8_t> command = {80, 5};
    const std::vector<uint8_t> dimmer = {0x34, 0x12};
    std::vector<tFrame> frames;
    size_t firstWritten = SIZE_MAX;
    while (frames.size() < 400 && (firstWritten == SIZE_MAX || frames.size() < firstWritten + 12)) {
        const std::vector<tFrame> more = ReadFrames(input, 1);
        if (more.empty()) break;
        frames.insert(frames.end(), more.begin(), more.end());
        if (firstWritten == SIZE_MAX && frames.back().payload == command) firstWritten = frames.size() - 1;
    }
    ASSERT_NE(firstWritten, SIZE_MAX) << "the written values never went out in " << frames.size() << " slots";
    ASSERT_GE(frames.size(), firstWritten + 12);
    // Slots alternate from the first (before the values arrived a slot goes
    // out with the frame's length of zeros), and from the slot after the
    // first written one every frame carries the values.
    double commandMs = 0, dimmerMs = 0;
    int commandSlots = 0, dimmerSlots = 0;
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const bool isCommand = i % 2 == 0;
        EXPECT_EQ(frames[i].identifier, isCommand ? 0x12u : 0x13u);
        EXPECT_EQ(frames[i].type, kTypeLin);
        if (i > firstWritten) {
            EXPECT_EQ(frames[i].payload, isCommand ? command : dimmer);
        }
        if (i < firstWritten) continue;
        // Time stamps in 100 ns.
        const double gapMs = (frames[i + 1].timestamp - frames[i].timestamp) / 1e4;
        (isCommand ? commandMs : dimmerMs) += gapMs;
        ++(isCommand ? commandSlots : dimmerSlots);
    }
    // A slot never ends before its delay; on a loaded machine it may last
    // longer, so the two slots are compared on average: 10 ms against 20 ms.
    ASSERT_GT(commandSlots, 2);
    ASSERT_GT(dimmerSlots, 2);
    EXPECT_GE(commandMs / commandSlots, 9.5);
    EXPECT_GE(dimmerMs / dimmerSlots, 19.5);
    EXPECT_LT(commandMs / commandSlots, dimmerMs / dimmerSlots);
}

TEST_F(LdfSchedule, SignalBeyondItsFrameIsRefusedBySessions) {
    std::string text = kScheduleLdf;
    text.replace(text.find("Dim, 0;"), 7, "Dim, 8;");  // 16 bits from bit 8 of a 2-byte frame
    const std::string database = WriteDatabase("beyond.ldf", text);
    tSessionRef session = 0;
    EXPECT_EQ(TryOpen(database, "", "Dimmer.Dim", "LIN1", qvMode_SignalOutSinglePoint, &session),
              kelvornErrDbSignalOutsidePayload);
    // The frame's other signals stay usable.
    EXPECT_NE(Open(database, "", "Command.Level", "LIN1", qvMode_SignalOutSinglePoint), 0u);
}

}  // namespace
}  // namespace e2etest
