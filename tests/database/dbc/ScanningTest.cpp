// The line scanners of the DBC reader.
#include <gtest/gtest.h>

#include <locale.h>
#include <stdlib.h>

#include <cstring>
#include <optional>
#include <stdexcept>

#include "DbcTestSupport.h"

#include "database/dbc/DbcModel.h"
#include "database/dbc/DbcNumberFormat.h"
#include "database/dbc/DbcScanning.h"

namespace {

using kelvorndc::CDbAccess;

// nextToken moves the cursor itself and returns false once nothing but blanks is left, so the loop
// ends on its own. The cursor points into line, which stays alive for the whole loop.
std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    const char* cursor = line.c_str();
    std::string token;
    while (CDbAccess::nextToken(cursor, token)) out.push_back(token);
    return out;
}

TEST(Scanning, NextTokenSplitsIdentifiersAndSingleCharacters) {
    EXPECT_EQ(tokens("A_1 B"), (std::vector<std::string>{"A_1", "B"}));
    EXPECT_EQ(tokens("x:y"), (std::vector<std::string>{"x", ":", "y"}));
    // Blanks and tabs separate tokens and are dropped, while each quote comes back as its own
    // token. nextToken therefore knows nothing of quoted text; quotedText is the scanner for that.
    EXPECT_EQ(tokens(" \t BA_ \"GenMsg\""), (std::vector<std::string>{"BA_", "\"", "GenMsg", "\""}));
    EXPECT_TRUE(tokens("   ").empty());
    // A byte of a multibyte character is a token of its own.
    EXPECT_EQ(tokens("a\xC3\xB6"), (std::vector<std::string>{"a", "\xC3", "\xB6"}));
}

TEST(Scanning, LongIdentifierIsCutInto255CharacterTokens) {
    // 300 characters come back as 255 + 45: the cut loses nothing, and the second token goes on
    // where the first stopped.
    auto t = tokens(std::string(300, 'a'));
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].size(), 255u);
    EXPECT_EQ(t[1].size(), 45u);
}

TEST(Scanning, QuotedText) {
    struct Case {
        const char* line;
        bool found;
        const char* text;
        const char* rest;  // what the cursor points at afterwards
    } cases[] = {
        {"\"abc\" tail", true, "abc", " tail"},
        {"\"\"", false, "", "\""},    // adjacent quotes: none, cursor on the second
        {"\"open", true, "open", ""},  // no closing quote: to the end
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const char* cursor = c.line;
        std::string text;
        EXPECT_EQ(CDbAccess::quotedText(cursor, text), c.found);
        // The text is compared for successful rows only. In the rows that expect false the text
        // column is a filler, and the cursor position is what counts.
        if (c.found) {
            EXPECT_EQ(text, c.text);
        }
        EXPECT_STREQ(cursor, c.rest);
    }
}

TEST(Scanning, FirstUnsigned) {
    EXPECT_EQ(CDbAccess::firstUnsigned("  -12 word"), 12u);  // the sign is never read
    EXPECT_EQ(CDbAccess::firstUnsigned("none here"), 0u);
    // The search for a digit has a fixed reach: with 101 letters in front the 7 is at offset 101
    // and is missed, with 100 letters it is at offset 100 and is still found.
    std::string far = std::string(101, 'x') + "7";
    EXPECT_EQ(CDbAccess::firstUnsigned(far.c_str()), 0u);
    std::string near = std::string(100, 'x') + "7";
    EXPECT_EQ(CDbAccess::firstUnsigned(near.c_str()), 7u);

    const char* end = nullptr;
    // 2147483748 is 0x80000064, CAN id 100 with bit 31 set. It exceeds the largest signed 32-bit
    // number, so the value has to stay unsigned all the way. The end pointer stops right behind
    // the last digit.
    EXPECT_EQ(CDbAccess::firstUnsigned("BO_ 2147483748 Name", &end), 2147483748u);
    EXPECT_STREQ(end, " Name");
}

