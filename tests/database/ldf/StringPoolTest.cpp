// The string pool: interning, its strcmp-ordered index, index growth and
// the page allocator's choice of pages.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "database/ldf/ToStringPool.h"

namespace {

using kelvornldf::ToStringPool;
using kelvornldf::ToStringPoolAllocator;

TEST(StringPool, InternsEqualTextsOnceAndKeepsTheIndexInStrcmpOrder) {
    ToStringPool pool(65536);
    std::set<std::string> reference;
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        std::string text = "n" + std::to_string(random() % 1000);
        if (i % 7 == 0) text = "";
        if (i % 11 == 0) text = "Z" + text;
        const char* first = pool.Intern(text.c_str());
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(first, text.c_str());
        EXPECT_EQ(pool.Intern(text.c_str()), first);
        EXPECT_EQ(pool.Find(text.c_str()), first);
        reference.insert(text);
    }
    ASSERT_EQ(pool.Count(), reference.size());
    std::size_t i = 0;
    for (const std::string& text : reference) EXPECT_STREQ(pool.At(i++), text.c_str());
    EXPECT_EQ(pool.Intern(nullptr), nullptr);
    EXPECT_EQ(pool.Find("never interned"), nullptr);
}

TEST(StringPool, IndexGrowsToOneThen129ThenBy128) {
    ToStringPool pool(65536);
    const std::pair<int, std::size_t> steps[] = {{1, 1}, {2, 129}, {129, 129}, {130, 257}, {257, 257}, {258, 385}};
    int interned = 0;
    for (const auto& [count, capacity] : steps) {
        while (interned < count) pool.Intern(("s" + std::to_string(interned++)).c_str());
        EXPECT_EQ(pool.IndexCapacity(), capacity) << "after " << count << " strings";
    }
}

TEST(StringPool, LongStringGetsAFullPageOfItsOwn) {
    ToStringPool pool(65536);
    pool.Intern("small");
    const std::string big(70000, 'x');
    const char* copy = pool.Intern(big.c_str());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::strlen(copy), 70000u);
    const ToStringPoolAllocator& allocator = pool.Allocator();
    ASSERT_EQ(allocator.PageCount(), 2u);
    // The text, its end and the claim mark before it.
    EXPECT_EQ(allocator.Page(1)->size, 70002u);
    EXPECT_EQ(allocator.Page(1)->free, 0u);
    ASSERT_EQ(allocator.OpenPageCount(), 1u);
    EXPECT_EQ(allocator.OpenPage(0), allocator.Page(0));
}

TEST(StringPool, ClaimsAreKeptPerStringAndReleasedTogether) {
    // Small pages: the strings spread over several pages, one of its own.
    ToStringPool pool(64);
    std::vector<const char*> texts;
    for (int i = 0; i < 40; ++i) texts.push_back(pool.Intern(("name" + std::to_string(i)).c_str()));
    texts.push_back(pool.Intern(std::string(200, 'L').c_str()));
    for (std::size_t i = 0; i < texts.size(); i += 2) EXPECT_TRUE(pool.Claim(texts[i]));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(pool.IsClaimed(texts[i]), i % 2 == 0) << texts[i];
        EXPECT_STREQ(texts[i], i < 40 ? ("name" + std::to_string(i)).c_str() : std::string(200, 'L').c_str());
    }
    EXPECT_FALSE(pool.Claim(texts[0]));
    // A claim changes neither the lookup nor the ordered index.
    EXPECT_EQ(pool.Find("name0"), texts[0]);
    EXPECT_STREQ(pool.At(0), std::string(200, 'L').c_str());
    EXPECT_STREQ(pool.At(1), "name0");
    pool.ReleaseClaims();
    for (const char* text : texts) EXPECT_FALSE(pool.IsClaimed(text)) << text;
    EXPECT_TRUE(pool.Claim(texts[1]));
}

TEST(StringPoolAllocator, FifthPageReplacesTheFullestOpenPage) {
    ToStringPoolAllocator allocator(100);
    // Four pages with 10, 40, 30 and 20 bytes left.
    const std::size_t uses[] = {90, 60, 70, 80};
    for (std::size_t use : uses) ASSERT_NE(allocator.Allocate(use), nullptr);
    ASSERT_EQ(allocator.PageCount(), 4u);
    ASSERT_EQ(allocator.OpenPageCount(), 4u);
    // Best fit: 15 bytes go to the page with 20 left, not the one with 40.
    char* block = allocator.Allocate(15);
    EXPECT_EQ(block, allocator.Page(3)->memory + 80);
    // 50 bytes fit no open page: a fifth page replaces the one with 5 left.
    ASSERT_NE(allocator.Allocate(50), nullptr);
    ASSERT_EQ(allocator.PageCount(), 5u);
    ASSERT_EQ(allocator.OpenPageCount(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NE(allocator.OpenPage(i), allocator.Page(3));
    EXPECT_EQ(allocator.OpenPage(3), allocator.Page(4));
    // A page filled exactly leaves the open list.
    ASSERT_NE(allocator.Allocate(10), nullptr);
    EXPECT_EQ(allocator.OpenPageCount(), 3u);
}

}  // namespace
