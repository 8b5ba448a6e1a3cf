// Stream sessions through the public API: an output stream on CAN1 and an
// input stream on CAN2 of one simulated bus.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "support/Wait.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace e2etest {
namespace {

constexpr uint32_t kFrameClass = 0x00020000;  // database object class of frames

// Adds the two helpers the tests share: one collects frames from an input until enough have come,
// the other compares them with what was sent.
class StreamSessions : public SimulatedBusFixture {
protected:
    // Reads until `count` frames arrived or the wait timed out.
    std::vector<tFrame> ReadFrames(tSessionRef input, size_t count) {
        std::vector<tFrame> frames;
        // One read may fetch more frames than are still wanted, and all are kept, so the result
        // can be longer than count. After a time-out it is shorter. Callers therefore check the
        // size.
        std::vector<uint8_t> buffer(64 * 1024);
        const auto end = std::chrono::steady_clock::now() + keltest::kWaitTimeout;
        while (frames.size() < count && std::chrono::steady_clock::now() < end) {
            uint32_t bytes = 0;
            const tApiStatus status =
                qvReadFrame(input, buffer.data(), static_cast<uint32_t>(buffer.size()), 0.0, &bytes);
            EXPECT_EQ(status, 0) << StatusText(status);
            // Fatal assertions cannot be used in a function that returns a value, so an error is
            // recorded above and ends the loop here, instead of being repeated until the deadline.
            if (status < 0) break;
            const auto more = Unpack(buffer.data(), bytes);
            frames.insert(frames.end(), more.begin(), more.end());
            // Sleeps only after an empty read, so frames that are already queued are fetched
            // without a pause.
            if (bytes == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return frames;
    }

    static void ExpectSameFrames(const std::vector<tFrame>& sent, const std::vector<tFrame>& received) {
        // The sizes must match before the loop indexes both lists. A fatal failure leaves only
        // this helper; the calling test goes on.
        ASSERT_EQ(received.size(), sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(received[i].identifier, sent[i].identifier);
            EXPECT_EQ(received[i].type, sent[i].type);
            EXPECT_EQ(received[i].payload, sent[i].payload);
            // Sent frames carry a zero stamp, so a nonzero one must have been set on the way. The
            // exact time is not checked.
            EXPECT_NE(received[i].timestamp, 0u);
        }
    }
};

TEST_F(StreamSessions, ClassicFramesCrossTheBusByteForByte) {
    const tSessionRef input = Open(":memory:", "", "", "CAN2", qvMode_FrameInStream);
    const tSessionRef output = Open(":memory:", "", "", "CAN1", qvMode_FrameOutStream);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    // The input is started before the write so that it is already receiving when the first frame
    // crosses the bus.
    ASSERT_EQ(qvStart(input, 0), 0);
    // The frames cover a full payload, a short one, an extended identifier and no payload at all.
    // 0x7FF is the largest 11-bit identifier.
    const std::vector<tFrame> sent = {
        {0, 0x123, kTypeCan, 0, 0, Pattern(8, 1)},
        {0, 0x7FF, kTypeCan, 0, 0, Pattern(3, 9)},
        {0, 0x1ABCDE | kExtendedId, kTypeCan, 0, 0, Pattern(8, 20)},
        {0, 0x10, kTypeCan, 0, 0, {}},
    };
    const std::vector<uint8_t> bytes = Pack(sent);
    const tApiStatus written = qvWriteFrame(output, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0);
    ASSERT_EQ(written, 0) << StatusText(written);
    ExpectSameFrames(sent, ReadFrames(input, sent.size()));
}

TEST_F(StreamSessions, ASubordinateInputStreamSeesTheFramesOfTheInterfaceItDoesNotRun) {
    const tSessionRef input = Open(":memory:", "", "", "CAN2", qvMode_FrameInStream);
    // The listener is on the same port as the first input, which is opened and started before it.
    const tSessionRef listener = Open(":subordinate:", "", "", "CAN2", qvMode_FrameInStream);
    const tSessionRef output = Open(":memory:", "", "", "CAN1", qvMode_FrameOutStream);
    ASSERT_NE(input, 0u);
    ASSERT_NE(listener, 0u);
    ASSERT_NE(output, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    ASSERT_EQ(qvStart(listener, 0), 0);
    const std::vector<tFrame> sent = {{0, 0x321, kTypeCan, 0, 0, Pattern(6, 4)}, {0, 0x322, kTypeCan, 0, 0, {}}};
    const std::vector<uint8_t> bytes = Pack(sent);
    ASSERT_EQ(qvWriteFrame(output, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0), 0);
    ExpectSameFrames(sent, ReadFrames(input, sent.size()));
    // Each input has its own queue: the frames read from the first session are still there for the
    // listener.
    ExpectSameFrames(sent, ReadFrames(listener, sent.size()));
}

TEST_F(StreamSessions, CanFdFramesOfEveryLengthCrossTheBus) {
    const tSessionRef input = Open(":can_fd_brs:", "", "", "CAN2", qvMode_FrameInStream);
    const tSessionRef output = Open(":can_fd_brs:", "", "", "CAN1", qvMode_FrameOutStream);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    uint32_t payloadMax = 0;
    EXPECT_EQ(qvGetProperty(output, qvPropSession_PayldLenMax, 4, &payloadMax), 0);
    EXPECT_EQ(payloadMax, 64u);
    // Bursts: 24000 four-byte elements, 80 bytes counted as one frame.
    uint32_t queueBytes = 0;
    EXPECT_EQ(qvGetProperty(input, qvPropSession_QueueSize, 4, &queueBytes), 0);
    EXPECT_EQ(queueBytes, 96000u);
    ASSERT_EQ(qvStart(input, 0), 0);
    uint32_t unused = 0;
    // The free count is in frames, not bytes: 96000 bytes at 80 per frame give 1200.
    EXPECT_EQ(qvGetProperty(input, qvPropSession_NumUnused, 4, &unused), 0);
    EXPECT_EQ(unused, 1200u);
    std::vector<tFrame> sent;
    uint8_t seed = 1;
    // These are lengths CAN FD can carry, from empty to the maximum of 64. Each is sent once
    // without and once with bit-rate switching, and the seed changes with every frame, so swapped
    // or repeated payloads are noticed.
    for (const uint32_t length : {0u, 5u, 8u, 12u, 16u, 20u, 24u, 32u, 48u, 64u}) {
        sent.push_back({0, 0x100 + length, kTypeCanFd, 0, 0, Pattern(length, seed++)});
        // 0x1000 is above the 11-bit range, so these frames need the extended flag; adding the
        // length keeps the identifiers distinct.
        sent.push_back({0, (0x1000 + length) | kExtendedId, kTypeCanFdBrs, 0, 0, Pattern(length, seed++)});
    }
    // A classic frame goes through the same CAN FD session and must keep its type.
    sent.push_back({0, 0x55, kTypeCan, 0, 0, Pattern(8, seed)});
    const std::vector<uint8_t> bytes = Pack(sent);
    const tApiStatus written = qvWriteFrame(output, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0);
    ASSERT_EQ(written, 0) << StatusText(written);
    ExpectSameFrames(sent, ReadFrames(input, sent.size()));
}

// A subordinate session takes the CAN I/O mode the running interface has, so
// on a CAN FD port it reads long frames with the FD queue layout.
TEST_F(StreamSessions, ASubordinateListenerAdoptsTheCanFdModeOfTheInterface) {
    const tSessionRef input = Open(":can_fd_brs:", "", "", "CAN2", qvMode_FrameInStream);
    const tSessionRef output = Open(":can_fd_brs:", "", "", "CAN1", qvMode_FrameOutStream);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    // The listener is opened after the input has started, so there is a running interface whose
    // mode it can take over.
    const tSessionRef listener = Open(":subordinate:", "", "", "CAN2", qvMode_FrameInStream);
    ASSERT_NE(listener, 0u);
    uint32_t ownQueue = 0, listenerQueue = 0;
    EXPECT_EQ(qvGetProperty(input, qvPropSession_QueueSize, 4, &ownQueue), 0);
    EXPECT_EQ(qvGetProperty(listener, qvPropSession_QueueSize, 4, &listenerQueue), 0);
    EXPECT_EQ(listenerQueue, ownQueue);
    ASSERT_EQ(qvStart(listener, 0), 0);
    // A payload of 64 bytes does not fit a classic CAN frame, so its arrival at the listener shows
    // that the CAN FD mode was taken over.
    const std::vector<tFrame> sent = {{0, 0x140, kTypeCanFdBrs, 0, 0, Pattern(64, 7)},
                                      {0, 0x141, kTypeCanFd, 0, 0, Pattern(12, 3)}};
    const std::vector<uint8_t> bytes = Pack(sent);
    ASSERT_EQ(qvWriteFrame(output, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0), 0);
    ExpectSameFrames(sent, ReadFrames(listener, sent.size()));
}

TEST_F(StreamSessions, ReadsStopAtTheFrameCountTheBufferAndTheTimeout) {
    const tSessionRef input = Open(":memory:", "", "", "CAN2", qvMode_FrameInStream);
    const tSessionRef output = Open(":memory:", "", "", "CAN1", qvMode_FrameOutStream);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);

    // Nothing there: a zero time-out returns at once, a finite one times out.
    uint8_t buffer[24 * 8] = {};
    // Preset so that the zero expected below must come from the read.
    uint32_t bytes = 99;
    EXPECT_EQ(qvReadFrame(input, buffer, sizeof buffer, 0.0, &bytes), 0);
    EXPECT_EQ(bytes, 0u);
    const auto before = std::chrono::steady_clock::now();
    // Unlike the zero time-out, which reports success with no bytes, a finite one that runs out is
    // an error. The byte count is still written.
    EXPECT_EQ(qvReadFrame(input, buffer, sizeof buffer, 0.05, &bytes), kelvornErrTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(45));
    EXPECT_EQ(bytes, 0u);

    std::vector<tFrame> sent;
    // The identifiers run from 0x200 to 0x204, so each of the reads below can be tied to its place
    // in the sequence.
    for (uint32_t i = 0; i < 5; ++i) sent.push_back({0, 0x200 + i, kTypeCan, 0, 0, Pattern(8, uint8_t(i))});
    const std::vector<uint8_t> packed = Pack(sent);
    ASSERT_EQ(qvWriteFrame(output, packed.data(), static_cast<uint32_t>(packed.size()), 1.0), 0);

    // Two frames by count, then one frame by buffer size (a buffer of 30
    // bytes holds one record of 24), then the last two with an infinite
    // time-out, which is met by frames already there.
    ASSERT_EQ(qvhdnReadFrame(input, buffer, sizeof buffer, 2, 1.0, &bytes), 0);
    auto got = Unpack(buffer, bytes);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].identifier, 0x201u);
    // 30 bytes hold one whole record and 6 bytes to spare. A record is not split: the read returns
    // 24 bytes, and the next frame stays queued.
    ASSERT_EQ(qvReadFrame(input, buffer, 30, 1.0, &bytes), 0);
    EXPECT_EQ(bytes, 24u);
    EXPECT_EQ(Unpack(buffer, bytes).at(0).identifier, 0x202u);
    // An infinite time-out would block for good if fewer than two frames were left, so this call
    // relies on the reads above having taken exactly three.
    ASSERT_EQ(qvhdnReadFrame(input, buffer, sizeof buffer, 2, -1.0, &bytes), 0);
    got = Unpack(buffer, bytes);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].identifier, 0x203u);
    EXPECT_EQ(got[1].payload, sent[4].payload);
}

