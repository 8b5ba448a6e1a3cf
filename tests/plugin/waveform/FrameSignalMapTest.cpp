/*
 * Checks how cFrameSignalMap groups signals under frames and passes calls on to one frame's group.
 * The map is a template, so a bare Frame and a recording Signal can take the place of the real
 * types. Each test first registers pairs with FindOrAddFrame, then calls the map with mapped and
 * unmapped frames and looks at what the signals recorded.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugin/waveform/cFrameSignalMap.h"

using kelvrnpi::cFrameSignalMap;

namespace {

// Empty because the tests use a frame only by its address, and separate Frame objects still have
// distinct addresses.
struct Frame {};

struct Signal {
    bool triggered = false;
    int cleared = 0;
    std::vector<uint64_t> stamps;
    std::vector<uint8_t> firstBytes;
    int flagQueries = 0;
    void OnFrameAt(const uint8_t* payload, uint64_t stamp) {
        stamps.push_back(stamp);
        firstBytes.push_back(payload[0]);
    }
    void ClearTrigger() { ++cleared; }
    bool IsTriggered() {
        ++flagQueries;
        return triggered;
    }
};

}  // namespace

TEST(FrameSignalMap, SignalsJoinTheirFrameOnce) {
    cFrameSignalMap<Frame, Signal> map;
    Frame frame;
    Frame other;
    Signal signal;
    EXPECT_TRUE(map.IsEmpty());
    map.FindOrAddFrame(&signal, &frame);
    map.FindOrAddFrame(&signal, &frame);
    EXPECT_FALSE(map.IsEmpty());
    EXPECT_TRUE(map.Contains(&frame));
    EXPECT_FALSE(map.Contains(&other));
    EXPECT_EQ(map.GetSignalCount(&frame), 1u);
}

TEST(FrameSignalMap, ForwardsRecordsAndHooksToTheFramesSignalsOnly) {
    cFrameSignalMap<Frame, Signal> map;
    Frame frame;
    Frame unmapped;
    Signal first;
    Signal second;
    Signal elsewhere;
    map.FindOrAddFrame(&first, &frame);
    map.FindOrAddFrame(&second, &frame);
    Frame third;
    map.FindOrAddFrame(&elsewhere, &third);

    // The stamp fills the first 8 bytes in host byte order and the payload starts at byte 16, so
    // OnFrameAt sees 0xAB as payload[0].
    uint8_t record[24] = {};
    const uint64_t stamp = 0x0102030405060708ull;
    std::memcpy(record, &stamp, sizeof stamp);
    record[16] = 0xAB;
    map.UpdateSignals(&frame, record);
    map.UpdateSignals(&unmapped, record);
    EXPECT_EQ(first.stamps, (std::vector<uint64_t>{stamp}));
    EXPECT_EQ(second.firstBytes, (std::vector<uint8_t>{0xAB}));
    EXPECT_TRUE(elsewhere.stamps.empty());

    map.NotifySignals(&frame);
    map.NotifySignals(&unmapped);
    EXPECT_EQ(first.cleared + second.cleared, 2);
    EXPECT_EQ(elsewhere.cleared, 0);

    // One triggered signal is enough to raise the frame's flag; first stays untriggered
    // throughout.
    EXPECT_FALSE(map.AnySignalFlag(&frame));
    second.triggered = true;
    EXPECT_TRUE(map.AnySignalFlag(&frame));
    EXPECT_FALSE(map.AnySignalFlag(&unmapped));
    EXPECT_FALSE(map.AnySignalFlag(&third));
}
