// Queued and single-point frame sessions through the public API: output
// sessions on CAN1 and input sessions on CAN2 of one simulated bus, with
// frames from a CAN FD database.
#include <chrono>
#include <thread>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "support/Wait.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace e2etest {
namespace {

// Classic "Short" (8 bytes), CAN FD "Mid" (12 bytes) and CAN FD with bit-rate
// switching "Wide" (64 bytes).
const char kDbc[] = R"(VERSION ""

NS_ :

BS_:

BU_: NODE

BO_ 256 Short: 8 NODE
 SG_ Short_a : 0|8@1+ (1,0) [0|255] "" NODE

BO_ 768 Mid: 12 NODE
 SG_ Mid_a : 0|8@1+ (1,0) [0|255] "" NODE

BO_ 512 Wide: 64 NODE
 SG_ Wide_a : 0|8@1+ (1,0) [0|255] "" NODE

BA_DEF_ "BusType" STRING ;
BA_DEF_ "Baudrate" INT 1000 1000000;
BA_DEF_ "BaudRateCANFD" INT 1000 8000000;
BA_DEF_ BO_ "VFrameFormat" ENUM "StandardCAN","ExtendedCAN","reserved","J1939PG","reserved","reserved","reserved","reserved","reserved","reserved","reserved","reserved","reserved","reserved","StandardCAN_FD","ExtendedCAN_FD";
BA_DEF_ BO_ "CANFD_BRS" ENUM "0","1";
BA_DEF_DEF_ "BusType" "CAN FD";
BA_DEF_DEF_ "Baudrate" 500000;
BA_DEF_DEF_ "BaudRateCANFD" 2000000;
BA_DEF_DEF_ "VFrameFormat" "StandardCAN";
BA_DEF_DEF_ "CANFD_BRS" "1";
BA_ "VFrameFormat" BO_ 768 14;
BA_ "CANFD_BRS" BO_ 768 0;
BA_ "VFrameFormat" BO_ 512 14;
BA_ "CANFD_BRS" BO_ 512 1;
)";

class FrameSessions : public SimulatedBusFixture {
protected:
    // The function-local static writes the database file on the first call and hands the same path
    // to every later caller in the process. Returning a reference is fine because the string has
    // static storage.
    static const std::string& Database() {
        static const std::string path = WriteDatabase("frames_fd.dbc", kDbc);
        return path;
    }

    tSessionRef OpenFrames(const std::string& list, const std::string& interfaceName, uint32_t mode) {
        return Open(Database(), "", list, interfaceName, mode);
    }

