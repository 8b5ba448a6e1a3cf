/*
 * Exercises the address functions on a plain tMessageAddress. A set stores whole four-byte words
 * behind a four-byte head, so 16 bytes of input give a total size of 20. A refused set leaves the
 * earlier content in place, and a copy writes head and words as one block.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "plugin/session/MessageAddress.h"

namespace {

using namespace kelvrnpi;

TEST(MessageAddressTest, SetAcceptsWholeWordsUpToSixteenBytes) {
    const uint8_t source[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    tMessageAddress address;
    ASSERT_TRUE(SetMessageAddress(address, source, 16));
    EXPECT_EQ(address.wordCount, 4);
    EXPECT_EQ(GetMessageAddressSize(address), 20u);

    // 6 is no multiple of 4, 20 exceeds the 16 bytes of room, and null cannot supply 4 bytes.
    const struct {
        const void* source;
        uint32_t n;
    } refused[] = {{source, 6}, {source, 20}, {nullptr, 4}};
    for (const auto& r : refused) {
        EXPECT_FALSE(SetMessageAddress(address, r.source, r.n)) << r.n;
        EXPECT_EQ(GetMessageAddressSize(address), 20u) << "previous content changed";
    }
    EXPECT_TRUE(SetMessageAddress(address, source, 0));
    EXPECT_EQ(address.wordCount, 0);
    EXPECT_EQ(GetMessageAddressSize(address), 4u);
}

TEST(MessageAddressTest, CopyNeedsRoomForTheTotalLength) {
    const uint8_t source[16] = {0xAA};
    tMessageAddress address;
    ASSERT_TRUE(SetMessageAddress(address, source, 16));
    uint8_t buffer[24] = {};
    // One byte less than the 4 + 4 * 4 = 20 bytes needed.
    EXPECT_FALSE(CopyMessageAddress(address, buffer, 19));
    EXPECT_FALSE(CopyMessageAddress(address, nullptr, 24));
    ASSERT_TRUE(CopyMessageAddress(address, buffer, 20));
    uint16_t words = 0;
    std::memcpy(&words, buffer, 2);
    EXPECT_EQ(words, 4);
    EXPECT_EQ(buffer[4], 0xAA);
    ClearMessageAddress(address);
    EXPECT_EQ(GetMessageAddressSize(address), 4u);
}

}  // namespace
