// A board taken away under running sessions (pulled, or removed with
// `kelsim remove`): every session of it, and every new one on its ports,
// answers that the device is gone instead of losing frames quietly.
#include <string>
#include <vector>

#include "simulation/kerneldriver/SimSystem.h"
#include "tests/plugin/flexray/endtoend/FlexRayClusterFixture.h"

namespace e2etest {
namespace {

// Fixture for tests that take a simulated board away while sessions use its ports and expect
// kelvornErrHwDeviceNotOpen from the calls that follow. SetUp adds a LIN board and the FlexRay,
// LIN and J1939 objects that the case tables name by string. The tests then open and start
// sessions, take the board away with Pull or Remove, check the answers, close the sessions and put
// a pulled board back for the next row. Both helpers reach the simulation through a cSimSystem
// built on Root().
class PulledBoard : public FlexRayClusterFixture {
protected:
    void SetUp() override {
        FlexRayClusterFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so its failure has
        // to be checked here before anything is added on top of it.
        if (HasFatalFailure()) return;
        UseLinBoard();
        // Slot 5 is the identifier the FlexRay stream row writes, and the single-point test opens
        // the same frame by its name.
        AddFrame({"Slot5", 5, 8, kChannelA});
        AddLinCluster("LinBus", 19200);
        // AddSignal takes what AddJ1939Cluster returns, which puts the signal under the Engine
        // frame; session lists can then name it as "Engine.Speed". The identifier is the one the
        // J1939 rows send, there combined with kExtendedId.
        AddSignal(AddJ1939Cluster("J1939Bus", "Engine", 0x18FEF100), "Speed", 0, 8);
    }

