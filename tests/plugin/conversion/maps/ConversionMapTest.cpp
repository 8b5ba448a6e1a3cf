// Which frame object each incoming raw frame replaces: CAN and LIN keys,
// LIN event-triggered frames and FlexRay slot, cycle and channel keys.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/conversion/cConversionMap.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/frames/cMessage.h"
#include "tests/plugin/support/FakeVornDb.h"

namespace kelvrnpi {
namespace {

// Values are u32 arrays; a missing or oversized one reads as undefined.
class TableDb : public pitest::TableVornDb {
public:
    // Sizes are in bytes, so one word needs a size of 4. A value shorter than the buffer succeeds
    // and leaves the rest of the buffer as it was.
    void GetProperty(uint32_t ref, uint32_t id, uint32_t size, void* value, cEnsStatus* status) override {
        auto it = values.find({ref, id});
        if (it == values.end() || it->second.size() > size) {
            status->SetError(14, 1, 1, kelvornErrDbValueUndefined);
            return;
        }
        // An empty vector may return a null data pointer, which memcpy must not get even for zero
        // bytes. An empty value therefore succeeds and writes nothing.
        if (!it->second.empty()) std::memcpy(value, it->second.data(), it->second.size());
    }
};

// A frame object without a database, which shows what the map wrote into it: First reads the first
// payload byte and so needs a payload length of at least 1, Stamp the timestamp at the start of
// the raw image.
class TestFrame final : public cMessage {
public:
    TestFrame(uint32_t identifier, uint32_t payloadLength, tCycleInfo cycles = {}, bool flexRay = false)
        : cMessage(nullptr, identifier, -1), m_cycles(cycles), m_flexRay(flexRay) {
        m_identifier = identifier;
        SetPayloadLayout(payloadLength);
    }
    void Bind(const tDataObjectContext&, cEnsStatus*) override {}
    // Returning false marks a frame without cycle data and leaves the caller's structure
    // untouched.
    bool GetCycleInfo(tCycleInfo* info) const override {
        if (m_flexRay) *info = m_cycles;
        return m_flexRay;
    }
    uint8_t First() const { return GetPayload()[0]; }
    uint64_t Stamp() const {
        uint64_t stamp;
        std::memcpy(&stamp, GetImage(), sizeof stamp);
        return stamp;
    }

private:
    tCycleInfo m_cycles;
    bool m_flexRay;
};

// Owns the frames through pointers, so the references Add returns stay valid while the vector
// grows. The map works on the raw pointers, which is why each test declares this object before the
// map: it is then destroyed after it.
class Frames final : public iConversionFrames {
public:
    // The order is that of the Add calls, and it decides which of two frames with the same key
    // wins.
    std::vector<cMessage*> GetFrameObjects() const override {
        std::vector<cMessage*> out;
        for (const auto& f : frames) out.push_back(f.get());
        return out;
    }
    bool HasPdus() const override { return false; }
    TestFrame& Add(std::unique_ptr<TestFrame> f) {
        frames.push_back(std::move(f));
        return *frames.back();
    }
    std::vector<std::unique_ptr<TestFrame>> frames;
};

std::vector<uint8_t> Raw(uint32_t id, std::vector<uint8_t> payload, uint64_t stamp = 0, uint8_t info = 0,
                         uint8_t flags = 0) {
    // A 16-byte header, then the payload rounded up to a multiple of 8 and never less than 8: 3
    // bytes give 24 in all, 9 give 32, and an empty payload still gives 24.
    std::vector<uint8_t> raw(16 + std::max<size_t>(8, (payload.size() + 7) & ~size_t{7}), 0);
    std::memcpy(raw.data(), &stamp, 8);
    std::memcpy(raw.data() + 8, &id, 4);
    raw[13] = flags;
    raw[14] = info;
    // The length byte holds the real count, not the padded one; the length check in the map
    // depends on that difference.
    raw[15] = static_cast<uint8_t>(payload.size());
    if (!payload.empty()) std::memcpy(raw.data() + 16, payload.data(), payload.size());
    return raw;
}

TEST(ConversionMap, CanKeysPickTheLaterObjectAndCheckTheLength) {
    Frames frames;
    TestFrame& first = frames.Add(std::make_unique<TestFrame>(0x100, 8));
    TestFrame& second = frames.Add(std::make_unique<TestFrame>(0x100, 8));
    // Bit 29 is part of the key, so this extended frame does not collide with the standard 0x100.
    TestFrame& extended = frames.Add(std::make_unique<TestFrame>(0x20000100, 2));
    cConversionMap map(frames);
    cEnsStatus status;
    map.Build(0, &status);
    EXPECT_EQ(map.Find(0x100), &second);
    EXPECT_EQ(map.Find(0x101), nullptr);

    map.Apply(Raw(0x100, {7}, 33).data(), &status);
    EXPECT_EQ(second.First(), 7);
    EXPECT_EQ(second.Stamp(), 33u);
    EXPECT_EQ(first.First(), 0);
    map.Apply(Raw(0x555, {9}).data(), &status);  // unknown: ignored
    EXPECT_TRUE(status.IsEmpty());

    // This case comes last because it leaves an error in the status, which the check above needs
    // empty. The frame is refused as a whole: even the bytes that would fit are not copied.
    map.Apply(Raw(0x20000100, {1, 2, 3}).data(), &status);  // 3 bytes into a 2-byte frame
    EXPECT_EQ(status.GetCode(), kelvornErrPayloadLength);
    EXPECT_EQ(extended.First(), 0);
}

TEST(ConversionMap, LinEventFramesCarryTheFrameNamedByTheirFirstByte) {
    auto db = std::make_shared<TableDb>();
    const uint32_t cluster = 1, schedule = 2, entry = 3, unconditional = 4, frameA = 10, frameB = 11;
    db->SetWords(cluster, qvPropClst_LINSchedules, {schedule});
    // The event entry is listed twice, and its own frame list names frameB twice and out of order.
    // The identifiers expected below are still sorted and free of duplicates.
    db->SetWords(schedule, qvPropLINSched_Entries, {unconditional, entry, entry});
    // This entry has no event ID and no frame list in the table, so reading either would give an
    // undefined-value error; Build must end with an empty status all the same.
    db->SetWords(unconditional, qvPropLINSchedEntry_Type, {0});
    db->SetWords(entry, qvPropLINSchedEntry_Type, {2});
    db->SetWords(entry, qvPropLINSchedEntry_EventID, {0x3A});
    db->SetWords(entry, qvPropLINSchedEntry_Frames, {frameB, frameA, frameB});
    db->SetWords(frameA, qvPropFrm_ID, {0x10});
    db->SetWords(frameB, qvPropFrm_ID, {0x11});

    Frames frames;
    TestFrame& a = frames.Add(std::make_unique<TestFrame>(0x10, 8));
    TestFrame& b = frames.Add(std::make_unique<TestFrame>(0x11, 8));
    cConversionMapLIN map(frames, std::make_shared<cDatabaseHelper>(db));
    cEnsStatus status;
    map.Build(cluster, &status);
    ASSERT_TRUE(status.IsEmpty());
    ASSERT_NE(map.FindEventFrame(0x3A), nullptr);
    EXPECT_EQ(map.FindEventFrame(0x3A)->GetIdentifiers(), (std::vector<uint32_t>{0x10, 0x11}));

    // The frame arrives as 0x3A, but its first byte 0x11 picks frame b. That byte stays part of
    // the payload, so b then starts with 0x11.
    map.Apply(Raw(0x3A, {0x11, 0x99}).data(), &status);
    EXPECT_EQ(b.First(), 0x11);
    EXPECT_EQ(a.First(), 0);
    map.Apply(Raw(0x3A, {0x12, 0x99}).data(), &status);  // not carried: nothing changes
    map.Apply(Raw(0x3A, {}).data(), &status);            // no first byte
    EXPECT_EQ(a.First(), 0);
    EXPECT_EQ(b.First(), 0x11);
    // An ordinary identifier goes straight to its frame, and the first byte 5 is plain data here.
    map.Apply(Raw(0x10, {5}).data(), &status);
    EXPECT_EQ(a.First(), 5);
    EXPECT_TRUE(status.IsEmpty());
}

// The cycle data reads as channel mask, repetition and base cycle: {3, 4, 1} is a frame on both
// channels in cycles 1, 5, 9 and so on up to 61.
TEST(ConversionMap, FlexRayKeysFollowCyclesAndChannels) {
    Frames frames;
    TestFrame& both = frames.Add(std::make_unique<TestFrame>(7, 8, tCycleInfo{3, 4, 1}, true));
    TestFrame& onlyB = frames.Add(std::make_unique<TestFrame>(9, 8, tCycleInfo{2, 1, 0}, true));
    frames.Add(std::make_unique<TestFrame>(11, 8, tCycleInfo{0, 1, 0}, true));  // no channel: never matched
    frames.Add(std::make_unique<TestFrame>(12, 8, tCycleInfo{3, 0, 0}, true));  // repetition 0: every cycle
    cConversionMapFlex map(frames);
    cEnsStatus status;
    map.Build(0, &status);
    // The FlexRay cycle counter runs from 0 to 63, so this tries every key a frame can have.
    // Channel 1 is A, 2 is B and 3 is both.
    for (uint32_t cycle = 0; cycle < 64; ++cycle) {
        for (uint32_t channel = 1; channel <= 3; ++channel) {
            EXPECT_EQ(map.Find(cConversionMapFlex::MakeKey(7, cycle, channel)) != nullptr, cycle % 4 == 1)
                << cycle << " " << channel;
            // A key for both channels does not find a frame that is on B alone, so channel 3 must
            // miss here as well.
            EXPECT_EQ(map.Find(cConversionMapFlex::MakeKey(9, cycle, channel)) != nullptr, channel == 2);
            EXPECT_EQ(map.Find(cConversionMapFlex::MakeKey(11, cycle, channel)), nullptr);
            EXPECT_NE(map.Find(cConversionMapFlex::MakeKey(12, cycle, channel)), nullptr);
        }
    }
    // An incoming frame's key: identifier, cycle from the info byte, channel
    // from the flags.
    map.Apply(Raw(7, {0x42}, 0, 5, 0x10).data(), &status);
    // Cycle 5 fits because 5 % 4 = 1, and flags 0x10 shifted down by four bits give channel 1.
    EXPECT_EQ(both.First(), 0x42);
    map.Apply(Raw(9, {0x43}, 0, 5, 0x10).data(), &status);  // channel A: not this frame's
    EXPECT_EQ(onlyB.First(), 0);
    // Flags 0x20 give channel 2, and 63 is the last cycle; repetition 1 matches there too.
    map.Apply(Raw(9, {0x44}, 0, 63, 0x20).data(), &status);
    EXPECT_EQ(onlyB.First(), 0x44);
}

}  // namespace
}  // namespace kelvrnpi