    // Reads single-point values until every frame carries a time stamp or the
    // wait timed out.
    std::vector<tFrame> ReadUntilReceived(tSessionRef input, size_t count) {
        std::vector<tFrame> frames;
        // 1024 bytes are ample here: a read of Short and Mid together fills 24 + 32 = 56.
        std::vector<uint8_t> buffer(1024);
        const auto end = std::chrono::steady_clock::now() + keltest::kWaitTimeout;
        while (std::chrono::steady_clock::now() < end) {
            uint32_t bytes = 0;
            // The time-out has to be zero, as a single-point input refuses any wait with
            // kelvornErrBadArgument. The waiting is therefore done by polling in this loop.
            const tApiStatus status = qvReadFrame(input, buffer.data(), static_cast<uint32_t>(buffer.size()), 0.0, &bytes);
            EXPECT_EQ(status, 0) << StatusText(status);
            // Leaves at the first error instead of repeating it until the wait runs out. The
            // caller then gets the frames of the last good read, or none.
            if (status < 0) break;
            frames = Unpack(buffer.data(), bytes);
            // A zero time stamp marks a database image that no received frame has replaced yet.
            // With count 2 and only the first frame received, the second stamp is still 0, so the
            // loop goes on.
            bool all = frames.size() == count;
            for (const tFrame& frame : frames) all = all && frame.timestamp != 0;
            if (all) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // After a time-out this is the last read and may still hold images with zero stamps, so
        // callers check the size and the payloads themselves.
        return frames;
    }
};

TEST_F(FrameSessions, QueuedFramesCrossTheBusInOrder) {
    const tSessionRef input = OpenFrames("Short", "CAN2", qvMode_FrameInQueued);
    const tSessionRef output = OpenFrames("Short", "CAN1", qvMode_FrameOutQueued);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    // The input must be running before the output sends, or the frames would cross the bus with
    // nobody collecting them. The output needs no such call: its first write starts it.
    ASSERT_EQ(qvStart(input, 0), 0);

    // There is room for four frames of 24 bytes while only three are sent. That is why the later
    // read names its count: qvReadFrame waits for a full buffer, so with an infinite time-out it
    // would wait for a fourth frame forever.
    uint8_t buffer[24 * 4] = {};
    // The 99 can't be mistaken for a result, so the 0 checked below proves that the call wrote the
    // count.
    uint32_t bytes = 99;
    EXPECT_EQ(qvReadFrame(input, buffer, sizeof buffer, 0.0, &bytes), 0) << "zero time-out: what is there";
    EXPECT_EQ(bytes, 0u);
    // With a time-out above zero the same empty queue is an error: the call waits 50 ms for frames
    // to fill the buffer and then gives up.
    EXPECT_EQ(qvReadFrame(input, buffer, sizeof buffer, 0.05, &bytes), kelvornErrTimeout);

    std::vector<tFrame> sent;
    // The pattern seeds 0, 10 and 20 tell the payloads apart, so frames arriving in another order
    // fail the comparison below. The time stamps are sent as 0.
    for (uint8_t i = 0; i < 3; ++i) sent.push_back({0, 0x100, kTypeCan, 0, 0, Pattern(8, static_cast<uint8_t>(10 * i))});
    const auto packed = Pack(sent);
    const tApiStatus written = qvWriteFrame(output, packed.data(), static_cast<uint32_t>(packed.size()), 1.0);
    ASSERT_EQ(written, 0) << StatusText(written);

    // An infinite time-out is met once three frames are there.
    const tApiStatus read = qvhdnReadFrame(input, buffer, sizeof buffer, 3, -1.0, &bytes);
    ASSERT_EQ(read, 0) << StatusText(read);
    const auto received = Unpack(buffer, bytes);
    ASSERT_EQ(received.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(received[i].identifier, 0x100u);
        EXPECT_EQ(received[i].payload, sent[i].payload);
        // Since each frame was sent with stamp 0, a nonzero one must have been set on the way to
        // the reader.
        EXPECT_NE(received[i].timestamp, 0u);
    }
    uint32_t pending = 99;
    EXPECT_EQ(qvGetProperty(input, qvPropSession_NumPend, 4, &pending), 0);
    EXPECT_EQ(pending, 0u);
}

TEST_F(FrameSessions, QueuedCanFdFramesKeepTheirLength) {
    for (const char* name : {"Mid", "Wide"}) {
        SCOPED_TRACE(name);
        // The values chosen from this flag have to agree with the database text: Mid is 12 bytes,
        // identifier 768 (0x300), without bit-rate switching; Wide is 64 bytes, identifier 512
        // (0x200), with it.
        const bool wide = std::string(name) == "Wide";
        const uint32_t length = wide ? 64 : 12;
        const tSessionRef input = OpenFrames(name, "CAN2", qvMode_FrameInQueued);
        const tSessionRef output = OpenFrames(name, "CAN1", qvMode_FrameOutQueued);
        ASSERT_NE(input, 0u);
        ASSERT_NE(output, 0u);
        ASSERT_EQ(qvStart(input, 0), 0);
        const uint32_t id = wide ? 0x200 : 0x300;
        const uint8_t type = wide ? kTypeCanFdBrs : kTypeCanFd;
        const std::vector<tFrame> sent = {{0, id, type, 0, 0, Pattern(length, 1)}, {0, id, type, 0, 0, Pattern(length, 90)}};
        const auto packed = Pack(sent);
        ASSERT_EQ(qvWriteFrame(output, packed.data(), static_cast<uint32_t>(packed.size()), 1.0), 0);
        // Sized for exactly the two frames sent, so the read is complete as soon as the second one
        // arrives and doesn't use up its one second.
        std::vector<uint8_t> buffer(2 * FrameSize(length));
        uint32_t bytes = 0;
        const tApiStatus read =
            qvReadFrame(input, buffer.data(), static_cast<uint32_t>(buffer.size()), 1.0, &bytes);
        ASSERT_EQ(read, 0) << StatusText(read);
        const auto received = Unpack(buffer.data(), bytes);
        ASSERT_EQ(received.size(), 2u);
        // Comparing the vectors checks the length as well as the bytes, so a payload cut or padded
        // to another size fails here.
        EXPECT_EQ(received[0].payload, sent[0].payload);
        EXPECT_EQ(received[1].payload, sent[1].payload);
        // Both sessions are closed within the round, so the next name opens its own on the same
        // two interfaces with the earlier ones gone.
        ASSERT_EQ(Close(input), 0);
        ASSERT_EQ(Close(output), 0);
    }
}

TEST_F(FrameSessions, SinglePointInputHoldsTheNewestValueOfEachFrame) {
    // The order of this list fixes the order of frames in each buffer, for reads and writes alike:
    // Short is entry 0 and Mid is entry 1.
    const tSessionRef input = OpenFrames("Short,Mid", "CAN2", qvMode_FrameInSinglePoint);
    const tSessionRef output = OpenFrames("Short,Mid", "CAN1", qvMode_FrameOutSinglePoint);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);

