// A LIN master and a slave session on the two ports of the simulated LIN
// bus, configured from a cluster with a schedule built through the database
// API: the master's port plays the schedule, its slots cross the bus.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "support/Wait.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace e2etest {
namespace {

constexpr uint32_t kClusterProtocolLin = 2;
constexpr uint32_t kStateLinSchedule = 0x00130081;
constexpr uint32_t kStateLinComm = 0x00130030;

class LinInterfaces : public SimulatedBusFixture {
protected:
    void SetUp() override {
        SimulatedBusFixture::SetUp();
        UseLinBoard();
        ASSERT_EQ(qvdbOpenDatabase(":memory:", &m_database), 0);
        Create(m_database, qvClassCluster, "LinBus", &m_cluster);
        SetU32(m_cluster, qvPropClst_Protocol, kClusterProtocolLin);
        SetU32(m_cluster, qvPropClst_BaudRate, 19200);
        Create(m_cluster, qvClassFrame, "Status", &m_frame);
        SetU32(m_frame, qvPropFrm_ID, 0x21);
        SetU32(m_frame, qvPropFrm_PayloadLen, 4);
        Create(m_cluster, qvClassLINSched, "Main", &m_schedule);
        SetU32(m_schedule, qvPropLINSched_RunMode, 0);
        Create(m_schedule, qvClassLINSchedEntry, "Slot", &m_entry);
        SetU32(m_entry, qvPropLINSchedEntry_Type, 0);
        const double delay = 0.010;
        Check(qvdbSetProperty(m_entry, qvPropLINSchedEntry_Delay, sizeof delay, &delay), "delay");
        Check(qvdbSetProperty(m_entry, qvPropLINSchedEntry_Frames, sizeof m_frame, &m_frame), "frames");
        Create(m_cluster, qvClassFrame, "Command", &m_second);
        SetU32(m_second, qvPropFrm_ID, 0x22);
        SetU32(m_second, qvPropFrm_PayloadLen, 2);
        uint32_t entry = 0;
        Create(m_schedule, qvClassLINSchedEntry, "Slot2", &entry);
        SetU32(entry, qvPropLINSchedEntry_Type, 0);
        Check(qvdbSetProperty(entry, qvPropLINSchedEntry_Delay, sizeof delay, &delay), "delay");
        Check(qvdbSetProperty(entry, qvPropLINSchedEntry_Frames, sizeof m_second, &m_second), "frames");
    }
    void TearDown() override {
        SimulatedBusFixture::TearDown();
        if (m_database) qvdbCloseDatabase(m_database, 1);
    }

    static void Check(tApiStatus status, const char* what) { ASSERT_EQ(status, 0) << what << ": " << StatusText(status); }
    static void Create(uint32_t parent, uint32_t classCode, const char* name, uint32_t* ref) {
        Check(qvdbCreateObject(parent, classCode, name, ref), name);
    }
    static void SetU32(uint32_t ref, uint32_t id, uint32_t value) {
        const tApiStatus status = qvdbSetProperty(ref, id, sizeof value, &value);
        ASSERT_EQ(status, 0) << std::hex << id << ": " << StatusText(status);
    }

