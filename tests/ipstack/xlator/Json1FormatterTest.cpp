/*
 * Feeds small JSON reports to the formatter with a table of visible brackets, then tests the two
 * functions that step through a JSON array. The expected strings show which bracket pair wraps
 * which part, and that an error anywhere leaves no text at all.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/kelhtl/kelhtlBasicString.h"
#include "foundation/status/kelerrStatus.h"
#include "ipstack/xlator/Json1Formatter.h"

namespace {

using kelxlator::json1::ItemFormatEntry;
using kelxlator::json1::ItemFormatTable;

// Brackets around every part, so the output shows which text went where.
constexpr ItemFormatEntry kMarkedFormats[] = {
    {"elaboration", {"<E>", "</E>", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {nullptr, {"<I>", "</I>", "<K>", "</K>", "<V>", "</V>", "<S>", "</S>", "|"}},
};
// The entry without a type name serves items that have no type or one not listed, such as "empty".
// The 2 must match the number of entries above.
constexpr ItemFormatTable kMarked{kMarkedFormats, 2};

struct ItemCase {
    const char* report;
    const char* expected;
    int32_t expectedCode;
    const char* expectedDetail;
};

TEST(Json1Formatter, FormatsReportItems) {
    // An empty key gets no <K> pair, and a single string is treated like an array of one. In
    // "[{"value":"v"}, 3]" the first item is fine, yet the bad second one leaves the result empty.
    const ItemCase cases[] = {
        {"[]", "", 0, nullptr},
        {"{}", "", 0, nullptr},
        {"[{\"type\":\"elaboration\",\"value\":\"e\"}]", "<E>e</E>", 0, nullptr},
        {"[{\"key\":\"k\\\"q\",\"value\":[\"a\",\"b\"]}, {\"type\":\"empty\"}]",
         "<I><K>k\"q</K><V><S>a</S>|<S>b</S></V></I><I></I>", 0, nullptr},
        {"[{\"key\":\"\",\"value\":\"v\"}]", "<I><V><S>v</S></V></I>", 0, nullptr},
        {"[{\"value\":\"v\"}, 3]", "", -52005, "each array item must be an object"},
        {"[{\"value\":3}]", "", -52005, "\"value type\":3"},
        {"[{\"value\":[\"a\",null]}]", "", -52005, "value can only be string"},
    };
    for (const ItemCase& c : cases) {
        kelerr::Status status;
        kelhtl::BasicString text;
        kelxlator::json1::formatDynamicReportItems(kMarked, c.report, text, status);
        EXPECT_STREQ(text.c_str(), c.expected) << c.report;
        EXPECT_EQ(status.GetCode(), c.expectedCode) << c.report;
        if (c.expectedDetail) {
            EXPECT_NE(std::string(status.GetJson()).find(c.expectedDetail), std::string::npos) << status.GetJson();
        }
    }
}

TEST(Json1Formatter, ArrayWalkers) {
    EXPECT_EQ(kelerrJson_FirstElement("  [ ]"), nullptr);
    EXPECT_EQ(kelerrJson_FirstElement("{}"), nullptr);
    // The result points into the caller's text: offset 2 is the "1" after the bracket and the
    // blank. The "x" shows that elements are not checked here.
    const char* array = "[ 1, x]";
    EXPECT_EQ(kelerrJson_FirstElement(array), array + 2);
    // Expects to start just behind an element. It skips blanks and one comma to reach the "a" at
    // offset 3; a bracket or anything else in place of the comma gives null.
    const char* next = " , a";
    EXPECT_EQ(kelerrJson_NextElement(next), next + 3);
    EXPECT_EQ(kelerrJson_NextElement(" ]"), nullptr);
    EXPECT_EQ(kelerrJson_NextElement(" a"), nullptr);
}

}  // namespace