TEST(Scanning, NextWordAndAfterQuoted) {
    const char* line = "BU_: A  B";
    // The start is the ':' and not a word: nextWord leaves whatever it stands on, up to the next
    // space, and then skips all the blanks. From 'A' it therefore crosses two spaces to reach "B".
    const char* w = CDbAccess::nextWord(line + 3);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(*w, 'A');
    w = CDbAccess::nextWord(w);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w, "B");
    EXPECT_EQ(CDbAccess::nextWord(w), nullptr);  // the line ends before a space
    EXPECT_EQ(CDbAccess::nextWord(""), nullptr);

    // The text has to begin with the quote, as the "x" row below shows. The result is the first
    // non-blank behind the closing quote, or null if there is none, so callers must test it before
    // reading on.
    EXPECT_STREQ(CDbAccess::afterQuoted("\"a b\"   1 \"c\""), "1 \"c\"");
    EXPECT_EQ(CDbAccess::afterQuoted("\"a\"  "), nullptr);  // only blanks follow
    EXPECT_EQ(CDbAccess::afterQuoted("\"unclosed"), nullptr);
    EXPECT_EQ(CDbAccess::afterQuoted("x\"a\""), nullptr);
}

TEST(Scanning, FirstRealAcceptsCommaAndPointWhateverTheHostLocale) {
    keltest::TempDir dir;
    for (bool commaHost : {false, true}) {
        // The optional holds the comma locale until the end of the pass, so all checks below run
        // under it. In the first pass it stays empty and the same checks run under the locale the
        // host already has.
        std::optional<dbctest::HostCommaLocale> host;
        if (commaHost) {
            host.emplace(dir);
            ASSERT_TRUE(host->active()) << "cannot build a locale with ',' as decimal mark";
        }
        EXPECT_DOUBLE_EQ(CDbAccess::firstReal("x 12,5"), 12.5);
        EXPECT_DOUBLE_EQ(CDbAccess::firstReal("x 12.5"), 12.5);
        EXPECT_DOUBLE_EQ(CDbAccess::firstReal("no number"), 0.0);
        EXPECT_DOUBLE_EQ(kelvorndc::parseDecimal("2.5"), 2.5);
    }
}

TEST(Scanning, CollectQuotedList) {
    std::string buffer;
    std::size_t length = 0;
    // The result tells whether the ';' was reached, not whether values were found. The quotes are
    // removed and the values joined with commas.
    EXPECT_TRUE(CDbAccess::collectQuotedList("\"A\",\"B\",\"X\";", buffer, 2048, length));
    EXPECT_EQ(buffer, "A,B,X");

    // Buffer and length carry the state of a list from one call to the next, so a new list needs
    // both of them reset together.
    buffer.clear();
    length = 0;
    EXPECT_FALSE(CDbAccess::collectQuotedList("\"A\",\"B\"", buffer, 2048, length));
    EXPECT_EQ(buffer, "A,B");
    // A list continued on a second line: the buffer still holds "A,B" from the call above, and the
    // joining comma is added even though neither line has one at the break.
    EXPECT_TRUE(CDbAccess::collectQuotedList("  \"X\";", buffer, 2048, length));
    EXPECT_EQ(buffer, "A,B,X");

    buffer.clear();
    length = 0;
    EXPECT_TRUE(CDbAccess::collectQuotedList("\"\",\"A\";", buffer, 2048, length));
    EXPECT_EQ(buffer, "A");  // an empty first value adds nothing
    buffer.clear();
    length = 0;
    // An empty value after the first does count: it keeps its place between two commas, unlike the
    // empty first value above.
    EXPECT_TRUE(CDbAccess::collectQuotedList("\"A\",\"\",\"B\";", buffer, 2048, length));
    EXPECT_EQ(buffer, "A,,B");

    // The buffer is not cleared here because only the results matter: an empty line leaves the
    // list open, and a lone ';' closes it.
    EXPECT_FALSE(CDbAccess::collectQuotedList("", buffer, 2048, length));
    EXPECT_TRUE(CDbAccess::collectQuotedList(";", buffer, 2048, length));
}

