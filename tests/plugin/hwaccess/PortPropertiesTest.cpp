/*
 * Checks how port properties are sized, read and written through a data object, including the
 * order in which bad arguments are refused. The top byte of a property id selects the value type,
 * and GetPropertyValueSize derives the byte count from it. GetPortProperty and SetPortProperty
 * validate id, size and pointer before they use the data object, then pass its errors on as
 * exceptions. Time properties and the port state are read by their own functions, which convert
 * the raw word.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kelvornStatus.h"
#include "plugin/hwaccess/DevicePortAccess.h"
#include "plugin/hwaccess/PortProperties.h"
#include "tests/plugin/hwaccess/FakeHardware.h"

namespace {

using namespace kelvrnpi;

constexpr uint32_t kU32Id = 0x00100016;
// Type byte 0x02: the caller needs only 1 byte for the value, but the data object holds and
// receives it as a 32-bit word.
constexpr uint32_t kBoolId = 0x02100072;
constexpr uint32_t kDoubleId = 0x01100095;
constexpr uint32_t kTextId = 0x03E20012;
constexpr uint32_t kU64Id = 0x09100016;

TEST(PropertyValueSizeTest, SizeFollowsTheTypeByte) {
    const struct {
        uint32_t id;
        uint32_t size;
    } fixed[] = {{0x00000001, 4}, {0x05000001, 4}, {0x02000001, 1}, {0x01000001, 8},
                 {0x07000001, 8}, {0x09000001, 8}, {0x0D000001, 8}};
    for (const auto& c : fixed) EXPECT_EQ(GetPropertyValueSize(c.id), c.size) << std::hex << c.id;
    // Type byte 0x03 is the one of the text property used below; it has no fixed size and is
    // refused here like the other types in this list.
    for (uint32_t id : {0x03000001u, 0x06000001u, 0x0A000001u, 0x0E000001u, 0xFF000001u})
        EXPECT_EQ(keltest::CodeThrownBy([&] { GetPropertyValueSize(id); }), kelvornErrPropertyNotServed) << std::hex << id;
}

TEST(PortPropertyTest, ReadsAreCheckedBeforeTheHardwareIsAsked) {
    keltest::FakeDob dob;
    dob.Store<uint32_t>(kU32Id, 500000);
    dob.Store<uint32_t>(kBoolId, 7);
    uint8_t buffer[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};

    EXPECT_EQ(keltest::CodeThrownBy([&] { GetPortProperty(&dob, kU32Id, 4, nullptr); }), kelvornErrNullPointer);
    // A size of 8 is known for this type, yet reading it is refused. The fake reports no error for
    // an id it does not hold, so the code must come from the check itself.
    EXPECT_EQ(keltest::CodeThrownBy([&] { GetPortProperty(&dob, kDoubleId, 8, buffer); }), kelvornErrPropertyNotServed);
    EXPECT_EQ(keltest::CodeThrownBy([&] { GetPortProperty(&dob, kBoolId, 0, buffer); }), kelvornErrBufferTooSmall);
    EXPECT_EQ(keltest::CodeThrownBy([&] { GetPortProperty(&dob, kU32Id, 3, buffer); }), kelvornErrBufferTooSmall);
    EXPECT_EQ(keltest::CodeThrownBy([&] { GetPortProperty(&dob, 0x0E000001, 8, buffer); }), kelvornErrPropertyNotServed);
    // Refused reads leave the caller's buffer untouched.
    EXPECT_EQ(buffer[0], 0xAA);

    GetPortProperty(&dob, kBoolId, 4, buffer);
    // The stored 7 is normalised to 1. With a size of 4 the whole word is filled, replacing the
    // 0xAA in bytes 1 to 3, and the byte after it is not touched.
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), (std::vector<uint8_t>{1, 0, 0, 0, 0xAA}));

    uint32_t value = 0;
    GetPortProperty(&dob, kU32Id, sizeof value, &value);
    EXPECT_EQ(value, 500000u);

    dob.FailRead(kU32Id, kelvornErrInternal);
    EXPECT_EQ(keltest::CodeThrownBy([&] { GetPortProperty(&dob, kU32Id, sizeof value, &value); }), kelvornErrInternal);
}

TEST(PortPropertyTest, WritesAreCheckedAndSentWithFlag3) {
    keltest::FakeDob dob;
    const uint32_t word = 9;
    const uint8_t yes = 5;
    // One character more than the 512 that a text write accepts.
    std::vector<char> text(513, 'a');

    EXPECT_EQ(keltest::CodeThrownBy([&] { SetPortProperty(&dob, kDoubleId, 8, &word); }), kelvornErrPropertyNotServed);
    EXPECT_EQ(keltest::CodeThrownBy([&] { SetPortProperty(&dob, kBoolId, 0, &yes); }), kelvornErrBufferTooSmall);
    EXPECT_EQ(keltest::CodeThrownBy([&] { SetPortProperty(&dob, kBoolId, 1, nullptr); }), kelvornErrNullPointer);
    // Both arguments are wrong here, and the code shows that the size is tested before the
    // pointer.
    EXPECT_EQ(keltest::CodeThrownBy([&] { SetPortProperty(&dob, kU32Id, 2, nullptr); }), kelvornErrBufferTooSmall);
    EXPECT_EQ(keltest::CodeThrownBy([&] { SetPortProperty(&dob, kU32Id, 4, nullptr); }), kelvornErrNullPointer);
    EXPECT_EQ(keltest::CodeThrownBy([&] { SetPortProperty(&dob, kU64Id, 4, &word); }), kelvornErrBufferTooSmall);
    EXPECT_EQ(keltest::CodeThrownBy([&] { SetPortProperty(&dob, kTextId, 513, text.data()); }), kelvornErrBufferTooSmall);
    EXPECT_TRUE(dob.writes.empty());

    SetPortProperty(&dob, kBoolId, 1, &yes);
    SetPortProperty(&dob, kTextId, 512, text.data());
    // An empty text may come with a null pointer, since there are no bytes to read.
    SetPortProperty(&dob, kTextId, 0, nullptr);
    SetPortProperty(&dob, kU32Id, 4, &word);
    ASSERT_EQ(dob.writes.size(), 4u);
    // The input byte 5 becomes 1 and is widened to a 4-byte word before it is sent.
    EXPECT_EQ(dob.writes[0].bytes, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(dob.writes[1].bytes.size(), 512u);
    EXPECT_EQ(dob.writes[2].bytes.size(), 0u);
    EXPECT_EQ(dob.writes[3].Word(), 9u);
    for (const auto& w : dob.writes) EXPECT_EQ(w.flag, 3u);

    dob.FailWrite(kU32Id, kelvornDriverErrLockedWhileRunning);
    EXPECT_EQ(keltest::CodeThrownBy([&] { SetPortProperty(&dob, kU32Id, 4, &word); }), kelvornDriverErrLockedWhileRunning);
}

TEST(PortPropertyTest, TimePropertyIsMicroseconds) {
    keltest::FakeDob dob;
    dob.Store<uint32_t>(0x0010FFF4, 1500000);
    dob.Store<uint32_t>(0x0010FFF5, 0xFFFFFFFFu);
    const auto time = GetPortTimeProperty(&dob, 0x0010FFF4);
    EXPECT_EQ(time.raw, 1500000u);
    EXPECT_DOUBLE_EQ(time.seconds, 1.5);
    // The raw value 0xFFFFFFFF is not scaled like the others but becomes -1 second, the value
    // cTimeout takes as infinite.
    EXPECT_DOUBLE_EQ(GetPortTimeProperty(&dob, 0x0010FFF5).seconds, -1.0);
    dob.FailRead(0x0010FFF4, kelvornErrInternal);
    EXPECT_EQ(keltest::CodeThrownBy([&] { GetPortTimeProperty(&dob, 0x0010FFF4); }), kelvornErrInternal);
}

TEST(PortPropertyTest, PortStateIsTheLowThreeBitsOfTheWord) {
    keltest::FakeDob dob;
    dob.SetStateWord(16, 0xFFFFFFF3u);
    // The low byte 0xF3 ends in the bits 011, which gives 3; the higher bits are ignored.
    EXPECT_EQ(ReadPortState(&dob, 16), 3u);
    // The state word at offset 16 needs 20 bytes, so with 8 the fake reports an error and no state
    // may be returned.
    dob.stateBytes.resize(8);
    EXPECT_NE(keltest::CodeThrownBy([&] { ReadPortState(&dob, 16); }), 0);
}

}  // namespace
