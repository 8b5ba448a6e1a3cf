// Value and list nodes: identifiers, whole numbers, numbers with units,
// versions, and the lists and maps built from them.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "database/ldf/LdfValueNodes.h"
#include "tests/database/ldf/LdfTestSupport.h"

namespace {

using namespace kelvornldf;
using ldftest::LdfText;

// value is compared only when ok is true. A code of 0 means that no error was recorded.
struct ULongCase {
    const char* input;
    bool ok;
    std::uint64_t value;
    std::int32_t code;
};

TEST(ULong, ReadsDecimalAndLowerCaseHexOnly) {
    // 18446744073709551615 is the largest value 64 bits hold, the same as sixteen f digits in hex.
    // One more in either notation is refused rather than wrapped round to 0.
    const ULongCase cases[] = {
        {"0x1F", true, 31, 0},
        {"007", true, 7, 0},
        {"18446744073709551615", true, 18446744073709551615ull, 0},
        {"0xffffffffffffffff", true, 18446744073709551615ull, 0},
        {"0X1F", false, 0, kLdfUnexpectedToken},
        {"0x", false, 0, kLdfUnexpectedToken},
        {"12ab", false, 0, kLdfUnexpectedToken},
        {"0x1G", false, 0, kLdfUnexpectedToken},
        {"18446744073709551616", false, 0, kLdfUnexpectedToken},
        {"0x10000000000000000", false, 0, kLdfUnexpectedToken},
    };
    for (const ULongCase& c : cases) {
        // The added ";" shows how far the node read: after a success it is current, after a
        // failure the refused token still is.
        LdfText ldf(std::string(c.input) + " ;");
        ToP_ULong number(ldf.stream());
        EXPECT_EQ(number.Parse(), c.ok) << c.input;
        EXPECT_EQ(ldf.code(), c.code) << c.input;
        if (c.ok) {
            EXPECT_EQ(number.value, c.value) << c.input;
            EXPECT_EQ(ldf.current(), ";");
        } else {
            EXPECT_EQ(ldf.current(), c.input);
        }
    }
    LdfText end("x");
    end.stream().Peek(nullptr, 0);
    // Uses up the only token, so the number is asked for at the end of the input, which has its
    // own code.
    end.stream().Consume();
    EXPECT_FALSE(ToP_ULong(end.stream()).Parse());
    EXPECT_EQ(end.code(), kLdfUnexpectedEnd);
}

// Unlike ToP_ULong, a refusal here returns false and leaves the code at 0, so the false result is
// the only sign of it.
TEST(Decimal, RefusesHexWithoutACode) {
    LdfText ldf("0x10");
    EXPECT_FALSE(ToP_Decimal(ldf.stream()).Parse());
    EXPECT_EQ(ldf.code(), 0);
}

// A negative number is read whole, sign and digits, and replaced by the default: after "- 5" the
// value is 0xFFFF, the code is 0 and "," is current.
TEST(ULongIgnoreNeg, NegativeNumberGivesTheDefaultAndKeepsTheCode) {
    LdfText ldf("- 5 , 7 , x");
    ToP_ULongIgnoreNeg negative(ldf.stream(), 0xFFFF);
    EXPECT_TRUE(negative.Parse());
    EXPECT_EQ(negative.value, 0xFFFFu);
    EXPECT_EQ(ldf.code(), 0);
    EXPECT_EQ(ldf.current(), ",");
    ldf.stream().Consume();
    ToP_ULongIgnoreNeg plain(ldf.stream(), 0xFFFF);
    EXPECT_TRUE(plain.Parse());
    EXPECT_EQ(plain.value, 7u);
    ldf.stream().Consume();
    // A word also gives the default and true, but it sets the code. The result of Parse alone
    // therefore doesn't show this error.
    ToP_ULongIgnoreNeg word(ldf.stream(), 3);
    EXPECT_TRUE(word.Parse());
    EXPECT_EQ(word.value, 3u);
    EXPECT_EQ(ldf.code(), kLdfUnexpectedToken);
}

// The tokens up to "," or ";" are joined and then split into number and unit, so "1.5 ms," gives
// 1.5 and "ms". The separator is left current for the caller, and a missing unit gives an empty
// text.
TEST(NumberPlusUnit, JoinsTheTokensBeforeTheSeparator) {
    struct Case {
        const char* input;
        double value;
        const char* unit;
        const char* rest;
    };
    // In "0,5 s ;" the comma counts as the separator: the value is 0, the unit is empty and the 5
    // is still unread.
    const Case cases[] = {{"1.5 ms,", 1.5, "ms", ","},
                          {"50ms;", 50, "ms", ";"},
                          {"100 ;", 100, "", ";"},
                          {"-20.000 ,", -20, "", ","},
                          {"0,5 s ;", 0, "", ","},  // a comma ends the number
                          // Fractions with leading zeros and the digits 8 and 9 are decimal.
                          {"0.0123456789 ms,", 0.0123456789, "ms", ","},
                          {"0.089 ms;", 0.089, "ms", ";"},
                          {"09.5ms;", 9.5, "ms", ";"}};
    for (const Case& c : cases) {
        LdfText ldf(c.input);
        ToP_NumberPlusUnit number(ldf.stream());
        ASSERT_TRUE(number.Parse()) << c.input;
        EXPECT_DOUBLE_EQ(number.value, c.value) << c.input;
        EXPECT_EQ(number.unit, c.unit) << c.input;
        EXPECT_EQ(ldf.current(), c.rest) << c.input;
    }
    LdfText separatorFirst("; 5");
    EXPECT_FALSE(ToP_NumberPlusUnit(separatorFirst.stream()).Parse());
    EXPECT_EQ(separatorFirst.code(), kLdfUnexpectedToken);
    LdfText noNumber("ms ;");
    EXPECT_FALSE(ToP_NumberPlusUnit(noNumber.stream()).Parse());
    EXPECT_EQ(noNumber.code(), kLdfUnexpectedToken);
    // Number and unit are both there, but without a separator the node runs into the end of the
    // input and fails.
    LdfText endless("5 ms");
    EXPECT_FALSE(ToP_NumberPlusUnit(endless.stream()).Parse());
    EXPECT_EQ(endless.code(), kLdfUnexpectedEnd);
}

// Decimal point and decimal comma read the same whatever LC_NUMERIC says.
TEST(DoubleUnit, ReadsPointCommaGluedUnitsAndSigns) {
    struct Case {
        const char* input;
        double value;
        const char* unit;
    };
    // Here a comma between digits is a decimal comma, so "19,2 kbps" gives 19.2, whereas
    // ToP_NumberPlusUnit would stop at it. The unit is simply the token after the number, which is
    // why "5 ;" gives ";" as its unit.
    const Case cases[] = {{"19.2 kbps", 19.2, "kbps"}, {"19,2 kbps", 19.2, "kbps"}, {"10ms", 10, "ms"},
                          {"1.5ms", 1.5, "ms"},        {"- 2 ms", -2, "ms"},        {"+ 2 ms", 2, "ms"},
                          {"5 ;", 5, ";"},
                          // Fractions with leading zeros and the digits 8 and 9 are decimal.
                          {"0.0123456789 ms", 0.0123456789, "ms"}, {"0,0123456789 ms", 0.0123456789, "ms"},
                          {"0.089ms", 0.089, "ms"},    {"08 ms", 8, "ms"},          {"0.9 ms", 0.9, "ms"}};
    std::vector<std::string> locales = {"C"};
    // setlocale returns null when the system lacks the locale; the cases then run under "C" alone.
    if (std::setlocale(LC_NUMERIC, "de_DE.utf8")) locales.push_back("de_DE.utf8");
    for (const std::string& locale : locales) {
        ASSERT_TRUE(std::setlocale(LC_NUMERIC, locale.c_str()));
        for (const Case& c : cases) {
            LdfText ldf(c.input);
            ToP_DoubleUnit number(ldf.stream());
            ASSERT_TRUE(number.Parse()) << c.input << " in " << locale;
            EXPECT_DOUBLE_EQ(number.number.value, c.value) << c.input << " in " << locale;
            EXPECT_STREQ(number.number.unit, c.unit) << c.input;
        }
    }
    // The locale belongs to the whole process, so it is set back for whatever runs next.
    std::setlocale(LC_NUMERIC, "C");
    LdfText word("kbps ;");
    EXPECT_FALSE(ToP_DoubleUnit(word.stream()).Parse());
    EXPECT_EQ(word.code(), kLdfUnexpectedToken);
    // A point must be followed by digits; the number isn't cut to 19.
    LdfText pointWithoutDigits("19 . kbps");
    EXPECT_FALSE(ToP_DoubleUnit(pointWithoutDigits.stream()).Parse());
    EXPECT_EQ(pointWithoutDigits.code(), kLdfUnexpectedToken);
    // The unit is required, so a number at the end of the input fails.
    LdfText end("19");
    EXPECT_FALSE(ToP_DoubleUnit(end.stream()).Parse());
    EXPECT_EQ(end.code(), kLdfUnexpectedEnd);
}

// Unquoted tokens are joined without blanks, and a quoted text keeps its own, as in "J2602 1". A
// ";" straight away is a valid, empty version. The ";" stays current in each case.
TEST(Version, JoinsUnquotedTokensAndTakesQuotedOnesWhole) {
    const std::pair<const char*, const char*> cases[] = {
        {"2.1 ;", "2.1"}, {"\"2.1\" ;", "2.1"}, {"\"J2602 1\" ;", "J2602 1"}, {";", ""}};
    for (const auto& [input, text] : cases) {
        LdfText ldf(input);
        ToP_Version version(ldf.stream());
        ASSERT_TRUE(version.Parse()) << input;
        EXPECT_STREQ(version.version.text, text);
        EXPECT_EQ(ldf.current(), ";");
    }
    LdfText endless("2.1");
    EXPECT_FALSE(ToP_Version(endless.stream()).Parse());
}

// A missing comma, as between b and c, and a doubled one, as between c and d, are both accepted
// and add no empty name. The ";" is consumed, so "next" is current afterwards.
TEST(IdentList, SeparatorsAreOptionalAndTheTerminatorIsConsumed) {
    LdfText ldf("a, b c,, d ; next");
    ToP_IdentList list(ldf.stream(), ";", ",", true);
    ASSERT_TRUE(list.Parse());
    ASSERT_EQ(list.Model()->names.size(), 4u);
    EXPECT_STREQ(list.Model()->names[3], "d");
    EXPECT_EQ(ldf.current(), "next");
    LdfText number("a 5 ;");
    EXPECT_FALSE(ToP_IdentList(number.stream(), ";", ",", true).Parse());
    EXPECT_EQ(number.code(), kLdfUnexpectedToken);
}

// The ";" may stand only directly before the closing brace: "{ a ; }" passes, while "{ a ; b }"
// fails at b.
TEST(XIdentList, NeedsAnIdentifierAndAllowsASemicolonBeforeTheBrace) {
    const std::pair<const char*, bool> cases[] = {
        {"{ a }", true}, {"{ a ; }", true}, {"{ a , b }", true}, {"{ }", false}, {"{ a ; b }", false}};
    for (const auto& [input, ok] : cases) {
        LdfText ldf(input);
        EXPECT_EQ(ToP_XIdentList(ldf.stream()).Parse(), ok) << input;
        if (!ok) {
            EXPECT_EQ(ldf.code(), kLdfUnexpectedToken) << input;
        }
    }
}

// Both braces belong to the node, so the closing one is consumed too. Decimal and hex may be
// mixed; 0x20 is read as 32.
TEST(ULongVector, ReadsNumbersAndLeavesTheTokenAfterTheBrace) {
    LdfText ldf("{ 1, 0x20, 3 } next");
    ToP_ULongVector vector(ldf.stream());
    ASSERT_TRUE(vector.Parse());
    EXPECT_EQ(vector.Model()->items, (ToSmallVector<std::uint64_t>{1, 32, 3}));
    EXPECT_EQ(ldf.current(), "next");
}

// The second argument is the token between a name and its number. Parsing stops on the repeated
// name without consuming it, so that the error text can quote it.
TEST(MapIdentToULong, DuplicateNameStopsWithItCurrent) {
    LdfText ldf("a, 1; b, 2; a, 3; }");
    ToP_MapIdentToULong map(ldf.stream(), ",");
    EXPECT_FALSE(map.Parse());
    EXPECT_EQ(ldf.code(), kLdfDuplicateIdent);
    EXPECT_EQ(ldf.current(), "a");
    std::string text;
    ldf.stream().GetErrorText(text);
    EXPECT_EQ(text, "DUPLICATED IDENT: \"a\"   Zeile=1");

    LdfText good("b : 2; a : 0x10; }");
    ToP_MapIdentToULong ordered(good.stream(), ":");
    ASSERT_TRUE(ordered.Parse());
    // The closing brace ends the map but is left for the caller, unlike the brace of
    // ToP_ULongVector.
    EXPECT_EQ(good.current(), "}");
    ASSERT_EQ(ordered.Model()->size(), 2u);
    // The entries come out in the order of their names, not of the input: b was read first, yet a
    // is at the front.
    EXPECT_STREQ(ordered.Model()->begin()->first, "a");
    EXPECT_EQ(ordered.Model()->begin()->second, 16u);
}

TEST(MapIdentToULong, LongMapEndsInOrderAndFindsALateDuplicate) {
    // Past the length searched entry by entry, in descending order.
    std::string entries;
    for (int i = 39; i >= 0; --i) entries += "s" + std::to_string(i) + ", " + std::to_string(i) + "; ";
    LdfText good(entries + "}");
    ToP_MapIdentToULong map(good.stream(), ",");
    ASSERT_TRUE(map.Parse());
    const auto& model = *map.Model();
    ASSERT_EQ(model.size(), 40u);
    // Strictly less also rules out equal neighbours. The order is that of strcmp, so s10 comes
    // before s2. Stepping to it + 1 needs a map that isn't empty, which the size check above
    // ensures.
    for (auto it = model.begin(); it + 1 != model.end(); ++it) EXPECT_LT(std::strcmp(it->first, (it + 1)->first), 0);
    // The key is a fresh string at another address, so the lookup must compare texts and not
    // pointers.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(model.at(("s" + std::to_string(i)).c_str()), static_cast<std::uint64_t>(i));
    EXPECT_EQ(model.count("s40"), 0u);

    // The repeated names are the first one read, one from between and the last one read, so a
    // duplicate has to be found wherever its first entry came in.
    for (const char* repeat : {"s39", "s3", "s0"}) {
        LdfText bad(entries + repeat + ", 1; }");
        ToP_MapIdentToULong again(bad.stream(), ",");
        EXPECT_FALSE(again.Parse()) << repeat;
        EXPECT_EQ(bad.code(), kLdfDuplicateIdent) << repeat;
        EXPECT_EQ(bad.current(), repeat);
    }
}

// Four tokens are consumed, and only the name and the number are looked at: ":" and "," pass in
// place of "=" and ";".
TEST(PairIdentULong, AnyTokenStandsForEqualsAndSemicolon) {
    LdfText ldf("frame : 5 , rest");
    ToP_PairIdentULong pair(ldf.stream());
    ASSERT_TRUE(pair.Parse());
    auto taken = pair.Take();
    EXPECT_STREQ(taken->name, "frame");
    EXPECT_EQ(taken->value, 5u);
    EXPECT_EQ(ldf.current(), "rest");
}

// The first node consumes its statement up to and including the ";", so the second one starts at
// Configured_NAD. That differs only in its first letter and must be refused.
TEST(AssignNodes, KeywordIsCaseSensitive) {
    LdfText ldf("configured_NAD = 0x20 ; Configured_NAD = 1 ;");
    ToP_AssignULong nad(ldf.stream(), "configured_NAD");
    ASSERT_TRUE(nad.Parse());
    EXPECT_EQ(nad.value, 0x20u);
    EXPECT_FALSE(ToP_AssignULong(ldf.stream(), "configured_NAD").Parse());
    EXPECT_EQ(ldf.code(), kLdfUnexpectedToken);
}

}  // namespace
