// Behaviour of mode-12 sessions on a small database: frame walking, unknown
// and repeated identifiers, size checks, byte conversions and refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "ConversionTestSupport.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "support/TestSupport.h"

namespace conversiontest {
namespace {

// Read as signed 32-bit values, these codes are negative. That is what separates them from success
// in cConversionSessionRef, which clears a session only when its status is at least 0.
constexpr tApiStatus kBufferTooSmall = static_cast<tApiStatus>(0xBFF63090u);
constexpr tApiStatus kNotOffered = static_cast<tApiStatus>(0xBFF6308Fu);
constexpr tApiStatus kFrameTooLong = static_cast<tApiStatus>(0xBFF6309Fu);
constexpr tApiStatus kByteSignalCount = static_cast<tApiStatus>(0xBFF6323Au);
constexpr tApiStatus kModeSignalNotListed = static_cast<tApiStatus>(0xBFF63091u);
constexpr tApiStatus kTriggerNotAllowed = static_cast<tApiStatus>(0xBFF630ADu);

// In the signal lines @1 is little endian and @0 big endian, + is unsigned and - signed, and the
// parentheses hold factor and offset. C starts at bit 7 in big endian order, so it fills byte 0
// exactly. X and Y both begin in byte 1, which works because m1 and m2 put them on different pages
// of the selector Sel. The expected bytes in the tests below follow from this layout, so a change
// here means recomputing them.
constexpr const char* kDbc = R"(VERSION ""
NS_ :
BS_:
BU_: Node
BO_ 256 Small: 8 Node
 SG_ A : 0|8@1+ (1,0) [0|255] "" Node
 SG_ B : 8|16@1- (0.5,10) [0|0] "" Node
BO_ 512 Other: 4 Node
 SG_ C : 7|8@0+ (1,0) [0|255] "" Node
 SG_ D : 8|12@1+ (1,0) [0|0] "" Node
BO_ 768 Muxed: 8 Node
 SG_ Sel M : 0|8@1+ (1,0) [0|255] "" Node
 SG_ X m1 : 8|8@1+ (1,0) [0|255] "" Node
 SG_ Y m2 : 8|16@1+ (1,0) [0|65535] "" Node
)";

class ConversionSession : public testing::Test {
protected:
    // Runs before each test body, so the database exists by the time a test creates its session
    // from it.
    void SetUp() override { keltest::writeFile(database, kDbc); }

    // Type, flags and info keep the defaults of tFrame. The payload may be shorter than the
    // database frame, which several tests rely on.
    tFrame Frame(uint32_t id, std::vector<uint8_t> payload, uint64_t stamp = 0) {
        tFrame f;
        f.identifier = id;
        f.timestamp = stamp;
        f.payload = std::move(payload);
        return f;
    }