    // Before any frame: the database images.
    std::vector<uint8_t> buffer(1024);
    uint32_t bytes = 0;
    // This read also starts the input session, which is why no qvStart comes before the writes
    // below.
    ASSERT_EQ(qvReadFrame(input, buffer.data(), static_cast<uint32_t>(buffer.size()), 0.0, &bytes), 0);
    auto values = Unpack(buffer.data(), bytes);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].identifier, 0x100u);
    EXPECT_EQ(values[0].timestamp, 0u);
    EXPECT_EQ(values[1].identifier, 0x300u);
    EXPECT_EQ(values[1].payload.size(), 12u);
    EXPECT_EQ(qvReadFrame(input, buffer.data(), static_cast<uint32_t>(buffer.size()), 0.5, &bytes),
              kelvornErrBadArgument)
        << "single-point reads do not wait";

    // The second round shows that a newer value replaces an older one. The seeds are 1 and 51 in
    // round one, 2 and 52 in round two, so neither frame repeats a payload.
    for (uint8_t round = 1; round <= 2; ++round) {
        const std::vector<tFrame> sent = {{0, 0x100, kTypeCan, 0, 0, Pattern(8, round)},
                                          {0, 0x300, kTypeCanFd, 0, 0, Pattern(12, static_cast<uint8_t>(round + 50))}};
        const auto packed = Pack(sent);
        ASSERT_EQ(qvWriteFrame(output, packed.data(), static_cast<uint32_t>(packed.size()), 0.0), 0);
        const auto deadline = std::chrono::steady_clock::now() + keltest::kWaitTimeout;
        // In round two the stamps left by round one are already nonzero, so ReadUntilReceived may
        // return old values at once. The loop therefore also waits for the new payloads. The size
        // is tested first, so a failed read ends the loop before values is indexed.
        do {
            values = ReadUntilReceived(input, 2);
        } while (values.size() == 2 && (values[0].payload != sent[0].payload || values[1].payload != sent[1].payload) &&
                 std::chrono::steady_clock::now() < deadline);
        ASSERT_EQ(values.size(), 2u);
        EXPECT_EQ(values[0].payload, sent[0].payload);
        EXPECT_EQ(values[1].payload, sent[1].payload);
    }
    // The starting values 0 and 9 both differ from the expected 1 and 0, so a call that left its
    // variable alone would be noticed.
    uint32_t pending = 0;
    uint32_t unused = 9;
    EXPECT_EQ(qvGetProperty(input, qvPropSession_NumPend, 4, &pending), 0);
    EXPECT_EQ(qvGetProperty(input, qvPropSession_NumUnused, 4, &unused), 0);
    EXPECT_EQ(pending, 1u);
    EXPECT_EQ(unused, 0u);
}

