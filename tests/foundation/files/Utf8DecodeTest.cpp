/*
 * Checks a decoder that reads one UTF-8 character between a cursor and an end pointer. A table
 * covers the first and last code points of the encoded lengths and several kinds of malformed
 * input. A second test walks a whole text through the unsigned char overload, each call resuming
 * where the last one left the cursor.
 */
#include "foundation/files/kelUtf8Decode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DecodeCase {
    // A std::string keeps its length, so a zero byte can be input: one such byte decodes to code
    // point 0, while an empty string is kUtf8End.
    std::string bytes;
    int result;
    uint32_t codePoint;  // when result is 0
    int length;          // bytes consumed when result is 0
};

// C3 A9 gives 3 * 64 + 0x29 = 0xE9. E0 9F BF would give 0x7FF, which fits two bytes and so is
// overlong, and F4 90 80 80 would give 0x110000, one past the last code point.
const DecodeCase kDecodeCases[] = {
    {"A", kUtf8Ok, 0x41, 1},
    {std::string("\0", 1), kUtf8Ok, 0, 1},
    {"\x7F", kUtf8Ok, 0x7F, 1},
    {"\xC2\x80", kUtf8Ok, 0x80, 2},
    {"\xC3\xA9", kUtf8Ok, 0xE9, 2},
    {"\xDF\xBF", kUtf8Ok, 0x7FF, 2},
    {"\xE0\xA0\x80", kUtf8Ok, 0x800, 3},
    {"\xE2\x82\xAC", kUtf8Ok, 0x20AC, 3},
    {"\xED\x9F\xBF", kUtf8Ok, 0xD7FF, 3},
    {"\xEE\x80\x80", kUtf8Ok, 0xE000, 3},
    {"\xEF\xBF\xBF", kUtf8Ok, 0xFFFF, 3},
    {"\xF0\x90\x80\x80", kUtf8Ok, 0x10000, 4},
    {"\xF0\x9F\x98\x80", kUtf8Ok, 0x1F600, 4},
    {"\xF4\x8F\xBF\xBF", kUtf8Ok, 0x10FFFF, 4},
    {"\xC3\xA9rest", kUtf8Ok, 0xE9, 2},
    {"", kUtf8End, 0, 0},
    {"\x80", kUtf8BadLead, 0, 0},
    {"\xBF", kUtf8BadLead, 0, 0},
    {"\xF8", kUtf8BadLead, 0, 0},
    {"\xFC\x80\x80\x80\x80\x80", kUtf8BadLead, 0, 0},
    {"\xFF", kUtf8BadLead, 0, 0},
    {"\xC3\x28", kUtf8BadContinuation, 0, 0},
    {"\xC3", kUtf8BadContinuation, 0, 0},
    {"\xE2\x82", kUtf8BadContinuation, 0, 0},
    {"\xE2\x28\xAC", kUtf8BadContinuation, 0, 0},
    {"\xF0\x9F\x98", kUtf8BadContinuation, 0, 0},
    {"\xF0\x9F\x98\xC0", kUtf8BadContinuation, 0, 0},
    {"\xC0\x80", kUtf8Overlong, 0, 0},
    {"\xC1\xBF", kUtf8Overlong, 0, 0},
    {"\xE0\x80\x80", kUtf8Overlong, 0, 0},
    {"\xE0\x9F\xBF", kUtf8Overlong, 0, 0},
    {"\xF0\x80\x80\x80", kUtf8Overlong, 0, 0},
    {"\xF0\x8F\xBF\xBF", kUtf8Overlong, 0, 0},
    {"\xED\xA0\x80", kUtf8OutOfRange, 0, 0},
    {"\xED\xBF\xBF", kUtf8OutOfRange, 0, 0},
    {"\xF4\x90\x80\x80", kUtf8OutOfRange, 0, 0},
    {"\xF7\xBF\xBF\xBF", kUtf8OutOfRange, 0, 0},
};

TEST(DecodeUtf8Char, Table) {
    for (const DecodeCase& c : kDecodeCases) {
        const char* begin = c.bytes.data();
        const char* cursor = begin;
        // Lies above the code point range, so finding it unchanged shows that a failed call wrote
        // nothing.
        uint32_t cp = 0xFFFFFFFF;
        EXPECT_EQ(DecodeUtf8Char(cursor, begin + c.bytes.size(), &cp), c.result) << testing::PrintToString(c.bytes);
        if (c.result == kUtf8Ok) {
            EXPECT_EQ(cp, c.codePoint) << testing::PrintToString(c.bytes);
            EXPECT_EQ(cursor - begin, c.length) << testing::PrintToString(c.bytes);
        } else {
            EXPECT_EQ(cursor, begin) << "cursor must stay on failure: " << testing::PrintToString(c.bytes);
            EXPECT_EQ(cp, 0xFFFFFFFF);
        }
    }
}

TEST(DecodeUtf8Char, UnsignedTwinWalksAText) {
    const unsigned char text[] = {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80};
    const unsigned char* cursor = text;
    const unsigned char* end = text + sizeof text;
    const uint32_t expected[] = {'a', 0xE9, 0x20AC, 0x1F600};
    for (uint32_t want : expected) {
        uint32_t cp = 0;
        ASSERT_EQ(DecodeUtf8Char(cursor, end, &cp), kUtf8Ok);
        EXPECT_EQ(cp, want);
    }
    // The four characters take 1 + 2 + 3 + 4 = 10 bytes, the whole array.
    EXPECT_EQ(cursor, end);
    EXPECT_EQ(DecodeUtf8Char(cursor, end, nullptr), kUtf8End);
    // A null code point pointer still validates and advances.
    const unsigned char* again = text + 1;
    // Starts at C3 A9, the second character, so the cursor moves two bytes to text + 3.
    EXPECT_EQ(DecodeUtf8Char(again, end, nullptr), kUtf8Ok);
    EXPECT_EQ(again, text + 3);
}

}  // namespace