    // Must stay declared before database: members are initialised in declaration order, and the
    // path is built from this directory.
    keltest::TempDir dir;
    const std::string database = dir.file("small.dbc");
};

TEST_F(ConversionSession, UnknownFramesAreSkippedAndTheLaterFrameWins) {
    cConversionSessionRef s(database, "Small.A,Small.B,Other.C,Other.D");
    ASSERT_EQ(s.Status(), 0);
    // The unknown identifier comes first on purpose: the walk has to step over its whole record to
    // reach the two frames of Small behind it.
    const auto buffer = PackFrames({Frame(0x7FF, {9, 9, 9, 9, 9, 9, 9, 9}),       // not in the session
                                    Frame(256, {1, 20, 0, 0, 0, 0, 0, 0}, 50),
                                    Frame(256, {2, 0xFE, 0xFF, 0, 0, 0, 0, 0}, 60)});  // same identifier
    double values[4] = {};
    uint64_t stamps[4] = {};
    ASSERT_EQ(qvConvertFramesToSignalsSinglePoint(s.Ref(), buffer.data(), static_cast<uint32_t>(buffer.size()),
                                                  values, sizeof values, stamps, sizeof stamps),
              0);
    EXPECT_EQ(values[0], 2.0);
    // Bytes 1 and 2 are FE FF, little endian 0xFFFE, which is -2 as a signed 16-bit value, so the
    // physical value is 9.
    EXPECT_EQ(values[1], -2 * 0.5 + 10);  // signed raw -2, factor 0.5, offset 10
    EXPECT_EQ(stamps[0], 60u);
    // Other received nothing: its signals come from the image made at
    // creation, time stamp 0.
    EXPECT_EQ(values[2], 0.0);
    EXPECT_EQ(stamps[2], 0u);

    // A later call keeps what earlier calls applied.
    const auto other = PackFrames({Frame(512, {0x11, 0x34, 0x02, 0}, 70)});
    // A null time stamp array with size 0 is accepted, so a caller can ask for values alone. This
    // buffer holds no frame of Small, so the 2.0 expected for A below can only come from the
    // earlier call.
    ASSERT_EQ(qvConvertFramesToSignalsSinglePoint(s.Ref(), other.data(), static_cast<uint32_t>(other.size()), values,
                                                  sizeof values, nullptr, 0),
              0);
    EXPECT_EQ(values[0], 2.0);
    EXPECT_EQ(values[2], 0x11);
    // D takes 12 bits from bit 8: byte 1 gives the low eight, 0x34, and the low half of byte 2 the
    // top four, 0x2.
    EXPECT_EQ(values[3], 0x234);
}

TEST_F(ConversionSession, TheWalkStopsAtAFrameThatDoesNotFit) {
    cConversionSessionRef s(database, "Small.A");
    ASSERT_EQ(s.Status(), 0);
    // One 24-byte frame and 16 trailing bytes: one frame applied.
    auto buffer = PackFrames({Frame(256, {5}), Frame(256, {6})});
    // Each one-byte payload is padded to a 24-byte record, so 48 bytes are cut to 40. The second
    // header survives whole but its payload byte at offset 40 is gone. The call still returns 0,
    // so a short tail ends the walk without being an error.
    buffer.resize(40);
    double value = 0;
    ASSERT_EQ(qvConvertFramesToSignalsSinglePoint(s.Ref(), buffer.data(), 40, &value, 8, nullptr, 0), 0);
    EXPECT_EQ(value, 5.0);
    // A header announcing more payload than the buffer holds stops the walk.
    auto truncated = PackFrames({Frame(256, {7}), Frame(256, {8, 0, 0, 0, 0, 0, 0, 0})});
    // Offset 24 + 15 is the length byte of the second record. Its 64 bytes would need a record of
    // 16 + 64 = 80 bytes where 24 remain, so 8 must not be decoded and the value stays 7.
    truncated[24 + 15] = 64;
    ASSERT_EQ(qvConvertFramesToSignalsSinglePoint(s.Ref(), truncated.data(), static_cast<uint32_t>(truncated.size()),
                                                  &value, 8, nullptr, 0),
              0);
    EXPECT_EQ(value, 7.0);
}

TEST_F(ConversionSession, AFrameLongerThanItsDatabaseFrameIsRefused) {
    cConversionSessionRef s(database, "Small.A,Other.C");
    ASSERT_EQ(s.Status(), 0);
    // Other has 4 payload bytes: 8 are refused, the next frame still applies.
    const auto buffer = PackFrames({Frame(512, {0x77, 0, 0, 0, 0, 0, 0, 0}), Frame(256, {9})});
    double values[2] = {-1, -1};
    // The error is remembered while the walk goes on, and the outputs are filled in despite it.
    // Both entries started at -1, so the 0 for C shows that it was written, and that the refused
    // payload's 0x77 was not applied.
    EXPECT_EQ(qvConvertFramesToSignalsSinglePoint(s.Ref(), buffer.data(), static_cast<uint32_t>(buffer.size()),
                                                  values, sizeof values, nullptr, 0),
              kFrameTooLong);
    EXPECT_EQ(values[0], 9.0);
    EXPECT_EQ(values[1], 0.0);
}

TEST_F(ConversionSession, SmallArraysAreRefusedBeforeAnythingChanges) {
    cConversionSessionRef s(database, "Small.A,Small.B,Other.C");
    ASSERT_EQ(s.Status(), 0);
    const double values[3] = {1, 2, 3};
    uint8_t frames[256];
    std::memset(frames, 0xCC, sizeof frames);
    uint32_t bytes = 99;
    // Three signals need 24 bytes of doubles, and 16 hold two. The byte count is reset from 99 to
    // 0, while the 0xCC fill shows that the frame buffer was left alone.
    EXPECT_EQ(qvConvertSignalsToFramesSinglePoint(s.Ref(), values, 16, frames, sizeof frames, &bytes),
              kBufferTooSmall);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(frames[0], 0xCC);
    double out[3];
    uint64_t stamps[3];
    const auto buffer = PackFrames({Frame(256, {1})});
    // The value array and the time stamp array are checked separately: here the values are one
    // entry short, in the next call the time stamps are.
    EXPECT_EQ(qvConvertFramesToSignalsSinglePoint(s.Ref(), buffer.data(), 24, out, 16, nullptr, 0), kBufferTooSmall);
    EXPECT_EQ(qvConvertFramesToSignalsSinglePoint(s.Ref(), buffer.data(), 24, out, 24, stamps, 16), kBufferTooSmall);
    // The values of the refused call were not encoded.
    ASSERT_EQ(qvConvertSignalsToFramesSinglePoint(s.Ref(), values, sizeof values, frames, 48, &bytes), 0);
    EXPECT_EQ(bytes, 48u);
    // An output buffer that holds only the first frame.
    EXPECT_EQ(qvConvertSignalsToFramesSinglePoint(s.Ref(), values, sizeof values, frames, 40, &bytes),
              kBufferTooSmall);
    EXPECT_EQ(bytes, 24u);
}

TEST_F(ConversionSession, SignalsBecomeFramesInListOrder) {
    cConversionSessionRef s(database, "Other.C,Small.B,Small.A,Other.D");
    ASSERT_EQ(s.Status(), 0);
    // The raw value of B is (8.5 - 10) / 0.5 = -3, stored as FD FF. D fills byte 1 and the low
    // half of byte 2, giving FF 0F.
    const double values[4] = {0xAB, 10 + 0.5 * -3, 300, 0xFFF};  // A saturates at 255
    uint8_t buffer[64] = {};
    uint32_t bytes = 0;
    ASSERT_EQ(qvConvertSignalsToFramesSinglePoint(s.Ref(), values, sizeof values, buffer, sizeof buffer, &bytes), 0);
    const auto frames = UnpackFrames(buffer, bytes);
    // Four signals give two frames. Other comes first because C heads the list, and D, although
    // listed last, joins the frame that C opened.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].identifier, 512u);
    EXPECT_EQ(frames[0].payload, (std::vector<uint8_t>{0xAB, 0xFF, 0x0F, 0}));
    EXPECT_EQ(frames[1].identifier, 256u);
    EXPECT_EQ(frames[1].type, 0);
    EXPECT_EQ(frames[1].payload, (std::vector<uint8_t>{0xFF, 0xFD, 0xFF, 0, 0, 0, 0, 0}));
}

TEST_F(ConversionSession, MultiplexedSignalsFollowTheirSelector) {
    cConversionSessionRef s(database, "Muxed.Sel,Muxed.X,Muxed.Y");
    ASSERT_EQ(s.Status(), 0);
    // Selector value 2 picks the page of Y. X and Y share byte 1, so writing X as well would leave
    // 7 there instead of 0x34.
    double values[3] = {2, 7, 0x1234};
    uint8_t buffer[32] = {};
    uint32_t bytes = 0;
    ASSERT_EQ(qvConvertSignalsToFramesSinglePoint(s.Ref(), values, sizeof values, buffer, sizeof buffer, &bytes), 0);
    auto frames = UnpackFrames(buffer, bytes);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload[0], 2);
    EXPECT_EQ(frames[0].payload[1], 0x34);  // Y present, X not written
    EXPECT_EQ(frames[0].payload[2], 0x12);

