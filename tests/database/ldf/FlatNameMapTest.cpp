// The flat name map: strcmp order whatever the way entries came in, lookups
// of interned names among unordered appends through the index, and the
// sections read into it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include "database/ldf/LdfFlatNameMap.h"
#include "database/ldf/LdfModel.h"
#include "database/ldf/ToStringPool.h"
#include "tests/database/ldf/LdfTestSupport.h"

namespace {

using kelvornldf::ToFlatNameMap;
using kelvornldf::ToInternedIndex;
using kelvornldf::ToStringPool;

// The map's entries as a std::map, failing on a pair out of strcmp order.
template <class V>
std::map<std::string, V> checkedContents(const ToFlatNameMap<V>& map) {
    std::map<std::string, V> contents;
    const char* previous = nullptr;
    for (const auto& [name, value] : map) {
        if (previous) {
            EXPECT_LT(std::strcmp(previous, name), 0) << previous << " before " << name;
        }
        previous = name;
        contents.emplace(name, value);
    }
    return contents;
}

TEST(FlatNameMap, EveryWayInEndsInStrcmpOrder) {
    ToStringPool pool(4096);
    ToFlatNameMap<int> map;
    std::map<std::string, int> reference;
    std::mt19937 random(11);
    // Interned appends with repeats found among ordered and unordered
    // entries, through index growth, a fresh index each round over what
    // the rounds before put in order; then plain inserts and erasures.
    for (int round = 0; round < 3; ++round) {
        ToInternedIndex index;
        for (int i = 0; i < 700; ++i) {
            const std::string text = "n" + std::to_string(random() % 900);
            const char* name = pool.Intern(text.c_str());
            auto found = index.Find(map, name);
            if (found != map.end()) {
                ASSERT_EQ(reference.count(text), 1u) << text;
                EXPECT_EQ(found->first, name);
                ++found->second;
                ++reference[text];
            } else {
                ASSERT_EQ(reference.count(text), 0u) << text;
                ASSERT_TRUE(index.Append(map, name, 1));
                reference[text] = 1;
            }
        }
        map.Order();
        EXPECT_EQ(checkedContents(map), reference) << round;
    }
    EXPECT_EQ(map.size(), reference.size());
    const char* middle = pool.Intern("n45x");
    map[middle] = 7;
    reference["n45x"] = 7;
    EXPECT_FALSE(map.emplace(pool.Intern("n45x"), 8).second);
    EXPECT_EQ(checkedContents(map), reference);
    map.erase(map.find("n45x"));
    reference.erase("n45x");
    EXPECT_EQ(map.count("n45x"), 0u);
    // Appended unordered: found once put in order.
    map.AppendUnordered("zz", 4);
    map.AppendUnordered("a", 3);
    map.Order();
    reference["a"] = 3;
    reference["zz"] = 4;
    EXPECT_EQ(map.at("zz"), 4);
    EXPECT_EQ(map.at("a"), 3);
    EXPECT_EQ(checkedContents(map), reference);
    EXPECT_THROW(map.at("missing"), std::out_of_range);
}

TEST(FlatNameMap, SectionWithNamesOutOfOrderAndRepeated) {
    // More entries than a short section, names out of strcmp order, every
    // tenth one defined again further on: it is re-read into its element.
    std::string text = "Signals {\n";
    for (int i = 0; i < 300; ++i) text += "  s" + std::to_string(i) + ": 8, 0, M;\n";
    for (int i = 0; i < 300; i += 10) text += "  s" + std::to_string(i) + ": 9, 1, N;\n";
    text += "}\n";
    const auto parsed = ldftest::parseText(text);
    ASSERT_EQ(parsed.code(), 0) << parsed.error;
    const auto& signals = *parsed.model->signals;
    ASSERT_EQ(signals.size(), 300u);
    const char* previous = "";
    for (const auto& [name, signal] : signals) {
        EXPECT_LT(std::strcmp(previous, name), 0) << previous << " before " << name;
        previous = name;
        ASSERT_NE(signal, nullptr) << name;
        const bool again = std::stoi(name + 1) % 10 == 0;
        EXPECT_EQ(signal->size, again ? 9u : 8u) << name;
        EXPECT_STREQ(signal->publisher, again ? "N" : "M") << name;
        EXPECT_EQ(signal->initialValue->items.size(), again ? 2u : 1u) << name;
    }
}

}  // namespace
