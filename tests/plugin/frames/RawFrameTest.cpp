// Raw frame sizes, payload length fields and the buffer walker.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugin/frames/tRawFrame.h"

using namespace kelvrnpi;

namespace {

// Appends one record with the given type and payload length (payload bytes
// filled with the running record index).
void AppendRecord(std::vector<uint8_t>& buffer, uint8_t type, uint32_t length) {
    const size_t at = buffer.size();
    buffer.resize(at + RawFrameSize(length), 0);
    buffer[at + kRawOffType] = type;
    SetRawPayloadLength(buffer.data() + at, length);
}

}  // namespace

TEST(RawFrameSize, RoundsPayloadUpToEightWithMinimumOf24) {
    struct Case { uint32_t length; uint32_t size; };
    const Case cases[] = {{0, 24}, {1, 24}, {8, 24}, {9, 32}, {16, 32}, {17, 40}, {64, 80},
                          {1785, 1808}, {1792, 1808}, {2040, 2056}, {2041, 2064}, {2047, 2064}};
    for (const auto& c : cases) {
        EXPECT_EQ(RawFrameSize(c.length), c.size) << "length " << c.length;
    }
}

TEST(RawPayloadLength, J1939UsesElevenBitsOthersEight) {
    uint8_t record[16] = {};
    record[kRawOffType] = kFrameTypeJ1939;
    SetRawPayloadLength(record, 1785);
    EXPECT_EQ(record[kRawOffInfo], 6);
    EXPECT_EQ(record[kRawOffLength], 0xF9);
    EXPECT_EQ(GetRawPayloadLength(record), 1785u);

    // The same header bytes on a CAN record read only byte 15.
    record[kRawOffType] = kFrameTypeCan;
    EXPECT_EQ(GetRawPayloadLength(record), 0xF9u);

    // A short length clears the high-length bits but keeps the rest of byte 14.
    record[kRawOffInfo] = 0xF7;
    SetRawPayloadLength(record, 8);
    EXPECT_EQ(record[kRawOffInfo], 0xF0);
    EXPECT_EQ(record[kRawOffLength], 8);
}

TEST(RawFrameWalker, StepsThroughWholeRecords) {
    std::vector<uint8_t> buffer;
    AppendRecord(buffer, kFrameTypeCan, 0);
    AppendRecord(buffer, kFrameTypeCanFd, 64);
    AppendRecord(buffer, kFrameTypeJ1939, 300);
    tRawFrameWalker walker(buffer.data(), buffer.size());
    cEnsStatus status;
    std::vector<uint32_t> sizes;
    const uint8_t* record = nullptr;
    uint32_t size = 0;
    while (walker.Next(&record, &size, status)) {
        sizes.push_back(size);
    }
    EXPECT_FALSE(status.IsFatal());
    EXPECT_EQ(sizes, (std::vector<uint32_t>{24, 80, 16 + 304}));
    EXPECT_EQ(walker.Offset(), buffer.size());
}

TEST(RawFrameWalker, RefusesDamagedBuffers) {
    struct Case { const char* name; std::vector<uint8_t> buffer; size_t goodRecords; };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> b;
        AppendRecord(b, kFrameTypeCan, 8);
        AppendRecord(b, kFrameTypeCanFd, 64);
        b.erase(b.end() - 8, b.end());  // last record cut
        cases.push_back({"cut last record", b, 1});
    }
    {
        std::vector<uint8_t> b;
        AppendRecord(b, kFrameTypeCan, 8);
        b.resize(b.size() + 16, 0);  // a bare header after it
        cases.push_back({"header only", b, 1});
    }
    {
        // 2041 bytes would wrap to a 16-byte record with the 11-bit rounding.
        std::vector<uint8_t> b(RawFrameSize(2041), 0);
        b[kRawOffType] = kFrameTypeJ1939;
        SetRawPayloadLength(b.data(), 2041);
        cases.push_back({"length above 2040", b, 0});
    }
    for (const auto& c : cases) {
        tRawFrameWalker walker(c.buffer.data(), c.buffer.size());
        cEnsStatus status;
        const uint8_t* record = nullptr;
        uint32_t size = 0;
        size_t good = 0;
        while (walker.Next(&record, &size, status)) {
            ++good;
        }
        EXPECT_EQ(good, c.goodRecords) << c.name;
        EXPECT_TRUE(status.IsFatal()) << c.name;
        EXPECT_EQ(status.GetCode(), kelvornErrFrameBufferDamaged) << c.name;
    }
}

TEST(RawFrameWalker, EmptyBufferEndsWithoutError) {
    tRawFrameWalker walker(nullptr, 0);
    cEnsStatus status;
    const uint8_t* record = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(walker.Next(&record, &size, status));
    EXPECT_TRUE(status.IsEmpty());
}
