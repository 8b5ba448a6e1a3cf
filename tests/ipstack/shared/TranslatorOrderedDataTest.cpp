// Naming the translator in a status detail and opening its ordered data.
#include <gtest/gtest.h>

#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/shared/TranslatorOrderedData.h"

namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;

// The call appends the translator members after those already present and returns a pointer into
// the detail's own text, at the bracket that closes ordered_data. Items are inserted in front of
// that bracket, with a null key because array elements have no name.
TEST(TranslatorOrderedDataTest, FreshDetailGetsTheTranslatorMembersAtItsEnd) {
    kelerr::Status status;
    status.SetCode(kelvrnipstackErrInternal);
    status.AppendString("k", "v");
    char* position = openTranslatorOrderedData(status, kIpStackTranslatorName);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(*position, ']');
    EXPECT_STREQ(status.GetJson(),
                 R"({"k":"v","translator":"wzlator_kelvrnipstack","translator_info":{"is_debug":"0","version":1,)"
                 R"("ordered_data":[]}})");
    // The position is where items go.
    status.AppendString(position, nullptr, "item");
    EXPECT_NE(std::string(status.GetJson()).find(R"("ordered_data":["item"]}})"), std::string::npos);
}

TEST(TranslatorOrderedDataTest, DetailNamingTheSameTranslatorIsReused) {
    struct tCase {
        const char* detail;
        const char* afterItem;  // the detail after one item "x" is written
    };
    // The cases go from least to most complete. Without translator_info the whole object is added.
    // With one that lacks ordered_data, is_debug keeps its "1" and the missing members follow. An
    // existing ordered_data is used as it is: "x" goes after "a", and neither is_debug nor version
    // is added.
    const tCase cases[] = {
        {R"({"translator":"wzlator_kelvrnipstack"})",
         R"({"translator":"wzlator_kelvrnipstack","translator_info":{"is_debug":"0","version":1,"ordered_data":["x"]}})"},
        {R"({"translator":"wzlator_kelvrnipstack","translator_info":{"is_debug":"1"}})",
         R"({"translator":"wzlator_kelvrnipstack","translator_info":{"is_debug":"1","version":1,"ordered_data":["x"]}})"},
        {R"({"translator":"wzlator_kelvrnipstack","translator_info":{"ordered_data":["a"]}})",
         R"({"translator":"wzlator_kelvrnipstack","translator_info":{"ordered_data":["a","x"]}})"},
    };
    for (const tCase& c : cases) {
        kelerr::Status status;
        status.SetCode(kelvrnipstackErrInternal);
        status.SetJson(c.detail);
        char* position = openTranslatorOrderedData(status, kIpStackTranslatorName);
        ASSERT_NE(position, nullptr) << c.detail;
        status.AppendString(position, nullptr, "x");
        EXPECT_STREQ(status.GetJson(), c.afterItem) << c.detail;
    }
}

TEST(TranslatorOrderedDataTest, DetailNamingAnotherTranslatorIsLeftAlone) {
    kelerr::Status status;
    status.SetCode(kelvrnipstackErrInternal);
    // Has a translator_info that could be extended, so the differing name alone makes the call
    // return null and leave the text unchanged. Callers must check for null before they append.
    const char* detail = R"({"translator":"other","translator_info":{}})";
    status.SetJson(detail);
    EXPECT_EQ(openTranslatorOrderedData(status, kIpStackTranslatorName), nullptr);
    EXPECT_STREQ(status.GetJson(), detail);
}

}  // namespace