TEST_F(StreamSessions, AReadThatTimesOutStillReturnsTheFramesItRead) {
    const tSessionRef input = Open(":memory:", "", "", "CAN2", qvMode_FrameInStream);
    const tSessionRef output = Open(":memory:", "", "", "CAN1", qvMode_FrameOutStream);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    const std::vector<tFrame> sent = {{0, 0x31, kTypeCan, 0, 0, Pattern(8, 1)}, {0, 0x32, kTypeCan, 0, 0, Pattern(4, 2)}};
    const std::vector<uint8_t> packed = Pack(sent);
    ASSERT_EQ(qvWriteFrame(output, packed.data(), static_cast<uint32_t>(packed.size()), 1.0), 0);
    // Both frames wait in the input before the read begins: its time limit
    // runs out waiting for the third only.
    uint32_t pending = 0;
    ASSERT_TRUE(keltest::waitFor([&] {
        return qvGetProperty(input, qvPropSession_NumPend, sizeof pending, &pending) == 0 && pending >= 2;
    }));
    uint8_t buffer[24 * 3] = {};
    uint32_t bytes = 0;
    // No third frame is ever sent, so the time-out is certain. The byte count must still be valid
    // with the error status, as the two frames have already left the queue and would otherwise be
    // lost.
    EXPECT_EQ(qvhdnReadFrame(input, buffer, sizeof buffer, 3, 0.2, &bytes), kelvornErrTimeout);
    ExpectSameFrames(sent, Unpack(buffer, bytes));
}

