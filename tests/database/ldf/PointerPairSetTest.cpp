// The pointer-pair set: pairs told apart by both halves, across growth.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "database/ldf/LdfPointerPairSet.h"

namespace {

using kelvornldf::ToPointerPairSet;

TEST(PointerPairSet, KeepsEachPairOnceThroughGrowthAndRelease) {
    std::vector<char> firsts(50), seconds(3000);
    ToPointerPairSet set;
    set.Reserve(100);  // fewer than go in: it still grows
    std::set<std::pair<const void*, const void*>> reference;
    for (std::size_t round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < seconds.size(); ++i) {
            const void* first = &firsts[(i * 7) % firsts.size()];
            const void* second = i % 5 == 0 ? nullptr : &seconds[i];
            EXPECT_EQ(set.Insert(first, second), reference.emplace(first, second).second) << round << " " << i;
        }
    }
    EXPECT_EQ(set.Size(), reference.size());
    for (const auto& [first, second] : reference) EXPECT_TRUE(set.Contains(first, second));
    // Same first, other second; same second, other first.
    EXPECT_FALSE(set.Contains(&firsts[1], &seconds[0]));
    EXPECT_FALSE(set.Contains(&firsts[0], &seconds[1]));
    set.Release();
    EXPECT_EQ(set.Size(), 0u);
    EXPECT_FALSE(set.Contains(&firsts[0], nullptr));
    EXPECT_TRUE(set.Insert(&firsts[0], nullptr));
}

}  // namespace
