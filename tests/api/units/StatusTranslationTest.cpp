// Status words turn into public codes; only product codes of the family
// keep their number.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "api/core/ApiStatus.h"
#include "api/status/TranslateStatus.h"
#include "tests/api/support/ErrorLogFixture.h"

namespace {

using nVORNAPI120::cEnsStatus;
using nVORNAPI120::kPublicFamilyBase;
using nVORNAPI120::kPublicFamilyMask;

// Checks how a status becomes a public code, together with the row this adds to the error log and
// what is left in the status afterwards. A status is built from a code and an info word, and the
// helpers here or severity, kind and location into that word. The table feeds one parameterized
// test that goes through the log; the later tests call ToPublicCode, SetRaw and StatusCategory
// directly.
constexpr uint32_t kError = ::cEnsStatus::kErrorFlag;
constexpr uint32_t Kind(uint32_t kind) { return kind << ::cEnsStatus::kKindShift; }
// The parts are or-ed without masks, so a file id of 1024 or more would run into the component
// bits. Location(8, 3, 77) gives 0x2003004D.
constexpr uint32_t Location(uint32_t component, uint32_t fileId, uint32_t line) {
    return (component << 26) | (fileId << 16) | line;
}

struct tTranslationCase {
    const char* name;
    int32_t code;
    uint32_t info;
    int32_t expected;
    uint32_t kindAfter;    // kind left in the status word
    const char* category;  // of the error-log row (every switch is on), null: no row
};

// In the product rows the top bit follows the severity and the lower bits stay: 0x3FF63020 as an
// error becomes 0xBFF63020, 0xBFF63015 as a warning 0x3FF63015. Code 7 lies outside the family, so
// it becomes number 1 of it and the kind goes from 1 to 2. A positive platform code gets that same
// internal code but keeps kind 3.
const tTranslationCase kCases[] = {
    {"empty", 0, 0, 0, 0, nullptr},
    {"product error keeps its code", int32_t(0xBFF63015), kError | Kind(1), int32_t(0xBFF63015), 1, "User"},
    {"product code recorded as a warning", int32_t(0xBFF63015), Kind(1), 0x3FF63015, 1, "User"},
    {"product code without its error bit", 0x3FF63020, kError | Kind(1), int32_t(0xBFF63020), 1, "User"},
    {"code outside the family becomes internal", 7, kError | Kind(1), int32_t(0xBFF63001), 2, "User"},
    {"warning outside the family", 7, Kind(1), 0x3FF63001, 2, "User"},
    {"internal error", 1, kError | Kind(2), int32_t(0xBFF63001), 2, "Internal"},
    {"negative platform code passes", -52005, kError | Kind(3), -52005, 3, "System Service"},
    {"positive platform code", 5, kError | Kind(3), int32_t(0xBFF63001), 3, "System Service"},
    {"platform code of another family member", int32_t(0xBFF63020), kError | Kind(3), int32_t(0xBFF63020), 3,
     "System Service"},
};

class TranslationTable : public testing::TestWithParam<tTranslationCase> {};

TEST_P(TranslationTable, GivesThePublicCode) {
    const tTranslationCase& c = GetParam();
    ::cEnsStatus status(c.code, c.info | Location(8, 3, 77));
    // The log may hold rows of earlier cases, so only its growth is compared.
    const size_t rows = apitest::ErrorLogRows();
    EXPECT_EQ(nVORNAPI120::TranslateAndLogStatus(status), c.expected);
    ASSERT_EQ(apitest::ErrorLogRows(), rows + (c.category ? 1 : 0));
    if (c.category) {
        // The row shows the status as it was before the translation.
        const std::string row = apitest::LastErrorLogRow();
        char code[16];
        std::snprintf(code, sizeof code, "0x%08x", uint32_t(c.code));
        // The row has fixed columns. The category is padded to 15 characters here, since the log
        // fills the rest of its column with blanks.
        EXPECT_EQ(row.substr(49, 15), (std::string(c.category) + "               ").substr(0, 15));
        // Only the first five characters are compared, which is why the warning text looks cut.
        EXPECT_EQ(row.substr(35, 5), (c.info & kError) ? "Error" : "Warni");
        EXPECT_EQ(row.substr(100, 10), code);
    }
    // Translation changes the status object itself, so the kind is read again after the call.
    EXPECT_EQ(status.GetKind(), c.kindAfter);
    if (c.info != 0) {
        // Location and severity survive a change of kind.
        EXPECT_EQ(status.GetLine(), 77u);
        EXPECT_EQ(status.GetComponent(), 8u);
        EXPECT_EQ(status.IsFatal(), (c.info & kError) != 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Statuses, TranslationTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<tTranslationCase>& info) {
                             std::string name = info.param.name;
                             // googletest takes only letters, digits and underscores in these
                             // names and needs them unique, so two cases must not differ in
                             // punctuation alone.
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(ToPublicCode, UsesTheGivenFamily) {
    ::cEnsStatus status(0x12345678, kError | Kind(1));
    // 0x12345678 lies in the family 0x12345400 / 0x7FFFFC00.
    EXPECT_EQ(cEnsStatus::ToPublicCode(status, 0x12345400, kPublicFamilyMask), int32_t(0x92345678u));
    ::cEnsStatus other(int32_t(0xBFF63015), kError | Kind(1));
    EXPECT_EQ(cEnsStatus::ToPublicCode(other, kPublicFamilyBase, kPublicFamilyMask), int32_t(0xBFF63015));
}

TEST(SetRaw, TakesTwoWordsOnlyWhereTheyMayGo) {
    const uint32_t errorInfo = kError | Kind(1) | Location(10, 2, 5);
    const uint32_t warningInfo = Kind(1) | Location(10, 2, 6);

    cEnsStatus empty;
    empty.SetRaw(int32_t(0xBFF6308A), errorInfo);
    EXPECT_EQ(empty.GetCode(), int32_t(0xBFF6308A));
    EXPECT_TRUE(empty.IsUser());

    cEnsStatus noKind;
    noKind.SetRaw(int32_t(0xBFF6308A), kError);  // no kind: nothing recorded
    EXPECT_TRUE(noKind.IsEmpty());

    cEnsStatus holdsError(int32_t(0xBFF63015), kError | Kind(2));
    // The first error stays: a later one replaces neither the code nor the kind.
    holdsError.SetRaw(int32_t(0xBFF6308A), errorInfo);
    EXPECT_EQ(holdsError.GetCode(), int32_t(0xBFF63015));
    EXPECT_TRUE(holdsError.IsInternal());

    cEnsStatus holdsWarning(0x3FF63001, Kind(3));
    holdsWarning.SetRaw(0x3FF63002, warningInfo);  // a warning does not replace a warning
    EXPECT_EQ(holdsWarning.GetCode(), 0x3FF63001);
    holdsWarning.SetRaw(int32_t(0xBFF6308A), errorInfo);  // an error does
    EXPECT_EQ(holdsWarning.GetCode(), int32_t(0xBFF6308A));
}

TEST(StatusCategory, NamesEachKind) {
    EXPECT_STREQ(nVORNAPI120::StatusCategory(::cEnsStatus(1, kError | Kind(1))), "User");
    EXPECT_STREQ(nVORNAPI120::StatusCategory(::cEnsStatus(1, kError | Kind(2))), "Internal");
    EXPECT_STREQ(nVORNAPI120::StatusCategory(::cEnsStatus(1, kError | Kind(3))), "System Service");
    EXPECT_EQ(nVORNAPI120::StatusCategory(::cEnsStatus()), nullptr);
}

}  // namespace