    // Decoding: a signal of another selector value holds what it read last
    // (its default and time 0 before it was ever present).
    uint64_t stamps[3] = {};
    const auto first = PackFrames({Frame(768, {1, 0x55, 0x66, 0, 0, 0, 0, 0}, 5)});
    ASSERT_EQ(qvConvertFramesToSignalsSinglePoint(s.Ref(), first.data(), static_cast<uint32_t>(first.size()), values,
                                                  sizeof values, stamps, sizeof stamps),
              0);
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(values[1], 0x55);
    EXPECT_EQ(stamps[1], 5u);
    // The entry still held 0x1234 from the encoding above, so 0 shows that the call overwrote it
    // and that encoding Y does not count as having received it.
    EXPECT_EQ(values[2], 0.0);
    EXPECT_EQ(stamps[2], 0u);
    const auto second = PackFrames({Frame(768, {2, 0x21, 0x43, 0, 0, 0, 0, 0}, 6)});
    ASSERT_EQ(qvConvertFramesToSignalsSinglePoint(s.Ref(), second.data(), static_cast<uint32_t>(second.size()),
                                                  values, sizeof values, stamps, sizeof stamps),
              0);
    EXPECT_EQ(values[1], 0x55);  // held from the first frame
    EXPECT_EQ(stamps[1], 5u);
    // Bytes 1 and 2 are 0x21 and 0x43, little endian 0x4321. On this page byte 1 belongs to Y, so
    // X must not pick up 0x21.
    EXPECT_EQ(values[2], 0x4321);
    EXPECT_EQ(stamps[2], 6u);
}