TEST(Scanning, CollectQuotedListFullBufferStillFindsTheEnd) {
    std::string buffer;
    std::size_t length = 0;
    std::string line;
    // The 400 names take 3090 characters and 399 commas, 3489 in all, so the limit of 2048 is hit
    // well before the end of the line.
    for (int i = 0; i < 400; ++i) line += "\"Value" + std::to_string(i) + "\",";
    // The last comma becomes the ';' that ends the list. The scanner has to get this far although
    // the buffer filled up long before, or the reader would take the next line for more values.
    line.back() = ';';
    EXPECT_TRUE(CDbAccess::collectQuotedList(line.c_str(), buffer, 2048, length));
    // One character of the limit stays unused, so 2048 allows a text of 2047.
    EXPECT_LE(buffer.size(), 2047u);
    EXPECT_EQ(buffer.compare(0, 14, "Value0,Value1,"), 0);
}

TEST(Scanning, NextIdentifier) {
    const char* cursor = " ECU1,ECU2";
    std::string id;
    // Each call skips the blank or comma in front of a name and leaves the cursor where the next
    // call can go on. The third call finds the line used up and returns false.
    ASSERT_TRUE(CDbAccess::nextIdentifier(cursor, id));
    EXPECT_EQ(id, "ECU1");
    ASSERT_TRUE(CDbAccess::nextIdentifier(cursor, id));
    EXPECT_EQ(id, "ECU2");
    EXPECT_FALSE(CDbAccess::nextIdentifier(cursor, id));

    std::string longLine = " " + std::string(70, 'E');  // does not end inside the window
    cursor = longLine.c_str();
    EXPECT_FALSE(CDbAccess::nextIdentifier(cursor, id));
}

TEST(Scanning, ValueText) {
    EXPECT_EQ(kelvorndc::valueText(" \"abc\";"), "abc");
    EXPECT_EQ(kelvorndc::valueText(" 42;"), "42");
    EXPECT_EQ(kelvorndc::valueText(" \"\";"), "");  // an empty quoted value is a value
    EXPECT_EQ(kelvorndc::valueText("\"open"), "open");
    // No value at all is an error, unlike the quoted empty value above, which is returned as an
    // empty text.
    EXPECT_THROW(kelvorndc::valueText("  "), std::out_of_range);
    EXPECT_THROW(kelvorndc::valueText(""), std::out_of_range);
}

TEST(Scanning, ReadRange) {
    struct Case {
        const char* text;
        double minimum, maximum;
    } cases[] = {
        {"[0|100] \"u\"", 0, 100},
        {"[|]", -1.7e308, 1.7e308},
        {"[-3,5|2.5e3]", -3.5, 2500},
    };
    // A bound left out, as in "[|]", becomes ∓1.7e308, close to the limits of a double, so it
    // restricts nothing in practice. The third row mixes a decimal comma, a point and an exponent
    // in one range.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* cursor = c.text;
        auto [minimum, maximum] = kelvorndc::readRange(cursor);
        EXPECT_DOUBLE_EQ(minimum, c.minimum);
        EXPECT_DOUBLE_EQ(maximum, c.maximum);
        // The cursor ends just behind the bracket, so the caller can go on with the unit. Looking
        // one character back is valid because each row has at least its '[' consumed.
        EXPECT_EQ(cursor[-1], ']');
    }
    // In turn these lack the ']', the '|' and the ']', the '[', and everything. Each throws
    // instead of falling back to the bounds that "[|]" gives.
    for (const char* bad : {"[0|100", "[0", "0|100]", ""}) {
        const char* cursor = bad;
        EXPECT_THROW(kelvorndc::readRange(cursor), std::runtime_error) << bad;
    }
}