TEST_F(FrameSessions, SinglePointOutputRefusesAPayloadLongerThanTheFrame) {
    const tSessionRef input = OpenFrames("Short", "CAN2", qvMode_FrameInSinglePoint);
    const tSessionRef output = OpenFrames("Short", "CAN1", qvMode_FrameOutSinglePoint);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    // The counter is read as a baseline and compared by difference, so the check doesn't depend on
    // what was transmitted before.
    const auto before = FramesTransmitted(kCanBoard, 0);
    // Twelve bytes are a valid CAN FD payload, so the refusal comes from the database length of
    // Short, which is 8.
    const auto refused = Pack({{0, 0x100, kTypeCanFd, 0, 0, Pattern(12, 3)}});
    EXPECT_EQ(qvWriteFrame(output, refused.data(), static_cast<uint32_t>(refused.size()), 0.0), kelvornErrPayloadLength);
    // A frame that fits goes out after it: once it arrived, it is the only
    // one that went out.
    const std::vector<tFrame> fits = {{0, 0x100, kTypeCan, 0, 0, Pattern(8, 9)}};
    const auto packed = Pack(fits);
    ASSERT_EQ(qvWriteFrame(output, packed.data(), static_cast<uint32_t>(packed.size()), 0.0), 0);
    const auto values = ReadUntilReceived(input, 1);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].payload, fits[0].payload);
    EXPECT_EQ(FramesTransmitted(kCanBoard, 0), before + 1);
}

TEST_F(FrameSessions, QueuedOutputRefusesFramesItWouldNotSend) {
    const tSessionRef output = OpenFrames("Short", "CAN1", qvMode_FrameOutQueued);
    ASSERT_NE(output, 0u);
    const auto before = FramesTransmitted(kCanBoard, 0);
    struct tCase {
        const char* what;
        tFrame frame;
        tApiStatus expected;
    };
    // The first two cases fail on the identifier: 0x123 isn't the session's frame, and 0x100 with
    // the extended flag is a different identifier from standard 0x100. The third has the right
    // identifier but carries 64 bytes where the database allows 8.
    const tCase cases[] = {
        {"another identifier", {0, 0x123, kTypeCan, 0, 0, Pattern(8, 1)}, kelvornErrBadArgument},
        {"the identifier as an extended one", {0, 0x100 | kExtendedId, kTypeCan, 0, 0, Pattern(8, 2)},
         kelvornErrBadArgument},
        {"a payload longer than the frame's", {0, 0x100, kTypeCanFd, 0, 0, Pattern(64, 3)}, kelvornErrPayloadLength},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The refused frame comes second: nothing of the write goes out.
        const auto packed = Pack({{0, 0x100, kTypeCan, 0, 0, Pattern(8, 9)}, c.frame});
        EXPECT_EQ(qvWriteFrame(output, packed.data(), static_cast<uint32_t>(packed.size()), 1.0), c.expected);
    }
    // Two checks are needed: no pending frames shows that the good first frame wasn't left in the
    // queue, and the unchanged counter shows that it wasn't sent either.
    uint32_t pending = 99;
    EXPECT_EQ(qvGetProperty(output, qvPropSession_NumPend, 4, &pending), 0);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(FramesTransmitted(kCanBoard, 0), before);
}

TEST_F(FrameSessions, QueuedSessionsTakeOneFrame) {
    tSessionRef session = 0;
    // TryOpen is used because opening is meant to fail here, and the exact status code matters.
    // The list names two frames, while a queued session takes one.
    EXPECT_EQ(TryOpen(Database(), "", "Short,Mid", "CAN1", qvMode_FrameOutQueued, &session),
              kelvornErrSingleItemRequired);
}

}  // namespace
}  // namespace e2etest