TEST_F(ConversionSession, ByteConversionsNeedExactlyOneWholeByteSignal) {
    {
        cConversionSessionRef s(database, "Small.B");
        ASSERT_EQ(s.Status(), 0);
        const auto in = PackFrames({Frame(256, {1, 0xCD, 0xAB, 4})});
        uint8_t bytes[2] = {};
        EXPECT_EQ(qvConvertFramesToByteArraySinglePoint(s.Ref(), in.data(), 24, bytes, 1), kBufferTooSmall);
        // The two bytes arrive in payload order, without the factor 0.5 and offset 10 that a value
        // conversion applies. This call also loads the frame whose byte 0 is checked after
        // encoding, so it has to run before the byte array is converted back.
        ASSERT_EQ(qvConvertFramesToByteArraySinglePoint(s.Ref(), in.data(), 24, bytes, 2), 0);
        EXPECT_EQ(bytes[0], 0xCD);
        EXPECT_EQ(bytes[1], 0xAB);
        const uint8_t raw[2] = {0x01, 0x02};
        uint8_t out[24] = {};
        uint32_t written = 5;
        // One record needs 16 header bytes and 8 payload bytes, so 23 is one byte short, and the
        // count is reset to 0.
        EXPECT_EQ(qvConvertByteArrayToFramesSinglePoint(s.Ref(), raw, 2, out, 23, &written), kBufferTooSmall);
        EXPECT_EQ(written, 0u);
        ASSERT_EQ(qvConvertByteArrayToFramesSinglePoint(s.Ref(), raw, 2, out, 24, &written), 0);
        EXPECT_EQ(written, 24u);
        EXPECT_EQ(out[15], 8);  // database payload length
        EXPECT_EQ(out[16 + 1], 0x01);
        EXPECT_EQ(out[16 + 2], 0x02);
        EXPECT_EQ(out[16 + 0], 1);  // what the frame held before
    }
    {
        cConversionSessionRef s(database, "Small.A,Small.B");
        ASSERT_EQ(s.Status(), 0);
        uint8_t bytes[4] = {};
        // No frames are passed, so the refusal can only come from the signal list and not from
        // frame contents.
        EXPECT_EQ(qvConvertFramesToByteArraySinglePoint(s.Ref(), nullptr, 0, bytes, 4), kByteSignalCount);
    }
    {
        cConversionSessionRef s(database, "Other.D");  // 12 bits at bit 8: not whole bytes
        ASSERT_EQ(s.Status(), 0);
        uint8_t bytes[4] = {};
        EXPECT_EQ(qvConvertFramesToByteArraySinglePoint(s.Ref(), nullptr, 0, bytes, 4), kByteSignalCount);
    }
}