TEST_F(StreamSessions, AnInterfaceTakesOnlyFramesItCanCarry) {
    const tSessionRef classic = Open(":memory:", "", "", "CAN1", qvMode_FrameOutStream);
    ASSERT_NE(classic, 0u);
    // The counter is compared after all refused writes, so it covers them together.
    const auto before = FramesTransmitted(kCanBoard, 0);
    struct tCase {
        const char* what;
        tFrame frame;
    };
    // The second case has a length a classic frame could carry: it is refused for its CAN FD type.
    // The third has the classic type and is refused for its length.
    const tCase refused[] = {
        {"64 bytes with bit-rate switching", {0, 0x40, kTypeCanFdBrs, 0, 0, Pattern(64, 1)}},
        {"a CAN FD frame of 8 bytes", {0, 0x41, kTypeCanFd, 0, 0, Pattern(8, 2)}},
        {"12 bytes as a CAN frame", {0, 0x42, kTypeCan, 0, 0, Pattern(12, 3)}},
    };
    for (const tCase& c : refused) {
        SCOPED_TRACE(c.what);
        // A valid frame comes before the refused one, so the counter check below also shows that a
        // write is checked as a whole before its first frame is sent.
        const std::vector<uint8_t> packed = Pack({{0, 0x10, kTypeCan, 0, 0, Pattern(8, 9)}, c.frame});
        EXPECT_EQ(qvWriteFrame(classic, packed.data(), static_cast<uint32_t>(packed.size()), 1.0),
                  kelvornErrPayloadLength);
    }
    EXPECT_EQ(FramesTransmitted(kCanBoard, 0), before) << "nothing of a refused write goes out";
    // The classic session is closed first because the same port is opened again in another mode.
    ASSERT_EQ(Close(classic), 0);

    // A CAN FD interface takes the CAN FD lengths only.
    const tSessionRef fd = Open(":can_fd_brs:", "", "", "CAN1", qvMode_FrameOutStream);
    ASSERT_NE(fd, 0u);
    // CAN FD lengths go from 8 to 12, so 10 bytes lie between two valid ones and are refused
    // although the interface carries longer frames.
    const std::vector<uint8_t> odd = Pack({{0, 0x43, kTypeCanFdBrs, 0, 0, Pattern(10, 4)}});
    EXPECT_EQ(qvWriteFrame(fd, odd.data(), static_cast<uint32_t>(odd.size()), 1.0), kelvornErrPayloadLength);
    const std::vector<uint8_t> wide = Pack({{0, 0x44, kTypeCanFdBrs, 0, 0, Pattern(64, 5)}});
    EXPECT_EQ(qvWriteFrame(fd, wide.data(), static_cast<uint32_t>(wide.size()), 1.0), 0);
    // Preset to a value other than the expected one, so the property call must have filled it.
    uint32_t ioMode = 9;
    EXPECT_EQ(qvGetProperty(fd, qvPropSession_IntfCanIoMode, sizeof ioMode, &ioMode), 0);
    EXPECT_EQ(ioMode, 2u) << "the interface reports the CAN FD mode it was given";
}

