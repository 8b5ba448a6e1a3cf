/*
 * Checks how kelsdbg builds its output, from the bounded copy and the padded field up to whole
 * prefixed lines. The buffer helpers are called directly on local memory, while the printing
 * functions are observed through the write hook. Limits are tested on both sides: a space counts
 * the terminator, fields keep their end when text is too long, and one write holds at most 511
 * characters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ipstack/tcpip/kelsdbg/kelsdbg.h"
#include "tests/ipstack/tcpip/CapturedOutput.h"

// This program stands for the TCP/IP library in line prefixes.
extern "C" const char kelsdbg_componentName[] = "kelvrntcpip";

namespace {

TEST(KelsdbgPrintf, WritesOneTextCutAt511Characters) {
    CapturedOutput output;
    kelsdbg_printf("%s-%d", "abc", 42);
    const std::string longText(600, 'z');
    kelsdbg_printf("%s", longText.c_str());
    ASSERT_EQ(output.writes().size(), 2u);
    EXPECT_EQ(output.writes()[0], "abc-42");
    EXPECT_EQ(output.writes()[1], std::string(511, 'z'));
}

TEST(KelsdbgPutField, AlignsCutsAndFills) {
    struct Case {
        const char* text;
        size_t width;
        char fill;
        size_t space;
        const char* expected;
    };
    const Case cases[] = {
        {"kel", 10, ' ', 512, "       kel"},
        {"abcdefghijklmno", 10, ' ', 512, "fghijklmno"},  // a long name keeps its end
        {"whole text", 0, ' ', 512, "whole text"},
        {"7", 4, '0', 512, "0007"},
        {"", 4, '0', 512, "0000"},
        {"kel", 10, ' ', 5, "    "},  // the space ends inside the fill
        {"abc", 5, '-', 5, "--ab"},   // ... or inside the text
        {"abcdef", 0, ' ', 1, ""},
    };
    for (const Case& c : cases) {
        char buffer[600];
        // Filling with 'x' makes a missing terminator show up in the comparison.
        std::memset(buffer, 'x', sizeof buffer);
        // For "abc" with width 5, fill '-' and space 5, the full field "--abc" would need six
        // bytes with its terminator, so "--ab" is left. The returned pointer stands on the
        // terminator, ready for the next field.
        char* end = kelsdbg_PutField(buffer, c.space, c.text, c.width, c.fill);
        EXPECT_STREQ(buffer, c.expected) << c.text << " width " << c.width << " space " << c.space;
        EXPECT_EQ(end, buffer + std::strlen(c.expected));
    }
}

TEST(KelsdbgCopyText, StopsAtTheSpaceWithATerminator) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // Of the 4 bytes one goes to the terminator, so three characters fit and the result points
    // just behind them.
    EXPECT_EQ(kelsdbg_CopyText(buffer, "abcdefghij", 4), buffer + 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(kelsdbg_CopyText(buffer, "ab", 8), buffer + 2);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(kelsdbg_CopyText(buffer, "ab", 0), buffer);  // no space: nothing written
    EXPECT_STREQ(buffer, "ab");
}

// "[" + component (10) + "|" + file (32) + "|" + line (4) + "] "
std::string Prefix(const std::string& fileField, const std::string& lineField) {
    // The component name has 11 characters and the field 10, so its first letter is cut off.
    return "[elvrntcpip|" + fileField + "|" + lineField + "] ";
}

TEST(KelsdbgVarLine, PrefixesComponentFileAndLine) {
    struct Case {
        const char* file;
        int32_t line;
        std::string fileField;
        const char* lineField;
    };
    const std::string path20 = "src/stack/ncdev_x.c";  // 19 characters
    const std::string longPath = "/home/build/fusion/kit/source/stack/ncdev.c";
    const Case cases[] = {
        {"twenty_characters.cc", 7, std::string(12, ' ') + "twenty_characters.cc", "0007"},
        {longPath.c_str(), 443, longPath.substr(longPath.size() - 32), "0443"},
        {path20.c_str(), 0, std::string(13, ' ') + path20, "0000"},
        {"f.c", 123456, std::string(29, ' ') + "f.c", "3456"},
    };
    for (const Case& c : cases) {
        CapturedOutput output;
        const kelsdbg_VarLine line{c.file, c.line, "\n"};
        line.printf("value %d", 5);
        ASSERT_EQ(output.writes().size(), 1u);  // one line, one write
        EXPECT_EQ(output.writes()[0], Prefix(c.fileField, c.lineField) + "value 5\n") << c.file;
    }
}

TEST(KelsdbgVarLine, SuffixSurvivesAnOverlongLine) {
    CapturedOutput output;
    const std::string longText(700, 'm');
    const kelsdbg_VarLine line{"a.c", 1, "\n"};
    line.printf("%s", longText.c_str());
    const std::string written = output.writes().at(0);
    // The suffix has its place kept: the text is cut so that the line feed is still character 511,
    // the last one.
    ASSERT_EQ(written.size(), 511u);
    EXPECT_EQ(written[510], '\n');
    EXPECT_EQ(written[509], 'm');

    // This empties the lines shared with `output`, which is why the first result was copied to
    // `written` beforehand.
    CapturedOutput noSuffix;
    const kelsdbg_VarLine plain{"a.c", 1, ""};
    plain.printf("%s", longText.c_str());
    EXPECT_EQ(noSuffix.writes().at(0).size(), 511u);
    EXPECT_EQ(noSuffix.writes().at(0).back(), 'm');
}

}  // namespace