    // Takes the board away or puts it back, depending on `pulled`: true sends pulled=true and
    // clear=false, false sends the reverse. The assertion needs a void function and on failure
    // leaves only this helper, so the calling test carries on with its next statement.
    static void Pull(const std::string& board, bool pulled) {
        kelsim::tFaultParams faults;
        faults.pulled = pulled;
        faults.clear = !pulled;
        std::string error;
        ASSERT_TRUE(kelsim::cSimSystem(Root()).SetFaults(board, faults, error)) << error;
    }
    // Unlike Pull, this has no counterpart in the fixture that brings the board back, so whatever
    // runs later in the same test must do without it.
    static void Remove(const std::string& board) {
        std::string error;
        ASSERT_TRUE(kelsim::cSimSystem(Root()).RemoveBoard(board, error)) << error;
    }
};

// Each row opens and starts an input and an output on two ports of one board, takes the board
// away, and then tries a write, a read and a new session. The second loop needs the CAN board to
// be still missing when the first one ends.
TEST_F(PulledBoard, EverySessionOfAGoneBoardSaysSo) {
    ASSERT_FALSE(HasFatalFailure());
    struct tCase {
        const char* what;
        const char* board;
        const char* database;
        const char* cluster;
        const char* output;
        const char* input;
        // What is written to the output once the board is gone; its type and identifier have to
        // suit the row's database and cluster.
        tFrame frame;
        bool removed;  // `kelsim remove` instead of a pull; the board is gone for good
    };
    // The removal row must stay last: the first and fourth rows also use the CAN board, and the
    // loop over `kinds` below relies on it being gone.
    const tCase cases[] = {
        {"CAN board pulled", kCanBoard, ":memory:", "", "CAN1", "CAN2", {0, 0x123, kTypeCan, 0, 0, Pattern(8, 1)},
         false},
        {"LIN board pulled", kLinBoard, ":memory:", "LinBus", "LIN1", "LIN2",
         {0, 0x21, kTypeLin, 0, 0, Pattern(4, 2)}, false},
        {"FlexRay board pulled", kFlexRayBoard, ":memory:", kFlexCluster, "FlexRay1", "FlexRay2",
         {0, 5, kTypeFlexRay, 0x10, 0, Pattern(8, 3)}, false},
        {"J1939 streams, CAN board pulled", kCanBoard, ":can_j1939:", "", "CAN1", "CAN2",
         {0, 0x18FEF100 | kExtendedId, kTypeJ1939, 0, 0, Pattern(8, 5)}, false},
        {"CAN board removed", kCanBoard, ":memory:", "", "CAN1", "CAN2", {0, 0x123, kTypeCan, 0, 0, Pattern(8, 4)},
         true},
    };
    for (const tCase& c : cases) {
        // All rows share the same assertions, so the trace is what tells which row a failure
        // belongs to.
        SCOPED_TRACE(c.what);
        const tSessionRef input = Open(c.database, c.cluster, "", c.input, qvMode_FrameInStream);
        const tSessionRef output = Open(c.database, c.cluster, "", c.output, qvMode_FrameOutStream);
        ASSERT_NE(input, 0u);
        ASSERT_NE(output, 0u);
        // rfind with position 0 can match only at the start of the string, so this is a prefix
        // test: "LIN1" gives 0, while "CAN1" and "FlexRay1" give npos. The role is set before
        // qvStart because a running session is refused a change of it.
        if (std::string(c.output).rfind("LIN", 0) == 0) {
            const uint8_t master = 1;
            ASSERT_EQ(qvSetProperty(output, qvPropSession_IntfLINMaster, 1, &master), 0);
        }
        ASSERT_EQ(qvStart(input, 0), 0);
        ASSERT_EQ(qvStart(output, 0), 0);
        // Both sessions are already running here, so the errors below come from losing the board
        // and not from a failed open or start.
        if (c.removed)
            Remove(c.board);
        else
            Pull(c.board, true);

        const std::vector<uint8_t> bytes = Pack({c.frame});
        tApiStatus status = qvWriteFrame(output, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0);
        EXPECT_EQ(status, kelvornErrHwDeviceNotOpen) << "write: " << StatusText(status);
        // Room for a 254-byte payload, well above the 4 or 8 bytes the rows use, so buffer size
        // plays no part in the result.
        std::vector<uint8_t> buffer(FrameSize(254));
        uint32_t count = 0;
        // The 10 seconds are only an upper limit for the read: running into a timeout would be a
        // different status and fail the check.
        status = qvReadFrame(input, buffer.data(), static_cast<uint32_t>(buffer.size()), 10.0, &count);
        EXPECT_EQ(status, kelvornErrHwDeviceNotOpen) << "read: " << StatusText(status);
        EXPECT_EQ(count, 0u);
        tSessionRef another = 0;
        // A refusal is the expected outcome, so this uses TryOpen, which hands back the status.
        // The port is the output's, but the mode is an input stream.
        status = TryOpen(c.database, c.cluster, "", c.output, qvMode_FrameInStream, &another);
        EXPECT_EQ(status, kelvornErrHwDeviceNotOpen) << "new session: " << StatusText(status);

        // The gone board's sessions can still be cleared.
        for (const tSessionRef session : {output, input}) {
            // Closing happens while the board is still away. Success and the device-gone status
            // are both accepted; another status, such as one for an invalid session, would fail.
            const tApiStatus cleared = Close(session);
            EXPECT_TRUE(cleared == 0 || cleared == kelvornErrHwDeviceNotOpen) << StatusText(cleared);
        }
        // Later rows may need the same board, as the J1939 stream row needs the CAN board pulled
        // by the first row. A removed board is left alone.
        if (!c.removed) Pull(c.board, false);
    }

    // The CAN board stays removed (the last row): a session of any kind on
    // its ports is refused alike.
    struct tKind {
        const char* what;
        const char* database;
        const char* cluster;
        const char* list;
        uint32_t mode;
    };
    // The rows mix streams, single-point frames and signals, inputs and outputs, so the refusal is
    // checked for more than the raw streams of the loop above.
    const tKind kinds[] = {
        {"CAN stream output", ":memory:", "", "", qvMode_FrameOutStream},
        {"J1939 stream input", ":can_j1939:", "", "", qvMode_FrameInStream},
        {"J1939 frame input", ":memory:", "J1939Bus", "Engine", qvMode_FrameInSinglePoint},
        {"J1939 signal output", ":memory:", "J1939Bus", "Engine.Speed", qvMode_SignalOutSinglePoint},
    };
    for (const tKind& k : kinds) {
        SCOPED_TRACE(k.what);
        tSessionRef session = 0;
        const tApiStatus status = TryOpen(k.database, k.cluster, k.list, "CAN1", k.mode, &session);
        EXPECT_EQ(status, kelvornErrHwDeviceNotOpen) << StatusText(status);
    }
}

// A single-point input reads a table the board keeps in mapped memory; a
// read of it (frame or signal) still finds the board gone.
TEST_F(PulledBoard, SinglePointReadsOfAGoneBoardSaySo) {
    ASSERT_FALSE(HasFatalFailure());
    const std::string dbc = WriteDbc("single.dbc", {{0x123, "Out", 8}});
    // The FlexRay signal row opens "Slot7.Level", while the FlexRay frame row uses Slot5 from
    // SetUp.
    AddSignal(AddFrame({"Slot7", 7, 8, kChannelA}), "Level", 0, 8);
    uint32_t lin = 0, status = 0;
    // The Status frame comes with the cluster that SetUp added, so its reference has to be looked
    // up, first the cluster and then the frame inside it, before a signal can be attached.
    ASSERT_EQ(qvdbFindObject(m_database, qvClassCluster, "LinBus", &lin), 0);
    ASSERT_EQ(qvdbFindObject(lin, qvClassFrame, "Status", &status), 0);
    AddSignal(status, "Level", 0, 8);
    struct tCase {
        const char* what;
        const char* board;
        // A std::string because the CAN rows hold the path that WriteDbc returns at run time,
        // while the others hold a literal.
        std::string database;
        const char* cluster;
        const char* list;
        const char* input;
        uint32_t mode;
    };
    const tCase cases[] = {
        {"CAN frame", kCanBoard, dbc, "", "Out", "CAN2", qvMode_FrameInSinglePoint},
        {"CAN signal", kCanBoard, dbc, "", "Out.Out_first", "CAN2", qvMode_SignalInSinglePoint},
        {"LIN frame", kLinBoard, ":memory:", "LinBus", "Status", "LIN2", qvMode_FrameInSinglePoint},
        {"LIN signal", kLinBoard, ":memory:", "LinBus", "Status.Level", "LIN2", qvMode_SignalInSinglePoint},
        {"FlexRay frame", kFlexRayBoard, ":memory:", kFlexCluster, "Slot5", "FlexRay2", qvMode_FrameInSinglePoint},
        {"FlexRay signal", kFlexRayBoard, ":memory:", kFlexCluster, "Slot7.Level", "FlexRay2",
         qvMode_SignalInSinglePoint},
        // J1939 inputs read from the port's J1939 stack, not from the board.
        {"J1939 frame", kCanBoard, ":memory:", "J1939Bus", "Engine", "CAN2", qvMode_FrameInSinglePoint},
        {"J1939 signal", kCanBoard, ":memory:", "J1939Bus", "Engine.Speed", "CAN2", qvMode_SignalInSinglePoint},
        {"J1939 queued frame", kCanBoard, ":memory:", "J1939Bus", "Engine", "CAN2", qvMode_FrameInQueued},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        const tSessionRef input = Open(c.database, c.cluster, c.list, c.input, c.mode);
        ASSERT_NE(input, 0u);
        ASSERT_EQ(qvStart(input, 0), 0);
        const bool signal = c.mode == qvMode_SignalInSinglePoint;
        // Reads once by the call that fits the mode. The signal branch never touches `count`,
        // which is why the count is checked for frame rows only. The frame branch passes a timeout
        // of 0.0, so it does not wait for traffic, and this test sends none.
        auto read = [&](uint32_t* count) {
            double value = 0;
            uint64_t stamp = 0;
            if (signal) return qvReadSignalSinglePoint(input, &value, sizeof value, &stamp, sizeof stamp);
            std::vector<uint8_t> buffer(FrameSize(254));
            return qvReadFrame(input, buffer.data(), static_cast<uint32_t>(buffer.size()), 0.0, count);
        };
        uint32_t count = 0;
        tApiStatus answer = read(&count);
        // The same read has to succeed while the board is present; otherwise the error after the
        // pull would prove nothing.
        ASSERT_EQ(answer, 0) << "before: " << StatusText(answer);
        Pull(c.board, true);
        // Preset to 1 so that the 0 expected below must have been written by the failing read and
        // cannot be left over from the first one.
        count = 1;
        answer = read(&count);
        EXPECT_EQ(answer, kelvornErrHwDeviceNotOpen) << "read: " << StatusText(answer);
        if (!signal) {
            EXPECT_EQ(count, 0u);
        }
        const tApiStatus cleared = Close(input);
        EXPECT_TRUE(cleared == 0 || cleared == kelvornErrHwDeviceNotOpen) << StatusText(cleared);
        Pull(c.board, false);
    }
}

// Database frame outputs (single-point and queued, plain CAN and J1939,
// whose stack queues what it sends) refuse a write to a gone board.
TEST_F(PulledBoard, FrameOutputsOfAGoneBoardSaySo) {
    ASSERT_FALSE(HasFatalFailure());
    // Identifier 0x123 and the length of 8 match the frames that the two CAN rows write.
    const std::string dbc = WriteDbc("outputs.dbc", {{0x123, "Out", 8}});
    struct tCase {
        const char* what;
        std::string database;
        const char* cluster;
        const char* list;
        uint32_t mode;
        tFrame frame;
    };
    const tCase cases[] = {
        {"CAN single point", dbc, "", "Out", qvMode_FrameOutSinglePoint, {0, 0x123, kTypeCan, 0, 0, Pattern(8, 6)}},
        {"CAN queued", dbc, "", "Out", qvMode_FrameOutQueued, {0, 0x123, kTypeCan, 0, 0, Pattern(8, 7)}},
        {"J1939 single point", ":memory:", "J1939Bus", "Engine", qvMode_FrameOutSinglePoint,
         {0, 0x18FEF100 | kExtendedId, kTypeJ1939, 0, 0, Pattern(8, 8)}},
        {"J1939 queued", ":memory:", "J1939Bus", "Engine", qvMode_FrameOutQueued,
         {0, 0x18FEF100 | kExtendedId, kTypeJ1939, 0, 0, Pattern(8, 9)}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        const tSessionRef output = Open(c.database, c.cluster, c.list, "CAN1", c.mode);
        ASSERT_NE(output, 0u);
        ASSERT_EQ(qvStart(output, 0), 0);
        // Pulled only after the start, so the output was working when the board went.
        Pull(kCanBoard, true);
        const std::vector<uint8_t> bytes = Pack({c.frame});
        // Queued outputs must report the loss from this call too, instead of accepting the frame
        // into a queue that can no longer drain.
        const tApiStatus status = qvWriteFrame(output, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0);
        EXPECT_EQ(status, kelvornErrHwDeviceNotOpen) << "write: " << StatusText(status);
        const tApiStatus cleared = Close(output);
        EXPECT_TRUE(cleared == 0 || cleared == kelvornErrHwDeviceNotOpen) << StatusText(cleared);
        Pull(kCanBoard, false);
    }
}

// What a session tells of its queue on a gone board: the counts of frames
// pending and of free entries and, on outputs, whether what was written has left. J1939
// sessions keep their queues in the port's J1939 stack.
TEST_F(PulledBoard, QueueCountsAndTransmitWaitsOfAGoneBoardSaySo) {
    ASSERT_FALSE(HasFatalFailure());
    const std::string dbc = WriteDbc("counts.dbc", {{0x123, "In", 8}});
    struct tCase {
        const char* what;
        std::string database;
        const char* cluster;
        const char* list;
        const char* port;
        uint32_t mode;
    };
    // Every row uses a port of the CAN board, which is why the loop pulls kCanBoard without a
    // board column.
    const tCase cases[] = {
        {"CAN queued input", dbc, "", "In", "CAN2", qvMode_FrameInQueued},
        {"CAN input stream", ":memory:", "", "", "CAN2", qvMode_FrameInStream},
        {"CAN output stream", ":memory:", "", "", "CAN1", qvMode_FrameOutStream},
        {"J1939 queued input", ":memory:", "J1939Bus", "Engine", "CAN2", qvMode_FrameInQueued},
        {"J1939 signal XY input", ":memory:", "J1939Bus", "Engine.Speed", "CAN2", qvMode_SignalInXY},
        {"J1939 input stream", ":can_j1939:", "", "", "CAN2", qvMode_FrameInStream},
        {"J1939 output stream", ":can_j1939:", "", "", "CAN1", qvMode_FrameOutStream},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        const tSessionRef session = Open(c.database, c.cluster, c.list, c.port, c.mode);
        ASSERT_NE(session, 0u);
        ASSERT_EQ(qvStart(session, 0), 0);
        Pull(kCanBoard, true);
        // Only the status is checked, so the test sets no rule for what a failed query leaves in
        // the variable.
        uint32_t pending = 7;
        tApiStatus status = qvGetProperty(session, qvPropSession_NumPend, sizeof pending, &pending);
        EXPECT_EQ(status, kelvornErrHwDeviceNotOpen) << "pending: " << StatusText(status);
        uint32_t unused = 7;
        status = qvGetProperty(session, qvPropSession_NumUnused, sizeof unused, &unused);
        EXPECT_EQ(status, kelvornErrHwDeviceNotOpen) << "unused: " << StatusText(status);
        // Only the two output streams have transmissions to wait for. Nothing was written
        // beforehand, so an empty queue must not be reported as success once the board is gone.
        if (c.mode == qvMode_FrameOutStream) {
            uint32_t parameterOut = 0;
            status = qvWait(session, 0x8001, 0, 0.0, &parameterOut);
            EXPECT_EQ(status, kelvornErrHwDeviceNotOpen) << "transmit wait: " << StatusText(status);
        }
        const tApiStatus cleared = Close(session);
        EXPECT_TRUE(cleared == 0 || cleared == kelvornErrHwDeviceNotOpen) << StatusText(cleared);
        // Put back after the close, because the next row has to open and start its session on the
        // same board.
        Pull(kCanBoard, false);
    }
}

}  // namespace
}  // namespace e2etest
