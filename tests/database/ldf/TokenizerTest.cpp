// The tokenizer: words, delimiters, strings, escapes, comments, rows and
// columns, and the failures that end the input.
#include <gtest/gtest.h>

#include <string>

#include "database/ldf/ToFileParser.h"
#include "kelvornStatus.h"
#include "tests/database/ldf/LdfTestSupport.h"

namespace {

using kelvornldf::ToFileParser;

// Every token as text@row:col, quoted ones as "text"@row:col.
std::string tokens(const std::string& input) {
    // The parser takes a path, so each input is written to a file; dir must outlive the parser's
    // reading.
    keltest::TempDir dir;
    const std::string path = dir.file("t.ldf");
    keltest::writeFile(path, input);
    ToFileParser parser(path.c_str());
    parser.SetDelimiters(kelvornldf::ToWFileParser::kDelimiters);
    std::string out;
    // Ends at the end of the input and also where a bad escape or an open string makes NextToken
    // return false. Failures that throw pass through to the caller, which the failure tests rely
    // on.
    while (parser.NextToken()) {
        const auto& t = parser.Token();
        if (!out.empty()) out += ' ';
        // The quotes are added here, so the expected text tells the string "a" from the word a.
        out += t.quoted ? "\"" + t.text + "\"" : t.text;
        out += "@" + std::to_string(t.row) + ":" + std::to_string(t.column);
    }
    return out;
}

// One input and the full list of tokens it must give. For input that breaks off, expected holds
// just the tokens before the break. name becomes part of the test's name, so it must be unique and
// made of letters, digits and underscores.
struct TokenCase {
    const char* name;
    const char* input;
    const char* expected;
};

class Tokenizer : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokenizer, CutsTheInputAsExpected) { EXPECT_EQ(tokens(GetParam().input), GetParam().expected); }

// Rows and columns count from 1. In \0x41; the escape fills columns 1 to 5 and the delimiter
// stands at 6, so the word A is reported at 7. A doubled backslash in these literals is a single
// one in the file. The literal in utf8_kept is split before C because C would otherwise be read as
// another hex digit of \xB0.
const TokenCase kCases[] = {
    // A word before a delimiter reports the column after the delimiter.
    {"glued_section", "Frames{F1:0x10,M", "Frames@1:8 {@1:7 F1@1:11 :@1:10 0x10@1:16 ,@1:15 M@1:16"},
    {"delimiter_after_blank", "a ;b", "a@1:1 ;@1:3 b@1:4"},
    {"all_delimiters", "()[]{};,=.-+:", "(@1:1 )@1:2 [@1:3 ]@1:4 {@1:5 }@1:6 ;@1:7 ,@1:8 =@1:9 .@1:10 -@1:11 +@1:12 :@1:13"},
    {"lf", "a\nb", "a@1:1 b@2:1"},
    {"cr", "a\rb", "a@1:1 b@2:1"},
    {"cr_lf", "a\r\nb", "a@1:1 b@2:1"},
    {"blank_lines_and_tabs", "\n\n\tx", "x@3:2"},
    {"block_comment_separates", "a/*x*/b", "a@1:1 b@1:7"},
    {"line_comment_separates", "a//c d\nb", "a@1:1 b@2:1"},
    {"slash_in_word", "a/b", "a/b@1:1"},
    {"only_short_block_comment", "/*/", ""},
    {"unterminated_block_comment_keeps_slash", "a/*b", "a/@1:1"},
    {"string_then_word", "\"s t\"w", "\"s t\"@1:1 w@1:6"},
    {"empty_string", "\"\"", "\"\"@1:1"},
    {"text_before_string", "x\"y\"", "\"xy\"@1:1"},
    {"delimiters_inside_string", "\"a;b{//c}\"", "\"a;b{//c}\"@1:1"},
    {"unterminated_string", "a \"bc", "a@1:1"},
    {"escape_hex", "\\0x41;", "A@1:7 ;@1:6"},
    {"escape_x_without_zero", "\\x41", "\\41@1:1"},
    {"escape_bad_hex_ends_input", "a \\0xG1 b", "a@1:1"},
    {"escape_zero_without_x", "\\0y", "\\y@1:1"},
    {"escape_newline", "\"a\\nb\"", "\"a\nb\"@1:1"},
    {"escape_named", "\\<ae>\\<sp>\\<^0>", "\xC3\xA4 \xC2\xB0@1:1"},
    {"escape_unknown_name_ends_input", "a \\<zz> b", "a@1:1"},
    {"escape_unclosed_name_ends_input", "a \\<ae", "a@1:1"},
    {"escape_at_end_ends_input", "a \\", "a@1:1"},
    {"escape_quote_gives_backslash", "\"a\\\"b\"", "\"a\\b\"@1:1"},
    {"utf8_kept", "\"\xC2\xB0" "C\"", "\"\xC2\xB0" "C\"@1:1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Tokenizer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TokenizerFailures, InvalidUtf8AndEmptyFileFailWithFileOpenError) {
    // The byte FF occurs in no valid UTF-8 text.
    EXPECT_EQ(ldftest::thrownCode([] { tokens("ok \xFF"); }), kelvornErrFileOpen);
    // The file itself is plain ASCII here; the escape produces a lone byte E4, so the failure
    // comes from the decoded text.
    EXPECT_EQ(ldftest::thrownCode([] { tokens("\\0xE4"); }), kelvornErrFileOpen);
    EXPECT_EQ(ldftest::thrownCode([] { tokens(""); }), kelvornErrFileOpen);
    // A missing file already fails in the constructor, before a token is asked for.
    EXPECT_EQ(ldftest::thrownCode([] { ToFileParser missing("/nonexistent/file.ldf"); }), kelvornErrFileOpen);
}

TEST(TokenizerPosition, RestoredPositionReadsTheSameTokensAgain) {
    keltest::TempDir dir;
    const std::string path = dir.file("t.ldf");
    keltest::writeFile(path, "a b;\nc");
    ToFileParser parser(path.c_str());
    parser.SetDelimiters(";");
    ASSERT_TRUE(parser.NextToken());
    ASSERT_TRUE(parser.NextToken());  // "b", ";" now pending
    kelvornldf::ToFileParserPosition saved;
    // The saved state has to include the pending delimiter, not just the place in the file, or the
    // ";" would be lost after the restore.
    parser.SavePosition(saved);
    ASSERT_TRUE(parser.NextToken());
    ASSERT_TRUE(parser.NextToken());
    EXPECT_EQ(parser.Token().text, "c");
    parser.RestorePosition(saved);
    ASSERT_TRUE(parser.NextToken());
    EXPECT_EQ(parser.Token().text, ";");
    ASSERT_TRUE(parser.NextToken());
    EXPECT_EQ(parser.Token().text, "c");
    // The line break is read twice, once before and once after the restore. Row 2 shows that the
    // row was put back to 1 as well; otherwise it would now be 3.
    EXPECT_EQ(parser.Token().row, 2u);
    EXPECT_FALSE(parser.NextToken());
}

}  // namespace
