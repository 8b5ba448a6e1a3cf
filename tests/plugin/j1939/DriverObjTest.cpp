// Driver objects: construction rules, the multiplexer filter descriptor and
// the property table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kelvornStatus.h"
#include "plugin/j1939/DriverObjProperties.h"
#include "support/StackFixture.h"

namespace j1939test {
namespace {

using namespace qvJ1939;

// Passes the descriptor words on with their size in bytes; an empty vector becomes a null pointer
// of size 0. The default is identifier 0x18FEEC21 with bit 29 set, followed by a zero word that
// asks for no filter.
std::shared_ptr<cDriverObj> Create(const tNode& node, bool isOutput, uint32_t kind, uint32_t timing, uint32_t payloadMax,
                                   uint32_t protocol, cEnsStatus& status, std::vector<uint32_t> words = {0x38FEEC21u, 0}) {
    return CreateDriverObj(node.Task, isOutput, kind, timing, payloadMax, protocol, words.empty() ? nullptr : words.data(),
                           static_cast<uint32_t>(words.size() * 4), status);
}

// Walks through creation requests and checks three things together: the status code, whether an
// object came back, and whether the task's list grew. A refused request must leave the list as it
// was.
TEST(J1939DriverObj, ConstructionChecks) {
    cTestBus bus;
    tNode node = AddNode(bus);
    struct tCase {
        uint32_t kind, timing, payloadMax, protocol;
        std::vector<uint32_t> words;
        int32_t code;  // 0, a product code, or 1 for an internal error
    } cases[] = {
        {kKindSinglePoint, 0, 1785, 1, {0x38FEEC21u, 0}, 0},
        {kKindSinglePoint, 0, 1786, 1, {0x38FEEC21u, 0}, kelvornErrBufferTooSmall},
        {kKindQueued, 0, 9, 0, {0x123, 0}, kelvornErrBufferTooSmall},
        {kKindQueued, 5, 8, 1, {0x38FEEC21u, 0}, 1},
        {kKindQueued, 0, 8, 2, {0x38FEEC21u, 0}, 1},
        {kKindStream, 0, 8, 1, {0x38FEEC21u, 0}, 1},
        {kKindQueued, 0, 8, 1, {}, 1},
        {kKindQueued, 0, 8, 1, {0x38FEEC21u}, 1},
        {3, 0, 8, 1, {0x38FEEC21u, 0}, 1},
    };
    // The payload limit depends on the protocol: 1785 bytes (255 packets of 7) pass with protocol
    // 1 and 1786 do not, while with protocol 0 already 9 bytes are too many. The later rows fail
    // on timing, protocol, kind or a missing or short descriptor.
    for (const tCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.kind << " " << c.payloadMax << " " << c.protocol);
        cEnsStatus status;
        // Counted anew for each case, so the check does not depend on what the node's task held
        // before.
        const size_t before = node.Task->DriverObjs.size();
        auto driverObj = Create(node, true, c.kind, c.timing, c.payloadMax, c.protocol, status, c.words);
        EXPECT_EQ(status.GetCode(), c.code);
        EXPECT_EQ(driverObj != nullptr, c.code == 0);
        EXPECT_EQ(node.Task->DriverObjs.size(), before + (c.code == 0 ? 1 : 0));
        if (driverObj) DetachDriverObj(node.Task, driverObj);
    }
}

// A single-point output has a value to send before anything is written. Its queue can be read at
// once and gives a payload of 0xFF bytes, until the default payload property replaces them.
TEST(J1939DriverObj, SinglePointOutputStartsWithAllOnesAndTakesDefaultPayload) {
    cTestBus bus;
    tNode node = AddNode(bus);
    cEnsStatus status;
    auto output = Create(node, true, kKindSinglePoint, 0, 3, 1, status);
    ASSERT_FALSE(status.IsFatal());
    EXPECT_EQ(output->SourceAddress.load(), 0x21);
    // A 16-byte header and 8 payload bytes; index 15 holds the payload length and index 16 the
    // first payload byte.
    uint8_t record[24];
    uint32_t bytes = 0, frames = 0;
    ASSERT_EQ(output->Queue.Read(record, sizeof record, &bytes, 1, &frames), 0);
    EXPECT_EQ(record[12], 0xC0);
    EXPECT_EQ(record[15], 3);
    EXPECT_EQ(record[16], 0xFF);
    EXPECT_EQ(record[18], 0xFF);
    const uint8_t payload[3] = {1, 2, 3};
    // Two bytes for an object with a 3-byte payload: the size must cover the whole payload, or the
    // call is refused.
    SetProperty(output, kPropDefaultPayload, payload, 2, status);
    EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);
    // Cleared so that the refusal just provoked cannot be mistaken for the result of the next
    // call.
    status.Clear();
    SetProperty(output, kPropDefaultPayload, payload, 3, status);
    ASSERT_FALSE(status.IsFatal());
    // Nothing was queued in between: the new default is simply what the next read delivers.
    ASSERT_EQ(output->Queue.Read(record, sizeof record, &bytes, 1, &frames), 0);
    EXPECT_EQ(record[17], 2);
}