TEST_F(StreamSessions, FramesTakeTheirTimeOnTheBusAndAFullQueueHoldsTheWriterBack) {
    const tSessionRef input = Open(":memory:", "", "", "CAN2", qvMode_FrameInStream);
    const tSessionRef output = Open(":memory:", "", "", "CAN1", qvMode_FrameOutStream);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    // 50 kbit/s: a classic frame of 8 bytes and an 11-bit identifier takes
    // 111 bits, 2.22 ms. The output queue holds 64 such frames.
    const uint32_t rate = 50000;
    // The rate and the queue size are set before the first write, while the session has not yet
    // been started.
    ASSERT_EQ(qvSetProperty(output, qvPropSession_IntfBaudRate, sizeof rate, &rate), 0);
    // A classic record takes 24 bytes, so 64 of them are 1536 bytes.
    const uint32_t queueBytes = 64 * 24;
    ASSERT_EQ(qvSetProperty(output, qvPropSession_QueueSize, sizeof queueBytes, &queueBytes), 0);
    ASSERT_EQ(qvStart(input, 0), 0);
    std::vector<tFrame> sent;
    // All frames share one identifier, so equal lengths on the bus and equal times; the payload
    // alone tells them apart.
    for (uint32_t i = 0; i < 64; ++i) sent.push_back({0, 0x100, kTypeCan, 0, 0, Pattern(8, uint8_t(i))});
    const std::vector<uint8_t> packed = Pack(sent);
    const auto size = static_cast<uint32_t>(packed.size());
    ASSERT_EQ(qvWriteFrame(output, packed.data(), size, 1.0), 0);
    // The bus needs 142 ms for the queue: no room for as much again yet.
    EXPECT_EQ(qvWriteFrame(output, packed.data(), size, 0.0), kelvornErrQueueNoRoom);
    // In 10 ms the bus sends only four or five frames of 2.22 ms, far from the 64 places this
    // write needs.
    EXPECT_EQ(qvWriteFrame(output, packed.data(), size, 0.01), kelvornErrTimeout);
    // 65 frames exceed the whole queue, so no amount of waiting could make room. The write is
    // refused with the no-room status even with an infinite time-out, instead of blocking for
    // good.
    const std::vector<uint8_t> tooBig = Pack(std::vector<tFrame>(65, sent[0]));
    EXPECT_EQ(qvWriteFrame(output, tooBig.data(), static_cast<uint32_t>(tooBig.size()), -1.0), kelvornErrQueueNoRoom);
    // Without a time limit the writer waits for the bus.
    ASSERT_EQ(qvWriteFrame(output, packed.data(), size, -1.0), 0);

    // Two writes of 64 frames were accepted. The refused ones must not have left a part behind, or
    // the payload order checked below would shift.
    const std::vector<tFrame> received = ReadFrames(input, 128);
    ASSERT_EQ(received.size(), 128u);
    // 100 ns units; the stamps of the simulated bus are good to 10 us.
    constexpr uint64_t kFrameTime = 22200 - 100;
    // Starts at 1, as each stamp is compared with the one before it. The same 64 frames were sent
    // twice, so frame 64 must carry payload 0 again.
    for (size_t i = 1; i < received.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].payload, sent[i % 64].payload);
        EXPECT_GE(received[i].timestamp, received[i - 1].timestamp + kFrameTime);
    }
}

