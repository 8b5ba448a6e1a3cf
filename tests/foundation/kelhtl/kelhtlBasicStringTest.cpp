/*
 * Exercises the growable character buffer and the string class that reports through a status
 * object. The StringBuffer cases call the buffer directly and read the Result each edit returns;
 * the last case makes the same kinds of edits through BasicString, where the outcome lands in a
 * kelerr::Status that is passed from call to call. Both layers are held to one rule: a failed edit
 * leaves text, terminator and capacity as they were.
 */
#include "foundation/kelhtl/kelhtlBasicString.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string>

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/status/kelerrStatus.h"

namespace {

using kelhtl::internal::StringBuffer;
using Result = StringBuffer::Result;

TEST(StringBuffer, CapacityGrowthRule) {
    struct Case {
        size_t before;   // capacity reached first
        size_t request;
        size_t after;
    };
    const Case cases[] = {
        {0, 1, 127},      // at least 127
        {0, 200, 200},    // the request when larger
        {127, 128, 190},  // 1.5 times the old capacity
        {200, 201, 300},
        {200, 1000, 1000},
        {127, 100, 127},  // no shrinking, no change
    };
    for (const Case& c : cases) {
        StringBuffer buffer;
        // Even a small reserve jumps to 127, so the rows that start at 0 must skip this call.
        if (c.before != 0) {
            ASSERT_EQ(buffer.reserve(c.before), Result::ok);
        }
        ASSERT_EQ(buffer.capacity(), c.before);
        EXPECT_EQ(buffer.reserve(c.request), Result::ok);
        EXPECT_EQ(buffer.capacity(), c.after) << c.before << " " << c.request;
    }
}

TEST(StringBuffer, EditsKeepTerminator) {
    StringBuffer buffer;
    EXPECT_STREQ(buffer.c_str(), "");
    const std::string chunk(300, 'x');
    ASSERT_EQ(buffer.append(chunk.data(), chunk.data() + chunk.size()), Result::ok);
    EXPECT_EQ(buffer.size(), 300u);
    EXPECT_EQ(std::strlen(buffer.c_str()), 300u);
    ASSERT_EQ(buffer.assign("hello world"), Result::ok);
    EXPECT_STREQ(buffer.c_str(), "hello world");
    EXPECT_EQ(buffer.erase(5, 6), Result::ok);
    EXPECT_STREQ(buffer.c_str(), "hello");
    EXPECT_EQ(buffer.erase(1, 100), Result::ok);  // cut at the end
    EXPECT_STREQ(buffer.c_str(), "h");
    EXPECT_EQ(buffer.erase(1, 1), Result::ok);     // at the end: nothing
    // A start equal to the length is a valid empty cut, but with one character left, start 2 lies
    // past the end and is refused.
    EXPECT_EQ(buffer.erase(2, 1), Result::badArgument);
    EXPECT_STREQ(buffer.c_str(), "h");
    EXPECT_EQ(buffer.append(nullptr, nullptr), Result::ok);
    const char* text = "abc";
    EXPECT_EQ(buffer.append(text + 2, text), Result::badArgument);
    EXPECT_EQ(buffer.append(nullptr, text), Result::badArgument);
    EXPECT_EQ(buffer.assign(nullptr), Result::badArgument);
    EXPECT_STREQ(buffer.c_str(), "h");
}

TEST(StringBuffer, AppendFromItselfAcrossGrowth) {
    StringBuffer buffer;
    ASSERT_EQ(buffer.assign("0123456789"), Result::ok);
    // Doubling repeatedly moves the storage while the source lies in it.
    for (int i = 0; i < 6; ++i) {
        const char* start = buffer.c_str();
        ASSERT_EQ(buffer.append(start, start + buffer.size()), Result::ok);
    }
    // 10 characters doubled six times give 10 * 64 = 640, well past the first capacity of 127, so
    // the storage has to grow on the way.
    EXPECT_EQ(buffer.size(), 640u);
    for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer.c_str()[i], static_cast<char>('0' + i % 10)) << i;
    // The source is the tail of the buffer being overwritten, so assign must cope with overlapping
    // ranges.
    ASSERT_EQ(buffer.assign(std::strrchr(buffer.c_str(), '5')), Result::ok);  // the last "56789"
    EXPECT_STREQ(buffer.c_str(), "56789");
}

TEST(StringBuffer, FailedGrowthLeavesTextUnchanged) {
    StringBuffer buffer;
    ASSERT_EQ(buffer.assign("keep"), Result::ok);
    EXPECT_EQ(buffer.reserve(SIZE_MAX), Result::noMemory);
    EXPECT_STREQ(buffer.c_str(), "keep");
    EXPECT_EQ(buffer.capacity(), 127u);
}

TEST(KelhtlBasicString, ReportsThroughKelerrStatus) {
    kelerr::Status status;
    kelhtl::BasicString text;
    text.assign("abc", status);
    const char more[] = "def";
    text.append(more, more + 3, status);
    EXPECT_STREQ(text.c_str(), "abcdef");
    EXPECT_EQ(status.code, 0);

    text.reserve(SIZE_MAX, status);
    EXPECT_EQ(status.code, kelapalerr_memoryFull);
    const nlohmann::json detail = nlohmann::json::parse(status.json);
    EXPECT_EQ(detail["error_constant"], "kelapalerr_memoryFull");
    EXPECT_EQ(detail["component"], "vorn");
    EXPECT_STREQ(text.c_str(), "abcdef");

    // With an error held, nothing happens.
    text.erase(0, 3, status);
    text.assign("x", status);
    EXPECT_STREQ(text.c_str(), "abcdef");

    kelerr::Status bad;
    // The first status still holds an error and would skip the call, so the range check needs a
    // fresh one; start 10 lies past the 6 characters.
    text.erase(10, 1, bad);
    EXPECT_EQ(bad.code, kelapalerr_invalidParameter);
    EXPECT_STREQ(text.c_str(), "abcdef");

    // A warning does not stop the operations.
    kelerr::Status warning(3);
    text.erase(0, 3, warning);
    EXPECT_STREQ(text.c_str(), "def");
    EXPECT_EQ(warning.code, 3);
}

}  // namespace