// A descriptor word holds the start bit in its low half and the length from bit 16.
// MakeFilterBytes splits that bit range into one entry per payload byte, and FilterAccepts uses
// the entries to rebuild the number and compare it.
TEST(J1939DriverObj, FilterDescriptorEntries) {
    // Start bit 12, length 4, step +8: byte 1, shift -4, mask 0xF0, then the end.
    const tFilterBytes nibble = MakeFilterBytes(12u | 4u << 16);
    EXPECT_EQ(nibble.ByteIndex[0], 1u);
    EXPECT_EQ(nibble.Shift[0], -4);
    EXPECT_EQ(nibble.Mask[0], 0xF0u);
    EXPECT_EQ(nibble.ByteIndex[1], kFilterEnd);
    // Start bit 4, length 12: bits 4-7 of byte 0, then byte 1 whole.
    const tFilterBytes wide = MakeFilterBytes(4u | 12u << 16);
    EXPECT_EQ(wide.ByteIndex[0], 0u);
    EXPECT_EQ(wide.Mask[0], 0xF0u);
    EXPECT_EQ(wide.Shift[0], -4);
    EXPECT_EQ(wide.ByteIndex[1], 1u);
    EXPECT_EQ(wide.Mask[1], 0xFFu);
    // A positive shift moves left: the 4 bits from byte 0 fill the bottom of the value, so byte 1
    // goes in above them.
    EXPECT_EQ(wide.Shift[1], 4);
    EXPECT_EQ(wide.ByteIndex[2], kFilterEnd);
    // With length 0 there is nothing to compare, so the end mark comes first.
    EXPECT_EQ(MakeFilterBytes(0).ByteIndex[0], kFilterEnd);

    const uint8_t payload[2] = {0x30, 0xA5};
    // Byte 1 is 0xA5; masked with 0xF0 and shifted right by 4 it gives 0xA.
    EXPECT_TRUE(FilterAccepts(nibble, 0xA, payload, 2));
    EXPECT_FALSE(FilterAccepts(nibble, 0x5, payload, 2));
    EXPECT_FALSE(FilterAccepts(nibble, 0xA, payload, 1)) << "byte beyond the payload";
    // Byte 0 gives 0x30 >> 4 = 3 and byte 1 gives 0xA5 << 4 = 0xA50, together 0xA53.
    EXPECT_TRUE(FilterAccepts(wide, 0xA53, payload, 2));

    // A single-point input with descriptor bit 31 takes the filter.
    cTestBus bus;
    tNode node = AddNode(bus);
    cEnsStatus status;
    // The third word is the value the selected bits must have, here 0xA for the nibble in byte 1.
    auto input = Create(node, false, kKindSinglePoint, 0, 8, 1, status, {0x38FEEC21u, 0x80000000u | 12u | 4u << 16, 0xA});
    ASSERT_FALSE(status.IsFatal());
    EXPECT_TRUE(input->FilterEnabled.load());
    EXPECT_EQ(input->FilterValue, 0xAu);
    // This descriptor also has bit 31 set and a value word behind it, but bit 30 is set too and
    // the length is 0; the object is created without a filter.
    auto unfiltered = Create(node, false, kKindSinglePoint, 0, 8, 1, status, {0x38FEEC21u, 0xC0000000u, 0xA});
    EXPECT_FALSE(unfiltered->FilterEnabled.load());
    // Bit 31 announces a value word, so a descriptor that ends after two words is an internal
    // error.
    Create(node, false, kKindSinglePoint, 0, 8, 1, status, {0x38FEEC21u, 0x80000000u});
    EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
}

// Sets one property with a fresh status and returns its code. The size can be given apart from the
// type to try a wrong one; callers name the type for literals, since a plain 1 would be sent as a
// 4-byte int even to a one-byte property.
template <typename tValue>
int32_t SetValue(const std::shared_ptr<cDriverObj>& d, uint32_t id, tValue value, uint32_t size = sizeof(tValue)) {
    cEnsStatus status;
    SetProperty(d, id, &value, size, status);
    return status.GetCode();
}