TEST(Scanning, SkipWordsHonoursQuotesAndEscapes) {
    const char* line = "CM_ \"a \\\" b\" next";
    // The line is CM_ "a \" b" next, which counts as three words: blanks within quotes do not end
    // a word, and the escaped quote does not close the text.
    EXPECT_STREQ(kelvorndc::skipWords(line, 1, "\t "), "\"a \\\" b\" next");
    EXPECT_STREQ(kelvorndc::skipWords(line, 2, "\t "), "next");
    // Asking for more words than there are stops at the terminating zero, so the result is an
    // empty string and not null.
    EXPECT_STREQ(kelvorndc::skipWords(line, 5, "\t "), "");
}

TEST(Scanning, CleanName) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Motor Speed", "Motor_Speed"},
        {"Gr\xC3\xB6sse", "Gr_sse"},
        {"\xE2\x82\xAC" "x", "_x"},
        {"ok_1", "ok_1"},
    };
    // One underscore replaces one character, not one byte: the two bytes of the o-umlaut and the
    // three of the euro sign each give a single '_'.
    for (const Case& c : cases) {
        std::string name = c.in;
        kelvorndc::cleanName(name);
        EXPECT_EQ(name, c.out);
    }
    // None of these is UTF-8: 0xFF occurs in no sequence, the second text ends after a lead byte,
    // and in the third '(' is no continuation byte. The name must come out of the throw unchanged.
    for (std::string bad : {std::string("\xFF"), std::string("a\xC3"), std::string("\xC3(")}) {
        std::string name = bad;
        EXPECT_THROW(kelvorndc::cleanName(name), std::invalid_argument);
        EXPECT_EQ(name, bad);
    }
}

TEST(Scanning, SplitAtEquals) {
    std::string item = "name=ABS=x";
    bool has = false;
    // The cut is at the first '=', so a value may contain more of them. The item itself is
    // shortened to the part in front.
    EXPECT_EQ(kelvorndc::splitAtEquals(item, &has), "ABS=x");
    EXPECT_TRUE(has);
    EXPECT_EQ(item, "name");
    item = "novalue";
    EXPECT_EQ(kelvorndc::splitAtEquals(item, &has), "");
    // The flag is what separates an item without '=' from one with an empty value, since both
    // return an empty text.
    EXPECT_FALSE(has);
}

TEST(Scanning, RepairCp932) {
    // lead byte with a valid trail byte stays; lead with bad trail is dropped;
    // 0x80, 0xA0 and 0xFD-0xFF become '_'; a lead byte at the end is dropped.
    EXPECT_EQ(kelvorndc::repairCp932("a\x82\xA0" "b"), "a\x82\xA0" "b");
    // 0x7F is no valid CP932 trail byte, so the lead byte goes and 0x7F is kept as a character of
    // its own.
    EXPECT_EQ(kelvorndc::repairCp932("\x82\x7F"), "\x7F");
    EXPECT_EQ(kelvorndc::repairCp932("\x80\xA0\xFF"), "___");
    EXPECT_EQ(kelvorndc::repairCp932("x\x82"), "x");
}

TEST(NumberFormat, ParseDecimal) {
    EXPECT_DOUBLE_EQ(kelvorndc::parseDecimal("1,25"), 1.25);
    EXPECT_DOUBLE_EQ(kelvorndc::parseDecimal("1.25"), 1.25);
    // The comma is no thousands mark: both signs read as a decimal point, so the text is like
    // "1.234.5" and the number ends before the second one.
    EXPECT_DOUBLE_EQ(kelvorndc::parseDecimal("1.234,5"), 1.234);
    EXPECT_DOUBLE_EQ(kelvorndc::parseDecimal("abc"), 0.0);
    EXPECT_DOUBLE_EQ(kelvorndc::parseDecimal(" -2e3x"), -2000.0);
}

// strtod in the C locale on the text with ',' read as '.': what every form
// must give, bit for bit, with the same length used.
std::pair<double, std::size_t> referenceDecimal(const std::string& text) {
    // Built on the first call and kept for the whole run, so the thousands of comparisons below
    // share one locale.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::string copy = text;
    for (char& ch : copy)
        if (ch == ',') ch = '.';
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, c);
    // The length found in the copy also holds for the original text, because the replacement swaps
    // one byte for one byte.
    return {value, static_cast<std::size_t>(end - copy.c_str())};
}