TEST_F(ConversionSession, StateAndControlAreNotOffered) {
    cConversionSessionRef s(database, "Small.A");
    ASSERT_EQ(s.Status(), 0);
    uint64_t state = 0;
    EXPECT_EQ(qvReadState(s.Ref(), 0x07130001, sizeof state, &state, nullptr), kNotOffered);
    EXPECT_EQ(qvStart(s.Ref(), 0), kNotOffered);
}

// A conversion session has no queue: its size is a property it does not
// offer, read, sized or written.
TEST_F(ConversionSession, TheQueueSizeIsNotOffered) {
    cConversionSessionRef s(database, "Small.A");
    ASSERT_EQ(s.Status(), 0);
    // A recognisable fill pattern: the check after the refused read shows that value was not
    // touched.
    uint32_t value = 0xA5A5A5A5u;
    uint32_t size = 0xA5A5A5A5u;
    EXPECT_EQ(qvGetProperty(s.Ref(), qvPropSession_QueueSize, sizeof value, &value), kelvornErrPropertyNotServed);
    EXPECT_EQ(value, 0xA5A5A5A5u);
    EXPECT_EQ(qvGetPropertySize(s.Ref(), qvPropSession_QueueSize, &size), kelvornErrPropertyNotServed);
    value = 100;
    EXPECT_EQ(qvSetProperty(s.Ref(), qvPropSession_QueueSize, sizeof value, &value), kelvornErrPropertyNotServed);
}

// A conversion session moves no frames over a bus: each frame transfer
// answers that the session's mode does not offer it, and the session still
// converts afterwards.
TEST_F(ConversionSession, FrameTransfersAreNotOffered) {
    cConversionSessionRef s(database, "Small.A");
    ASSERT_EQ(s.Status(), 0);
    auto frames = PackFrames({Frame(256, {7, 0, 0, 0, 0, 0, 0, 0})});
    const auto size = static_cast<uint32_t>(frames.size());
    uint32_t bytes = 0;
    // The calls run here, in order, while the table is being initialised; the loop afterwards only
    // compares the stored statuses.
    const struct {
        const char* name;
        tApiStatus status;
    } cases[] = {
        {"qvWriteFrame", qvWriteFrame(s.Ref(), frames.data(), size, 0.0)},
        {"qvWriteFrame, no frames", qvWriteFrame(s.Ref(), nullptr, 0, 0.0)},
        {"qvReadFrame", qvReadFrame(s.Ref(), frames.data(), size, 0.0, &bytes)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.status, kNotOffered) << c.name;
    double value = 0;
    // The buffer was also the target of the refused qvReadFrame, so decoding 7 from it shows both
    // that its contents survived and that the session still works.
    ASSERT_EQ(qvConvertFramesToSignalsSinglePoint(s.Ref(), frames.data(), size, &value, sizeof value, nullptr, 0), 0);
    EXPECT_EQ(value, 7.0);
}

TEST_F(ConversionSession, CreationRefusesListsItCannotConvert) {
    // A dynamic signal needs its selector in the list.
    cConversionSessionRef noSelector(database, "Muxed.X");
    EXPECT_EQ(noSelector.Status(), kModeSignalNotListed);
    cConversionSessionRef trigger(database, ":trigger:.Small");
    EXPECT_EQ(trigger.Status(), kTriggerNotAllowed);
}

}  // namespace
}  // namespace conversiontest
