/*
 * Checks copying a status in both directions between the fixed-size record, which has fields for
 * component, file and line, and the other status type, which keeps its detail as JSON text. Texts
 * are unescaped and shortened on the way into the record and escaped on the way out. In both
 * directions an error already held by the target wins and its contents stay.
 */
#include "foundation/kelapal/quarks/tStatusExchange.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "foundation/status/kelerrStatus.h"

namespace {

using nKELAPAL000::tStatus;

TEST(StatusExchange, KelerrIntoApal) {
    // The path is 142 characters long and has two backslashes near its end, each of which takes
    // two characters in JSON. The cut and the unescaping must work together to leave both intact.
    const std::string longPath = "/very/long/" + std::string(120, 'd') + "/end\\\\x.cpp";
    kelerr::Status from;
    from.SetCodeWithLocation(-52006, kelerr::SourceLocation{longPath.c_str(), 77, "componentTooLong", "c"});
    tStatus to;
    nKELAPAL000::CopyKelerrStatusToApal(from, to);
    EXPECT_EQ(to.code, -52006);
    // The record keeps nine characters of the component.
    EXPECT_STREQ(to.component, "component");
    EXPECT_EQ(to.line, 77u);
    // The last 100 raw characters of the escaped path, unescaped.
    const std::string file = to.file;
    EXPECT_LE(file.size(), 100u);
    EXPECT_EQ(file.substr(file.size() - 10), "end\\\\x.cpp");
    EXPECT_EQ(file.find(".."), std::string::npos);

    // Nothing to copy from an empty status; an error already held stays.
    tStatus untouched;
    nKELAPAL000::CopyKelerrStatusToApal(kelerr::Status(), untouched);
    EXPECT_EQ(untouched.code, 0);
    tStatus failed;
    failed.SetCode(-1, "first", "f", 1);
    nKELAPAL000::CopyKelerrStatusToApal(from, failed);
    EXPECT_EQ(failed.code, -1);

    // A code without detail: empty texts, line 0.
    tStatus codeOnly;
    nKELAPAL000::CopyKelerrStatusToApal(kelerr::Status(-5), codeOnly);
    EXPECT_EQ(codeOnly.code, -5);
    EXPECT_STREQ(codeOnly.file, "");
    EXPECT_EQ(codeOnly.line, 0u);
}

TEST(StatusExchange, ApalIntoKelerr) {
    tStatus from;
    // The quote in the file name must be escaped in the JSON, and the line is above the signed
    // 32-bit maximum of 2147483647, so it must stay unsigned or wider.
    from.SetCode(-52008, "vorn", "thread\"s.cpp", 4000000000u);
    kelerr::Status to;
    nKELAPAL000::CopyApalStatusToKelerr(from, to);
    EXPECT_EQ(to.code, -52008);
    EXPECT_STREQ(to.json, "{\"file\":\"thread\\\"s.cpp\",\"line\":4000000000,\"component\":\"vorn\"}");
    const nlohmann::json j = nlohmann::json::parse(to.json);
    EXPECT_EQ(j["file"], "thread\"s.cpp");

    // Refused code: detail unchanged.
    kelerr::Status held;
    held.SetCodeWithFileAndLine(-1, "a", 1, "b");
    const std::string before = held.json;
    nKELAPAL000::CopyApalStatusToKelerr(from, held);
    EXPECT_EQ(held.code, -1);
    EXPECT_EQ(before, held.json);

    // A short record carries only its code; empty texts are left out.
    tStatus shortForm;
    // A size of 16 covers just the size and code fields, so the location is taken as not present.
    shortForm.structSize = 16;
    shortForm.code = 6;
    kelerr::Status warning;
    nKELAPAL000::CopyApalStatusToKelerr(shortForm, warning);
    EXPECT_EQ(warning.code, 6);
    EXPECT_STREQ(warning.GetJson(), "{}");
    tStatus noTexts;
    noTexts.SetCode(-3, nullptr, nullptr, 9);
    kelerr::Status lineOnly;
    nKELAPAL000::CopyApalStatusToKelerr(noTexts, lineOnly);
    EXPECT_STREQ(lineOnly.json, "{\"line\":9}");
}

}  // namespace
