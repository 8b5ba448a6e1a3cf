/*
 * Checks that string operations report failures through a status, leave the text as it was on
 * failure, and do nothing while that status holds an error.
 */
#include "foundation/kelapal/quarks/tBasicString.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using nKELAPAL000::tBasicString;
using nKELAPAL000::tStatus;

TEST(TBasicString, ReportsThroughPlatformStatus) {
    tStatus s;
    tBasicString text;
    const char abc[] = "abc";
    text.append(abc, abc + 3, s);
    EXPECT_STREQ(text.c_str(), "abc");
    EXPECT_EQ(text.capacity(), 127u);

    text.reserve(SIZE_MAX, s);
    EXPECT_EQ(s.code, kelapalerr_memoryFull);
    EXPECT_STREQ(s.component, "vorn");
    EXPECT_STREQ(text.c_str(), "abc");

    // Later operations do nothing.
    text.append(abc, abc + 3, s);
    text.erase(0, 1, s);
    EXPECT_STREQ(text.c_str(), "abc");

    tStatus bad;
    // The range is reversed, and a fresh status is needed because s already holds an error.
    text.append(abc + 2, abc, bad);
    EXPECT_EQ(bad.code, kelapalerr_invalidParameter);
    EXPECT_STREQ(text.c_str(), "abc");
}

}  // namespace
