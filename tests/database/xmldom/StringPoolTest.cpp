/*
 * Checks that a pool hands out one stored copy per distinct text, that looking up an unknown text
 * leaves the pool's size alone, and that a comma-separated seed list fills the pool, empty entries
 * included.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "database/xmldom/ToStringPoolSTL.h"

using kelvornfx::ToStringPoolSTL;

TEST(StringPool, EqualTextsShareOneCopy) {
    ToStringPoolSTL pool;
    // Two separate strings, so equal pointers can come from the pool but not from a shared
    // literal.
    std::string a = "FRAME", b = "FRAME";
    const char* first = pool.Intern(a.c_str());
    const char* second = pool.Intern(b.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, a.c_str());
    EXPECT_STREQ(first, "FRAME");
    EXPECT_NE(pool.Intern("FRAMES"), first);
    EXPECT_EQ(pool.Size(), 2u);
    EXPECT_EQ(pool.Intern(nullptr), nullptr);
}

TEST(StringPool, LookupDoesNotAdd) {
    ToStringPoolSTL pool;
    EXPECT_STREQ(pool.Lookup("x"), "");
    EXPECT_EQ(pool.Size(), 0u);
    const char* x = pool.Intern("x");
    EXPECT_EQ(pool.Lookup("x"), x);
    EXPECT_STREQ(pool.Lookup(nullptr), "");
}

TEST(StringPool, SeededFromCommaSeparatedList) {
    ToStringPoolSTL pool("a,bc,,a");
    EXPECT_EQ(pool.Size(), 3u);  // "a", "bc" and ""
    EXPECT_STREQ(pool.Lookup("bc"), "bc");
    EXPECT_EQ(pool.Lookup("a"), pool.Intern("a"));
    EXPECT_EQ(pool.Size(), 3u);
}