void expectAsStrtod(const std::string& text) {
    // Starts at a value that is wrong for texts such as "" or ".", where 0 characters are used, so
    // a call that leaves it unset is noticed.
    std::size_t used = 99;
    const double value = kelvorndc::parseDecimal(text, &used);
    const auto [expected, expectedUsed] = referenceDecimal(text);
    // The bytes are compared because == would take -0 for 0 and would fail on two equal NaNs.
    EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text << ": " << value << " vs " << expected;
    EXPECT_EQ(used, expectedUsed) << text;
}

TEST(NumberFormat, ParseDecimalGivesWhatStrtodGives) {
    // Beside broken forms the list holds the hard roundings: 9007199254740993 is 2^53 + 1, halfway
    // between two doubles, and 1e400 and 1e-400 lie beyond the largest and below the smallest
    // double.
    for (const char* text : {"0", "-0", "+0", "1", "-1", "+.5", ".5", ",5", "5.", "5,", ".", "-", "+", "", "1e",
                             "1e+", "1e-3", "1E3", "1,5,3", "1.5.3", "1e5e3", "--5", "+-5", "0x10", "0X1p3", "inf",
                             "-nan", " 1", "\t2", "1x", "1e400", "-1e400", "1e-400", "4.9e-324", "2.2250738585072011e-308",
                             "2.2250738585072014e-308", "1.7976931348623157e308", "9007199254740993",
                             "0.1000000000000000055511151231257827", "123456789012345678901234567890",
                             "0.00000000000000000000000000000000000000000000000000000000000000000000000000001"})
        expectAsStrtod(text);
    // Numbers of every length and exponent, as files write them.
    uint64_t seed = 88172645463325252u;
    // A xorshift generator with a fixed seed: each run tests the same texts, so a failure can be
    // repeated. The state must not be 0, which the shifts would never leave.
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string text = next() % 2 ? "-" : "";
        const int digits = 1 + static_cast<int>(next() % 20);
        // The positions 0 and digits give no mark at all, since the loop skips the first and ends
        // before the second. A mark written here thus has a digit on both sides.
        const int point = static_cast<int>(next() % (digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point && d > 0) text += next() % 4 ? '.' : ',';
            text += static_cast<char>('0' + next() % 10);
        }
        // About a third of the texts get an exponent from -350 to 349, which goes past both ends
        // of the double range.
        if (next() % 3 == 0) text += "e" + std::to_string(static_cast<int>(next() % 700) - 350);
        expectAsStrtod(text);
    }
}

TEST(NumberFormat, FormatDbcReal) {
    EXPECT_EQ(kelvorndc::formatDbcReal(0.0), "0");
    EXPECT_EQ(kelvorndc::formatDbcReal(-2.5), "-2.5");
    EXPECT_EQ(kelvorndc::formatDbcReal(1.0), "1");
    EXPECT_EQ(kelvorndc::formatDbcReal(0.1), "0.1");
    EXPECT_EQ(kelvorndc::formatDbcReal(1e25), "1e+25");
    // Written with '.' even when the host's global locale uses ','.
    keltest::TempDir dir;
    dbctest::HostCommaLocale host(dir);
    ASSERT_TRUE(host.active());
    EXPECT_EQ(kelvorndc::formatDbcReal(2.5), "2.5");
}

TEST(NumberFormat, ParseStartValue) {
    // Compared exactly on purpose: 80.1 rounded to a float would be about 80.0999985 and fail.
    EXPECT_EQ(kelvorndc::parseStartValue("80.1"), 80.1);  // double precision
    EXPECT_THROW(kelvorndc::parseStartValue("abc"), std::invalid_argument);
    // 1e60 fits a double but not a float, whose largest value is about 3.4e38. It is refused even
    // though the result has double precision. Text without a number throws as well, where
    // parseDecimal gives 0.
    EXPECT_THROW(kelvorndc::parseStartValue("1e60"), std::out_of_range);
}

}  // namespace