TEST_F(StreamSessions, PendingFramesAreCountedUntilRead) {
    const tSessionRef input = Open(":memory:", "", "", "CAN2", qvMode_FrameInStream);
    const tSessionRef output = Open(":memory:", "", "", "CAN1", qvMode_FrameOutStream);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    uint32_t unusedBefore = 0;
    ASSERT_EQ(qvGetProperty(input, qvPropSession_NumUnused, 4, &unusedBefore), 0);
    // An empty input stream offers 4000 places, which is its default queue of 96000 bytes divided
    // by 24.
    EXPECT_EQ(unusedBefore, 4000u);
    const std::vector<uint8_t> packed = Pack({{0, 1, kTypeCan, 0, 0, Pattern(8, 1)},
                                              {0, 2, kTypeCan, 0, 0, Pattern(2, 2)},
                                              {0, 3, kTypeCan, 0, 0, {}}});
    ASSERT_EQ(qvWriteFrame(output, packed.data(), static_cast<uint32_t>(packed.size()), 1.0), 0);
    uint32_t pending = 0;
    const auto end = std::chrono::steady_clock::now() + keltest::kWaitTimeout;
    // Polls until all three frames have arrived, with a deadline so that a lost frame fails the
    // comparison below instead of hanging the test.
    while (pending < 3 && std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(qvGetProperty(input, qvPropSession_NumPend, 4, &pending), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(pending, 3u);
    uint32_t unused = 0;
    ASSERT_EQ(qvGetProperty(input, qvPropSession_NumUnused, 4, &unused), 0);
    // Each frame takes one place whatever its payload: those of 8, 2 and 0 bytes leave 4000 - 3 =
    // 3997.
    EXPECT_EQ(unused, 3997u);
    uint8_t small[2] = {};
    // The property needs 4 bytes; a buffer of 2 gets an error, not a shortened value.
    EXPECT_EQ(qvGetProperty(input, qvPropSession_NumPend, sizeof small, small), kelvornErrBufferTooSmall);
    EXPECT_EQ(ReadFrames(input, 3).size(), 3u);
    // Reading the frames takes them out of the queue, so the pending count falls back to 0.
    ASSERT_EQ(qvGetProperty(input, qvPropSession_NumPend, 4, &pending), 0);
    EXPECT_EQ(pending, 0u);
}

// The transmit-complete wait on the outputs that offer it: a zero time-out
// tells at once whether the frames written have left, a positive one waits
// for them; the other modes do not offer it.
TEST_F(StreamSessions, ATransmitWaitTellsWhetherTheFramesHaveLeft) {
    constexpr uint32_t kTransmitComplete = 0x8001;
    // The queued and single-point modes work on a named frame, so they need a database that
    // defines it; the streams use the built-in ones.
    const std::string dbc = WriteDbc("wait.dbc", {{0x123, "Out", 8}});
    struct tCase {
        const char* what;
        std::string database;
        const char* list;
        uint32_t mode;
        tApiStatus offered;  // 0: the mode offers the wait
        uint32_t identifier;
        uint8_t type;
    };
    // J1939 streams send through the port's J1939 stack, which hands the
    // frames on to the port's own queue.
    const tCase cases[] = {
        {"output stream", ":memory:", "", qvMode_FrameOutStream, 0, 0x123, kTypeCan},
        {"queued output of one frame", dbc, "Out", qvMode_FrameOutQueued, 0, 0x123, kTypeCan},
        {"single-point output of one frame", dbc, "Out", qvMode_FrameOutSinglePoint, kelvornErrWaitNotOutputQueue,
         0x123, kTypeCan},
        {"input stream", ":memory:", "", qvMode_FrameInStream, kelvornErrWaitNotOutputQueue, 0x123, kTypeCan},
        {"J1939 output stream", ":can_j1939:", "", qvMode_FrameOutStream, 0, 0x18FEF101 | kExtendedId, kTypeJ1939},
        {"J1939 input stream", ":can_j1939:", "", qvMode_FrameInStream, kelvornErrWaitNotOutputQueue,
         0x18FEF101 | kExtendedId, kTypeJ1939},
    };
    // One input on the other port serves every case. It stays open throughout, so each case must
    // read all of its frames before the next one begins.
    const tSessionRef input = Open(":memory:", "", "", "CAN2", qvMode_FrameInStream);
    ASSERT_NE(input, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        const tSessionRef session = Open(c.database, "", c.list, "CAN1", c.mode);
        ASSERT_NE(session, 0u);
        ASSERT_EQ(qvStart(session, 0), 0);
        uint32_t parameterOut = 0;
        auto wait = [&](double timeout) { return qvWait(session, kTransmitComplete, 0, timeout, &parameterOut); };
        // A mode without the wait gives the same error for a zero and a positive time-out, so it
        // is refused outright and not reported as a time-out. The session is closed before
        // continuing, because the next case opens CAN1 again.
        if (c.offered != 0) {
            EXPECT_EQ(wait(0.0), c.offered);
            EXPECT_EQ(wait(0.05), c.offered);
            ASSERT_EQ(Close(session), 0);
            continue;
        }
        // With nothing written there is nothing to wait for, so each poll must succeed at once.
        // Repeating it catches an answer that changes from one call to the next.
        for (int i = 0; i < 20; ++i) ASSERT_EQ(wait(0.0), 0) << "nothing written, poll " << i;
        const std::vector<tFrame> sent = {{0, c.identifier, c.type, 0, 0, Pattern(8, 1)},
                                          {0, c.identifier, c.type, 0, 0, Pattern(8, 2)},
                                          {0, c.identifier, c.type, 0, 0, Pattern(8, 3)}};
        const std::vector<uint8_t> packed = Pack(sent);
        {
            // The board holds its frames back while this object lives, so both waits must run
            // inside the block. Without it the frames could leave before the first poll, and the
            // expected time-outs would depend on timing.
            TransmitPause pause(kCanBoard);
            ASSERT_EQ(qvWriteFrame(session, packed.data(), static_cast<uint32_t>(packed.size()), 1.0), 0);
            EXPECT_EQ(wait(0.0), kelvornErrTimeout) << "the frames are still queued";
            EXPECT_EQ(wait(0.02), kelvornErrTimeout) << "the frames are still queued";
        }
        // The pause has ended with the block above, so the frames can leave now. The long time-out
        // is an upper limit; the wait returns once they are gone.
        EXPECT_EQ(wait(10.0), 0);
        // Only the number is compared. This read also empties the input for the next case.
        EXPECT_EQ(ReadFrames(input, sent.size()).size(), sent.size());
        for (int i = 0; i < 20; ++i) ASSERT_EQ(wait(0.0), 0) << "everything left, poll " << i;
        ASSERT_EQ(Close(session), 0);
    }
}

TEST_F(StreamSessions, TheQueueIsResizedOnlyBeforeCommit) {
    const tSessionRef input = Open(":memory:", "", "", "CAN2", qvMode_FrameInStream);
    ASSERT_NE(input, 0u);
    uint32_t bytes = 0;
    ASSERT_EQ(qvGetProperty(input, qvPropSession_QueueSize, 4, &bytes), 0);
    EXPECT_EQ(bytes, 4000u * 24u);
    const uint32_t request = 1000;  // below the floor of 1536 bytes: 64 records of 24
    // The request is accepted, not refused: a size below the floor is raised to it, and the
    // property then reports the size really used.
    ASSERT_EQ(qvSetProperty(input, qvPropSession_QueueSize, 4, &request), 0);
    ASSERT_EQ(qvGetProperty(input, qvPropSession_QueueSize, 4, &bytes), 0);
    EXPECT_EQ(bytes, 64u * 24u);
    // Starting commits the session, and from here on its queue has a fixed size.
    ASSERT_EQ(qvStart(input, 0), 0);
    uint32_t unused = 0;
    // The raised size is also what the running queue has: 1536 bytes at 24 per record are 64 free
    // places.
    ASSERT_EQ(qvGetProperty(input, qvPropSession_NumUnused, 4, &unused), 0);
    EXPECT_EQ(unused, 64u);
    // 48000 bytes are a multiple of 24 and above the floor, so the refusal comes from the commit
    // and not from the value.
    const uint32_t bigger = 48000;
    EXPECT_EQ(qvSetProperty(input, qvPropSession_QueueSize, 4, &bigger), kelvornErrQueueResizeCommitted);
    // The refused request must leave the earlier size in place.
    ASSERT_EQ(qvGetProperty(input, qvPropSession_QueueSize, 4, &bytes), 0);
    EXPECT_EQ(bytes, 64u * 24u);
}

TEST_F(StreamSessions, BadCallsGetTheirStatus) {
    const tSessionRef input = Open(":memory:", "", "", "CAN2", qvMode_FrameInStream);
    const tSessionRef output = Open(":memory:", "", "", "CAN1", qvMode_FrameOutStream);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    uint32_t parameterOut = 0;
    EXPECT_EQ(qvWait(input, 0x8004, 0, 0.0, &parameterOut), kelvornErrUnknownWaitCondition);
    // A write of fewer bytes than one record, and a record whose length runs
    // past the buffer.
    uint8_t record[24] = {};
    EXPECT_EQ(qvWriteFrame(output, record, 10, 0.0), kelvornErrFrameWriteTooShort);
    // Byte 15 holds the payload length. A claim of 64 bytes makes a record of 80, while only 24
    // are passed in.
    record[15] = 64;
    EXPECT_LT(qvWriteFrame(output, record, sizeof record, 0.0), 0);
    // The sessions of one direction do not offer the other.
    uint32_t bytes = 0;
    // Only the sign is checked here, so the test accepts any error status for the wrong direction.
    EXPECT_LT(qvReadFrame(output, record, sizeof record, 0.0, &bytes), 0);
    // The length is set back to 0 to make the record well formed again; otherwise the write to the
    // input could fail for its length and not for its direction.
    record[15] = 0;
    EXPECT_LT(qvWriteFrame(input, record, sizeof record, 0.0), 0);
    // Nothing crossed the bus.
    ASSERT_EQ(qvStart(input, 0), 0);
    EXPECT_EQ(qvReadFrame(input, record, sizeof record, 0.05, &bytes), kelvornErrTimeout);
    EXPECT_EQ(bytes, 0u);
}

TEST_F(StreamSessions, ClearingASessionEndsAnInfiniteReadOnAnotherThread) {
    const tSessionRef input = Open(":memory:", "", "", "CAN2", qvMode_FrameInStream);
    ASSERT_NE(input, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    // The atomics are what the threads share while they run. readStatus and bytes are plain
    // variables, so the test reads them only after joining the reader.
    std::atomic<bool> returned{false};
    std::atomic<pid_t> readerThread{0};
    tApiStatus readStatus = 1;
    uint32_t bytes = 99;
    std::thread reader([&] {
        // The thread publishes its identifier before it enters the read, so the test can look up
        // whether it is blocked in a system call.
        readerThread = keltest::currentThreadId();
        std::vector<uint8_t> buffer(240);
        readStatus = qvReadFrame(input, buffer.data(), static_cast<uint32_t>(buffer.size()), -1.0, &bytes);
        returned = true;
    });
    // The reader waits for a frame (blocked in a system call) before the
    // session is cleared.
    EXPECT_TRUE(keltest::waitFor([&] {
        // Also ends when the read has returned too early, so that this mistake is reported by the
        // next check without waiting for the time-out.
        return returned.load() || (readerThread.load() != 0 && keltest::blockedSyscallOf(readerThread) >= 0);
    }));
    EXPECT_FALSE(returned.load());
    const auto before = std::chrono::steady_clock::now();
    std::atomic<bool> closed{false};
    tApiStatus cleared = 1;
    // The clear runs on its own thread, so this one stays free to watch the clock if the clear
    // blocks.
    std::thread closer([&] {
        cleared = Close(input);
        closed = true;
    });
    // A read that is not ended blocks the clear for good: stop the program
    // with a clear message instead of waiting for the test time-out.
    while (!(closed && returned) && std::chrono::steady_clock::now() - before < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Returning is not possible here: joining would block as well, destroying a joinable
    // std::thread ends the program without a message, and both threads still use local variables
    // of this test.
    if (!(closed && returned)) {
        std::fprintf(stderr, "qvClear did not end the blocked read within 10 s\n");
        std::abort();
    }
    closer.join();
    reader.join();
    EXPECT_EQ(cleared, 0) << StatusText(cleared);
    // A read ended by the clear is not an error: it returns without a failure status and with no
    // bytes.
    EXPECT_GE(readStatus, 0) << StatusText(readStatus);
    EXPECT_EQ(bytes, 0u);
    // The session is gone.
    EXPECT_LT(qvReadFrame(input, nullptr, 0, 0.0, &bytes), 0);
}

TEST_F(StreamSessions, AnOutputStreamListOfFramesBecomesTheirIdentifiers) {
    // The fourth field marks the second frame as extended, which its identifier needs, being above
    // 0x7FF.
    const std::string path = WriteDbc("stream.dbc", {{0x123, "Plain", 8}, {0x1ABCDE, "Wide", 8, true}});
    const std::string cluster = "";
    const tSessionRef output = Open(path, cluster, "", "CAN1", qvMode_FrameOutStream);
    ASSERT_NE(output, 0u);
    uint32_t database = 0;
    // The test opens the same file itself, because the list property takes references to frame
    // objects and these are looked up through a database reference.
    ASSERT_EQ(qvdbOpenDatabase(path.c_str(), &database), 0);
    uint32_t clusterRef = 0;
    ASSERT_EQ(qvdbGetProperty(database, qvPropDatabase_ClstRefs, 4, &clusterRef), 0);
    uint32_t frames[2] = {};
    ASSERT_EQ(qvdbFindObject(clusterRef, kFrameClass, "Plain", &frames[0]), 0);
    ASSERT_EQ(qvdbFindObject(clusterRef, kFrameClass, "Wide", &frames[1]), 0);

    // The list is set by reference and read back below in both forms, which must describe the same
    // frames in the same order.
    const tApiStatus set = qvSetProperty(output, qvPropSession_IntfOutStrmList, sizeof frames, frames);
    EXPECT_EQ(set, 0) << StatusText(set);
    uint32_t size = 0;
    // Two identifiers of 4 bytes each give 8; asserting this first keeps the read below within
    // ids.
    ASSERT_EQ(qvGetPropertySize(output, qvPropSession_IntfOutStrmListById, &size), 0);
    ASSERT_EQ(size, 8u);
    uint32_t ids[2] = {};
    ASSERT_EQ(qvGetProperty(output, qvPropSession_IntfOutStrmListById, sizeof ids, ids), 0);
    EXPECT_EQ(ids[0], 0x123u);
    // The identifier list carries the extended flag in the value itself, as stream frames do.
    EXPECT_EQ(ids[1], 0x1ABCDEu | kExtendedId);
    uint32_t refs[2] = {};
    ASSERT_EQ(qvGetProperty(output, qvPropSession_IntfOutStrmList, sizeof refs, refs), 0);
    EXPECT_EQ(refs[0], frames[0]);
    EXPECT_EQ(refs[1], frames[1]);
    // The list needs 8 bytes. With room for one reference the call fails instead of returning half
    // the list.
    EXPECT_EQ(qvGetProperty(output, qvPropSession_IntfOutStrmList, 4, refs), kelvornErrBufferTooSmall);
    // A list shorter than one reference clears it.
    EXPECT_EQ(qvSetProperty(output, qvPropSession_IntfOutStrmList, 2, frames), 0);
    // Zero is the size of an empty list, so the short write above has removed both entries.
    ASSERT_EQ(qvGetPropertySize(output, qvPropSession_IntfOutStrmList, &size), 0);
    EXPECT_EQ(size, 0u);
    // Closed last, as the references compared above were obtained through this database.
    EXPECT_EQ(qvdbCloseDatabase(database, 0), 0);
}

}  // namespace
}  // namespace e2etest
