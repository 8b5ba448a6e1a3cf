// Frame record fields, CAN and LIN frame layouts and payload windows.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin/frames/CanFrameLayout.h"
#include "plugin/frames/PayloadWindows.h"
#include "plugin/frames/tFrameRecordFields.h"

using namespace kelvrnpi;

namespace {

// Builds a raw frame record field by field. The bytes start at zero, so a field a test leaves out
// reads as 0. Both setters return the builder for chaining, and the offset plus the field's size
// must stay within the record.
struct RecordBuilder {
    uint8_t bytes[kFrameRecordSize] = {};
    RecordBuilder& U32(size_t offset, uint32_t value) {
        // Copied bytewise, since the byte array gives no alignment for wider types; the value
        // lands in the host's byte order.
        std::memcpy(bytes + offset, &value, 4);
        return *this;
    }
    RecordBuilder& F64(size_t offset, double value) {
        std::memcpy(bytes + offset, &value, 8);
        return *this;
    }
};

}  // namespace

TEST(FrameRecord, ReadsFieldsAtTheirOffsets) {
    RecordBuilder b;
    // The values differ between most fields, so a parser reading a neighbouring offset would be
    // caught.
    b.U32(0, 2).U32(4, 0x81000001).U32(8, 0x1ABCDE).U32(24, 48).U32(28, 1).U32(32, 3).F64(40, 0.125)
        .U32(48, 1).U32(52, 1).U32(56, 2).U32(100, 1);
    const tFrameRecordFields f = ParseFrameRecord(b.bytes);
    EXPECT_EQ(f.protocol, 2u);
    EXPECT_EQ(f.clusterRef, 0x81000001u);
    EXPECT_EQ(f.identifier, 0x1ABCDEu);
    EXPECT_EQ(f.payloadLength, 48u);
    EXPECT_TRUE(f.extendedId);
    EXPECT_EQ(f.canTimingType, 3u);
    EXPECT_DOUBLE_EQ(f.canTransmitTime, 0.125);
    EXPECT_EQ(f.applicationProtocol, 1u);
    EXPECT_TRUE(f.j1939TransportProtocol);
    EXPECT_EQ(f.canIoMode, 2u);
    EXPECT_EQ(f.linChecksumType, 1u);
}

TEST(CanFrameLayout, BuildsImageHeaderAndSizes) {
    struct Case {
        const char* name; uint32_t ioMode; uint32_t iso; uint32_t app; uint32_t length; bool extended;
        uint8_t type; uint8_t info; uint8_t lengthByte; uint32_t elementSize; uint32_t identifier;
    };
    // An extended identifier gets bit 29 set, so 0x123 becomes 0x20000123. The element is a
    // 16-byte header plus the payload, rounded up to 8 and at least 24: 0 bytes give 24, 64 give
    // 80, and 1785 give 1801, rounded to 1808. A length above one byte is split between length and
    // info: 1785 is 0x6F9, so 0xF9 and 6.
    const Case cases[] = {
        {"classic", 0, 0, 0, 8, false, 0x00, 0, 8, 24, 0x123},
        {"extended", 0, 0, 0, 0, true, 0x00, 0, 0, 24, 0x20000123},
        {"fd brs iso 0", 2, 0, 0, 64, false, 0x18, 0, 64, 80, 0x123},
        {"fd brs iso 1", 2, 1, 0, 64, false, 0x00, 0, 64, 80, 0x123},
        {"j1939 long", 0, 0, 1, 1785, true, 0xC0, 6, 0xF9, 1808, 0x20000123},
    };
    for (const auto& c : cases) {
        tFrameRecordFields r;
        r.identifier = 0x123;
        r.extendedId = c.extended;
        r.canIoMode = c.ioMode;
        r.applicationProtocol = c.app;
        r.payloadLength = c.length;
        // Timing type 0 is cyclic, which the last check of the loop relies on.
        r.canTimingType = 0;
        r.canTransmitTime = 0.01;
        cEnsStatus status;
        const tFrameLayout l = MakeCanFrameLayout(r, c.iso, status);
        ASSERT_TRUE(status.IsEmpty()) << c.name;
        EXPECT_EQ(l.identifier, c.identifier) << c.name;
        EXPECT_EQ(l.header.identifier, c.identifier) << c.name;
        EXPECT_EQ(l.header.type, c.type) << c.name;
        EXPECT_EQ(l.header.info, c.info) << c.name;
        EXPECT_EQ(l.header.length, c.lengthByte) << c.name;
        EXPECT_EQ(l.header.timestamp, 0u) << c.name;
        EXPECT_EQ(l.elementSize, c.elementSize) << c.name;
        EXPECT_DOUBLE_EQ(l.periodSeconds, 0.01) << c.name;
        EXPECT_TRUE(l.timing.cyclic) << c.name;
    }
}