    // Frames the session reads until `enough` holds (the generous wait at
    // most: a slow machine only waits longer).
    template <class tEnough>
    static std::vector<tFrame> ReadFor(tSessionRef session, tEnough enough) {
        std::vector<tFrame> received;
        std::vector<uint8_t> buffer(4096);
        const auto end = std::chrono::steady_clock::now() + keltest::kWaitTimeout;
        while (!enough(received) && std::chrono::steady_clock::now() < end) {
            uint32_t count = 0;
            const tApiStatus status =
                qvReadFrame(session, buffer.data(), static_cast<uint32_t>(buffer.size()), 0.0, &count);
            EXPECT_EQ(status, 0) << StatusText(status);
            if (status != 0) break;
            const std::vector<tFrame> more = Unpack(buffer.data(), count);
            received.insert(received.end(), more.begin(), more.end());
            if (more.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return received;
    }

    // Who writes "Command.Level" and who plays the schedule (on LIN1).
    struct tWriter {
        const char* what;
        const char* writerInterface;
        bool writerIsMaster;
    };
    static constexpr tWriter kWriters[] = {{"written by the master", "LIN1", true},
                                           {"written by a slave", "LIN2", false}};

    // A 16-bit signal "Level" in "Command" (0x22), and a schedule "First"
    // whose only slot is "Command"; answers the schedule's place in
    // qvPropSession_IntfLINSchedNames.
    uint32_t AddCommandFirst() {
        uint32_t signal = 0;
        Create(m_second, qvClassSignal, "Level", &signal);
        SetU32(signal, qvPropSig_StartBit, 0);
        SetU32(signal, qvPropSig_NumBits, 16);
        SetU32(signal, qvPropSig_ByteOrdr, 0);
        SetU32(signal, qvPropSig_DataType, 1);
        const double scale = 1.0, offset = 0.0, low = 0.0, high = 65535.0;
        Check(qvdbSetProperty(signal, qvPropSig_ScaleFac, sizeof scale, &scale), "scale");
        Check(qvdbSetProperty(signal, qvPropSig_ScaleOff, sizeof offset, &offset), "offset");
        Check(qvdbSetProperty(signal, qvPropSig_Min, sizeof low, &low), "min");
        Check(qvdbSetProperty(signal, qvPropSig_Max, sizeof high, &high), "max");
        uint32_t first = 0, entry = 0;
        Create(m_cluster, qvClassLINSched, "First", &first);
        SetU32(first, qvPropLINSched_RunMode, 0);
        Create(first, qvClassLINSchedEntry, "Lead", &entry);
        SetU32(entry, qvPropLINSchedEntry_Type, 0);
        const double delay = 0.005;
        Check(qvdbSetProperty(entry, qvPropLINSchedEntry_Delay, sizeof delay, &delay), "delay");
        Check(qvdbSetProperty(entry, qvPropLINSchedEntry_Frames, sizeof m_second, &m_second), "frames");
        return 1;
    }

    // One run: `writer` writes an earlier value and then `value` to
    // "Command.Level" right before the master (on LIN1) selects `schedule`
    // (the transmit side held up meanwhile when `pauseTransmit`); the first
    // "Command" slot a listener on LIN1 sees must carry `value`.
    void WriteThenSchedule(const tWriter& writer, uint32_t schedule, uint16_t value, bool pauseTransmit) {
        // The writer's interface starts with its write; the listener on the
        // master's port does not start that interface.
        const tSessionRef output =
            Open(":memory:", "LinBus", "Command.Level", writer.writerInterface, qvMode_SignalOutSinglePoint);
        ASSERT_NE(output, 0u);
        tSessionRef master = output;
        const uint8_t isMaster = writer.writerIsMaster ? 1 : 0;
        ASSERT_EQ(qvSetProperty(output, qvPropSession_IntfLINMaster, 1, &isMaster), 0);
        if (!writer.writerIsMaster) {
            master = Open(":memory:", "LinBus", "", "LIN1", qvMode_FrameOutStream);
            ASSERT_NE(master, 0u);
            ASSERT_EQ(qvStart(master, 0), 0);
        }
        const tSessionRef listener = Open(":subordinate:", "", "", "LIN1", qvMode_FrameInStream);
        ASSERT_NE(listener, 0u);
        ASSERT_EQ(qvStart(listener, 0), 0);
        {
            std::optional<TransmitPause> pause;
            if (pauseTransmit) pause.emplace(kLinBoard);
            // An earlier value still on its way does not hold the last one back.
            const double earlier = 0x0F00 + (value & 0xFF);
            ASSERT_EQ(qvWriteSignalSinglePoint(output, &earlier, sizeof earlier), 0);
            const double last = value;
            ASSERT_EQ(qvWriteSignalSinglePoint(output, &last, sizeof last), 0);
            const tApiStatus scheduled = qvWriteState(master, kStateLinSchedule, sizeof schedule, &schedule);
            ASSERT_EQ(scheduled, 0) << StatusText(scheduled);

            auto isCommand = [](const tFrame& f) { return f.identifier == 0x22u; };
            const std::vector<tFrame> received = ReadFor(listener, [&](const std::vector<tFrame>& got) {
                return std::any_of(got.begin(), got.end(), isCommand);
            });
            const auto slot = std::find_if(received.begin(), received.end(), isCommand);
            ASSERT_NE(slot, received.end());
            EXPECT_EQ(slot->payload, (std::vector<uint8_t>{uint8_t(value & 0xFF), uint8_t(value >> 8)}));
        }
        if (master != output) {
            ASSERT_EQ(Close(master), 0);
        }
        ASSERT_EQ(Close(output), 0);
        ASSERT_EQ(Close(listener), 0);
    }

    // `runs` runs of WriteThenSchedule for each writer, with the values
    // `firstValue`, `firstValue` + 1, ...
    void WriteThenScheduleRuns(int runs, uint16_t firstValue, bool pauseTransmit) {
        const uint32_t schedule = AddCommandFirst();
        for (const tWriter& writer : kWriters) {
            SCOPED_TRACE(writer.what);
            for (int run = 0; run < runs && !HasFailure(); ++run) {
                SCOPED_TRACE(run);
                WriteThenSchedule(writer, schedule, uint16_t(firstValue + run), pauseTransmit);
            }
        }
    }

    uint32_t m_database = 0;
    uint32_t m_cluster = 0;
    uint32_t m_frame = 0;
    uint32_t m_second = 0;
    uint32_t m_schedule = 0;
    uint32_t m_entry = 0;
};

TEST_F(LinInterfaces, MasterRunsTheScheduleAndFramesReachTheSlave) {
    ASSERT_FALSE(HasFatalFailure());
    const tSessionRef slave = Open(":memory:", "LinBus", "", "LIN2", qvMode_FrameInStream);
    const tSessionRef master = Open(":memory:", "LinBus", "", "LIN1", qvMode_FrameOutStream);
    ASSERT_NE(slave, 0u);
    ASSERT_NE(master, 0u);

    char names[32] = {};
    EXPECT_EQ(qvGetProperty(master, qvPropSession_IntfLINSchedNames, sizeof names, names), 0);
    EXPECT_STREQ(names, "Main");
    uint8_t isMaster = 0;
    EXPECT_EQ(qvGetProperty(master, qvPropSession_IntfLINMaster, 1, &isMaster), 0);
    EXPECT_EQ(isMaster, 1);
    const uint64_t sameRate = 19200;
    EXPECT_EQ(qvSetProperty(slave, qvPropSession_IntfBaudRate64, sizeof sameRate, &sameRate), 0);
    uint64_t rate = 0;
    EXPECT_EQ(qvGetProperty(slave, qvPropSession_IntfBaudRate64, sizeof rate, &rate), 0);
    EXPECT_EQ(rate, 19200u);
    const uint64_t tooWide = uint64_t{1} << 32;
    EXPECT_EQ(qvSetProperty(slave, qvPropSession_IntfBaudRate64, sizeof tooWide, &tooWide),
              kelvornErrValueOutOfRange32);

    ASSERT_EQ(qvStart(slave, 0), 0);
    ASSERT_EQ(qvStart(master, 0), 0);
    const uint32_t schedule = 0;
    const tApiStatus scheduled = qvWriteState(master, kStateLinSchedule, sizeof schedule, &schedule);
    EXPECT_EQ(scheduled, 0) << StatusText(scheduled);
    uint8_t comm[8] = {};
    int32_t fault = 0;
    EXPECT_EQ(qvReadState(master, kStateLinComm, sizeof comm, comm, &fault), 0);

    const auto started = std::chrono::steady_clock::now();

    // Nothing written: the schedule alone brings both slots, in order, again
    // and again, with the payload lengths of their frames.
    std::vector<tFrame> received = ReadFor(slave, [](const std::vector<tFrame>& got) { return got.size() >= 8; });
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    ASSERT_GE(received.size(), 8u);
    EXPECT_GE(elapsedMs, 60.0) << "eight slots of 10 ms";
    const uint32_t first = received[0].identifier;
    ASSERT_TRUE(first == 0x21u || first == 0x22u) << first;
    for (size_t i = 0; i < received.size(); ++i) {
        SCOPED_TRACE(i);
        const uint32_t expected = (i % 2 == 0) == (first == 0x21u) ? 0x21u : 0x22u;
        EXPECT_EQ(received[i].identifier, expected);
        EXPECT_EQ(received[i].type, kTypeLin);
        EXPECT_EQ(received[i].payload, std::vector<uint8_t>(expected == 0x21u ? 4 : 2, 0));
        if (i > 0) {
            EXPECT_GT(received[i].timestamp, received[i - 1].timestamp);
        }
    }

    // A written frame becomes the master's response in the slot of its
    // identifier.
    const std::vector<tFrame> sent = {{0, 0x21, kTypeLin, 0, 0, Pattern(4, 7)}};
    const std::vector<uint8_t> bytes = Pack(sent);
    const tApiStatus written = qvWriteFrame(master, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0);
    ASSERT_EQ(written, 0) << StatusText(written);
    auto carriesPattern = [&sent](const tFrame& f) { return f.identifier == 0x21u && f.payload == sent[0].payload; };
    received = ReadFor(slave, [&](const std::vector<tFrame>& got) {
        return std::count_if(got.begin(), got.end(), carriesPattern) >= 2;
    });
    EXPECT_GE(std::count_if(received.begin(), received.end(), carriesPattern), 2) << "repeated in every slot";
    EXPECT_GT(FramesReceived(kLinBoard, 1), 0u);
}

TEST_F(LinInterfaces, ASlaveAnswersTheMastersHeaderWithTheFrameItWrote) {
    ASSERT_FALSE(HasFatalFailure());
    const tSessionRef listener = Open(":memory:", "LinBus", "", "LIN1", qvMode_FrameInStream);
    const tSessionRef master = Open(":memory:", "LinBus", "", "LIN1", qvMode_FrameOutStream);
    const tSessionRef slave = Open(":memory:", "LinBus", "Status", "LIN2", qvMode_FrameOutSinglePoint);
    ASSERT_NE(listener, 0u);
    ASSERT_NE(master, 0u);
    ASSERT_NE(slave, 0u);
    ASSERT_EQ(qvStart(listener, 0), 0);
    ASSERT_EQ(qvStart(master, 0), 0);
    const std::vector<tFrame> response = {{0, 0x21, kTypeLin, 0, 0, Pattern(4, 40)}};
    const std::vector<uint8_t> bytes = Pack(response);
    const tApiStatus written = qvWriteFrame(slave, bytes.data(), static_cast<uint32_t>(bytes.size()), 0.0);
    ASSERT_EQ(written, 0) << StatusText(written);
    const uint32_t schedule = 0;
    ASSERT_EQ(qvWriteState(master, kStateLinSchedule, sizeof schedule, &schedule), 0);

    auto answered = [&response](const tFrame& f) { return f.identifier == 0x21u && f.payload == response[0].payload; };
    const std::vector<tFrame> received = ReadFor(listener, [&](const std::vector<tFrame>& got) {
        return std::count_if(got.begin(), got.end(), answered) >= 3;
    });
    EXPECT_GE(std::count_if(received.begin(), received.end(), answered), 3) << "in every slot of its identifier";
    // The slave sends only when asked: its frame goes in the slots alone.
    const auto statusFrames = std::count_if(received.begin(), received.end(), [](const tFrame& f) { return f.identifier == 0x21u; });
    const auto commandFrames = std::count_if(received.begin(), received.end(), [](const tFrame& f) { return f.identifier == 0x22u; });
    EXPECT_LE(statusFrames, commandFrames + 1);
}

// A value written just before the schedule starts goes out in the first
// slot of its frame, whether the master or a slave answers that slot. The
// schedule starts at once, so each case is run many times over.
TEST_F(LinInterfaces, AValueWrittenBeforeTheScheduleStartsGoesOutInTheFirstSlot) {
    ASSERT_FALSE(HasFatalFailure());
    WriteThenScheduleRuns(25, 0x0100, false);
}

// The slot does not wait for the board's transmit side: with it held up,
// the schedule still takes the value written before it started, from the
// master's own output or from the slave's.
TEST_F(LinInterfaces, TheFirstSlotCarriesTheValueWhileTheTransmitSideIsHeldUp) {
    ASSERT_FALSE(HasFatalFailure());
    WriteThenScheduleRuns(3, 0x0200, true);
}

TEST_F(LinInterfaces, SessionOfAnotherRateCannotJoinTheRunningPort) {
    ASSERT_FALSE(HasFatalFailure());
    const tSessionRef master = Open(":memory:", "LinBus", "", "LIN1", qvMode_FrameOutStream);
    ASSERT_NE(master, 0u);
    ASSERT_EQ(qvStart(master, 0), 0);

    uint32_t other = 0;
    ASSERT_EQ(qvdbOpenDatabase(":memory_fd:", &other), 0) << "a second in-memory database";
    uint32_t cluster = 0;
    Create(other, qvClassCluster, "SlowBus", &cluster);
    SetU32(cluster, qvPropClst_Protocol, kClusterProtocolLin);
    SetU32(cluster, qvPropClst_BaudRate, 9600);
    tSessionRef joined = 0;
    EXPECT_EQ(TryOpen(":memory_fd:", "SlowBus", "", "LIN1", qvMode_FrameInStream, &joined),
              kelvornErrInterfaceConfigConflict);
    qvdbCloseDatabase(other, 1);
}

}  // namespace
}  // namespace e2etest