// Counterpart of SetValue; the size defaults to that of the type pointed to.
template <typename tValue>
int32_t GetValue(const std::shared_ptr<cDriverObj>& d, uint32_t id, tValue* value, uint32_t size = sizeof(tValue)) {
    cEnsStatus status;
    GetProperty(d, id, size, value, status);
    return status.GetCode();
}

// Uses a queued input, a queued output and a stream input, because whether a property is served
// depends on the direction and kind of the object.
TEST(J1939DriverObj, PropertiesRoundTripAndRefusals) {
    cTestBus bus;
    tNode node = AddNode(bus);
    auto input = MakeDriverObj(node, false, kKindQueued, 0x18FEEC21u);
    auto output = MakeDriverObj(node, true, kKindQueued, 0x18FEEC21u);
    auto stream = MakeStream(node, false);

    for (const uint32_t id : {kPropTimeoutT1, kPropTimeoutT2, kPropTimeoutT3, kPropTimeoutT4, kPropResponseTimeTrSD,
                              kPropResponseTimeTrGD, kPropHoldTimeTh}) {
        SCOPED_TRACE(id);
        // The order matters: 0.0 is set last, and the loop over bad values expects to find it
        // unchanged.
        for (const double good : {3.5, 0.0}) {
            EXPECT_EQ(SetValue(input, id, good), 0) << good;
            double read = -1;
            EXPECT_EQ(GetValue(input, id, &read), 0);
            EXPECT_EQ(read, good);
        }
        // A time that no timer can reach or that has passed before it began
        // is refused, and the time set before stays.
        for (const double bad : {-3.5, -0.001, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
            EXPECT_EQ(SetValue(input, id, bad), kelvornErrBadArgument) << bad;
            double read = -1;
            EXPECT_EQ(GetValue(input, id, &read), 0);
            EXPECT_EQ(read, 0.0) << bad;
        }
        // One byte short of a double.
        EXPECT_EQ(SetValue(input, id, 1.0, 7), kelvornErrBufferTooSmall);
    }
    for (const uint32_t id : {kPropNumPacketsRecv, kPropNumPacketsResp, kPropMaxRepeatCts, kPropFillByte,
                              kPropWriteQueueSize}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(SetValue<uint32_t>(input, id, 16), 0);
        uint32_t read = 0;
        EXPECT_EQ(GetValue(input, id, &read), 0);
        EXPECT_EQ(read, 16u);
        EXPECT_EQ(GetValue(input, id, &read, 3), kelvornErrBufferTooSmall);
    }
    EXPECT_EQ(SetValue<uint8_t>(input, kPropEcuBusy, 1), 0);
    EXPECT_TRUE(input->EcuBusy.load());
    EXPECT_EQ(SetValue<uint8_t>(input, kPropIncludeDestAddrInPgn, 1), 0);
    uint8_t flag = 0;
    EXPECT_EQ(GetValue(input, kPropIncludeDestAddrInPgn, &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(GetValue(stream, kPropIncludeDestAddrInPgn, &flag), kelvornErrPropertyNotServed);
    // The flag concerns received frames: the queued input serves it, while the output and the
    // stream refuse it.
    EXPECT_EQ(SetValue<uint8_t>(output, kPropIncludeDestAddrInPgn, 1), kelvornErrPropertyNotServed);
    uint32_t word = 0;
    // The size request can be written, as shown below, but not read back.
    EXPECT_EQ(GetValue(input, kPropQueueSizeRequest, &word), kelvornErrPropertyNotServed);
    EXPECT_EQ(SetValue<uint32_t>(input, 0x00100001u, 1), kelvornErrPropertyNotServed);
    EXPECT_EQ(SetValue<uint32_t>(input, 0x04100001u, 1), kelvornErrPropertyNotServed) << "unknown type byte";
    EXPECT_EQ(SetValue<uint32_t>(input, kPropPayloadLen, 3), 0);
    EXPECT_EQ(SetValue<uint32_t>(input, kPropQueueSizeRequest, 4800), 0);
    EXPECT_EQ(input->Queue.GetCapacity(), 4800u);
    EXPECT_EQ(SetValue<uint32_t>(output, kPropSkipNCyclicFrames, 2), 0);
    EXPECT_EQ(output->Queue.GetSkipCount(), 2u);
    cEnsStatus nullStatus;
    // The size is right for a double, so it is the null pointer alone that is refused.
    SetProperty(input, kPropTimeoutT1, nullptr, 8, nullStatus);
    EXPECT_EQ(nullStatus.GetCode(), kelvornErrNullPointer);
}

TEST(J1939DriverObj, TransmitTimeSetsThePeriod) {
    cTestBus bus;
    tNode node = AddNode(bus);
    auto output = MakeDriverObj(node, true, kKindQueued, 0x18FEEC21u);
    EXPECT_EQ(SetValue(output, kPropCanTxTime, 0.0105), 0);
    // The property is in seconds and the period in whole milliseconds: 0.0105 s is 10.5 ms and
    // becomes 10.
    EXPECT_EQ(output->Queue.GetPeriod(), 10u);
    // 4294967.295 s is 4294967295 ms, the largest 32-bit number, and is already refused. None of
    // these values may alter the period set before.
    for (const double bad : {-1.0, 4294967.295, 5e9, std::nan(""), HUGE_VAL}) {
        EXPECT_EQ(SetValue(output, kPropCanTxTime, bad), kelvornErrBadArgument) << bad;
    }
    EXPECT_EQ(output->Queue.GetPeriod(), 10u);
}

TEST(J1939DriverObj, AddressFilterText) {
    cTestBus bus;
    tNode node = AddNode(bus);
    auto input = MakeDriverObj(node, false, kKindQueued, 0x18FEEC21u);
    auto output = MakeDriverObj(node, true, kKindQueued, 0x18FEEC21u);
    const auto set = [](const std::shared_ptr<cDriverObj>& d, const char* text) {
        cEnsStatus status;
        // The size includes the terminating zero of the text.
        SetProperty(d, kPropAddrFilter, text, static_cast<uint32_t>(std::strlen(text) + 1), status);
        return status.GetCode();
    };
    EXPECT_EQ(set(input, "17"), 0);
    EXPECT_TRUE(input->AddrFilterSet.load());
    EXPECT_EQ(input->AddrFilter.load(), 17);
    // A character that is no digit and a number that does not fit an address byte are errors, and
    // the filter set earlier stays in force.
    for (const char* bad : {"1a", "256"}) {
        EXPECT_EQ(set(input, bad), kelvornErrBadArgument) << bad;
        EXPECT_EQ(input->AddrFilter.load(), 17);
    }
    for (const char* clearing : {"", "12345678901"}) {
        // Set again on each pass, so there is a filter for the clearing text to remove. An
        // overlong text such as the 11 digits clears it and is not treated as an error.
        EXPECT_EQ(set(input, "17"), 0);
        EXPECT_EQ(set(input, clearing), 0) << clearing;
        EXPECT_FALSE(input->AddrFilterSet.load());
    }
    EXPECT_EQ(set(output, "17"), kelvornErrWaitNotOutputQueue);
    char text[4];
    // The filter can be written but not read back, even with a buffer that would hold the text.
    EXPECT_EQ(GetValue(input, kPropAddrFilter, &text), kelvornErrDbPropertyReadOnly);
}

TEST(J1939DriverObj, CommunicationStateIsReadOnce) {
    cTestBus bus;
    tNode node = AddNode(bus);
    auto input = MakeDriverObj(node, false, kKindQueued, 0x18FEEC21u);
    input->CommState.Record(kelvornErrJ1939TimeoutT1, 0xEF21, 0x42, 0x21, 0, 1);
    input->CommState.Record(kelvornErrJ1939TimeoutT2, 0xEF22, 0x43, 0x21, 0, 1);  // read after the first
    tCommStateRecord detail;
    // Reading takes the oldest record out of the object, so the two errors come back one by one in
    // the order they were recorded.
    EXPECT_EQ(TakeCommState(input, &detail), kelvornErrJ1939TimeoutT1);
    EXPECT_EQ(detail.Pgn, 0xEF21u);
    EXPECT_EQ(detail.SourceAddress, 0x42);
    EXPECT_EQ(detail.RxSide, 1);
    EXPECT_EQ(TakeCommState(input, &detail), kelvornErrJ1939TimeoutT2);
    EXPECT_EQ(detail.Pgn, 0xEF22u);
    cEnsStatus second;
    GetProperty(input, kPropCommStateRequest, sizeof detail, &detail, second);
    EXPECT_EQ(second.GetCode(), 0);
    // Callers therefore have to look at GetCode to learn whether there was an error; IsFatal is
    // true even when no record is left.
    EXPECT_TRUE(second.IsFatal()) << "the code travels in an error word, also when it is 0";
    EXPECT_EQ(detail.Pgn, 0u);
    cEnsStatus shortBuffer;
    GetProperty(input, kPropCommStateRequest, 15, &detail, shortBuffer);
    // A buffer that is too short is answered here with the null pointer code, unlike the other
    // properties, which report kelvornErrBufferTooSmall.
    EXPECT_EQ(shortBuffer.GetCode(), kelvornErrNullPointer);
}

}  // namespace
}  // namespace j1939test