TEST(CanFrameLayout, RefusesBadPayloadAndTiming) {
    tFrameRecordFields r;
    r.canIoMode = kCanIoModeCanFd;
    // 10 lies between the CAN FD lengths 8 and 12.
    r.payloadLength = 10;
    cEnsStatus status;
    MakeCanFrameLayout(r, 0, status);
    EXPECT_EQ(status.GetCode(), kelvornErrPayloadLength);

    // The payload must be valid now, or its error would hide the one for the timing type.
    r.payloadLength = 12;
    r.canTimingType = 9;
    cEnsStatus timingStatus;
    MakeCanFrameLayout(r, 0, timingStatus);
    EXPECT_EQ(timingStatus.GetKind(), cEnsStatus::kKindInternal);

    // A status that already holds an error is left alone.
    cEnsStatus held;
    held.SetError(9, 1, 1, kelvornErrNullPointer);
    // The record is valid again, so the code found below can only be the one set before the call.
    r.canTimingType = 0;
    MakeCanFrameLayout(r, 0, held);
    EXPECT_EQ(held.GetCode(), kelvornErrNullPointer);
}

TEST(LinFrameLayout, TakesTypeLinAndOneElementSize) {
    tFrameRecordFields r;
    r.identifier = 0x3C;
    r.payloadLength = 8;
    cEnsStatus status;
    const tFrameLayout l = MakeLinFrameLayout(r, status);
    EXPECT_TRUE(status.IsEmpty());
    // 16 header bytes plus 8 payload bytes, the same size as a classic CAN element.
    EXPECT_EQ(l.elementSize, 24u);
    EXPECT_EQ(l.header.type, kFrameTypeLin);
    EXPECT_EQ(l.header.identifier, 0x3Cu);
    EXPECT_EQ(l.header.length, 8);

    // A LIN frame carries at most 8 bytes, so 9 is the first length refused.
    r.payloadLength = 9;
    cEnsStatus tooLong;
    MakeLinFrameLayout(r, tooLong);
    EXPECT_EQ(tooLong.GetCode(), kelvornErrPayloadLength);
}

TEST(PayloadWindows, SignalsMustStayInsideThePayload) {
    struct Case { const char* name; uint32_t start; uint32_t bits; uint32_t order; uint32_t length; bool inside; };
    // Intel (order 0) counts upwards from the start bit: 0 + 64 just fits 64 bits, 1 + 64 does
    // not. Motorola (order 1) starts at its lowest bit and goes on into earlier bytes: 12 bits
    // from bit 20 take the upper 4 bits of byte 2 and the whole of byte 1, but 12 bits from bit 4
    // would need a byte before byte 0. Zero bits count as outside.
    const Case cases[] = {
        {"intel whole payload", 0, 64, 0, 8, true},
        {"intel one bit past", 1, 64, 0, 8, false},
        {"intel last bit", 63, 1, 0, 8, true},
        {"intel start beyond", 64, 1, 0, 8, false},
        {"motorola 16 at bit 8", 8, 16, 1, 8, true},
        {"motorola 12 at bit 20", 20, 12, 1, 3, true},
        {"motorola runs before byte 0", 4, 12, 1, 8, false},
        {"motorola start byte beyond", 64, 1, 1, 8, false},
        {"zero bits", 0, 0, 0, 8, false},
        {"huge bit count", 0, 0xFFFFFFFFu, 0, 8, false},
        {"empty payload", 0, 1, 0, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSignalWindowInsidePayload(c.start, c.bits, c.order, c.length), c.inside) << c.name;
    }
}

TEST(PayloadWindows, PdusMustStayInsideTheFrame) {
    struct Case { uint32_t start; uint32_t pduLength; uint32_t frameLength; bool inside; };
    // The start is in bits, the lengths in bytes: from bit 12, 6 bytes end at bit 60 of 64, while
    // 7 bytes end at 68. An empty PDU fits an empty frame, unlike a signal of zero bits. In the
    // last row start plus 32 bits would wrap to 24 in 32-bit arithmetic and seem to fit.
    const Case cases[] = {{0, 8, 8, true}, {8, 8, 8, false}, {32, 4, 8, true},
                          {12, 6, 8, true}, {12, 7, 8, false}, {0, 0, 0, true}, {0xFFFFFFF8u, 4, 254, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsPduWindowInsideFrame(c.start, c.pduLength, c.frameLength), c.inside)
            << c.start << "/" << c.pduLength << "/" << c.frameLength;
    }
}
