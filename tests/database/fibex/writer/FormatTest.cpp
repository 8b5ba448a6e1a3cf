// Number, duration and text formats of the document, and the line writer's
// indentation.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "database/fibex/writer/FibexLineWriter.h"
#include "support/TestSupport.h"

namespace {

using kelvornfxw::escapeXmlText;
using kelvornfxw::formatDuration;
using kelvornfxw::formatNumber;

// The number of decimals follows the magnitude: 250 gets four, 1 gets six, 0.05 to 0.5 get eight,
// 0.005 gets ten, 0.00005 twelve, and both 0 and 0.0000005 fourteen. A minus sign stands before
// the P, not before the digits.
TEST(FibexFormat, Durations) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.05, "PT0.05000000S"},     {250, "PT250.0000S"},         {-0.5, "-PT0.50000000S"},
        {0.1, "PT0.10000000S"},      {0, "PT0.00000000000000S"},   {1, "PT1.000000S"},
        {0.005, "PT0.0050000000S"},  {0.00005, "PT0.000050000000S"}, {0.0000005, "PT0.00000050000000S"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDuration(c.seconds), c.text) << c.seconds;
}

TEST(FibexFormat, NumbersAreTheShortestTextThatReadsBack) {
    EXPECT_EQ(formatNumber(0.1), "0.1");
    EXPECT_EQ(formatNumber(1), "1");
    EXPECT_EQ(formatNumber(1e-07), "1e-07");
    EXPECT_EQ(formatNumber(16383.75), "16383.75");
    // "%.16g" would give 0.3.
    EXPECT_EQ(formatNumber(0.1 + 0.2), "0.30000000000000004");
    // The comparison is exact, because a rounded last digit would change the value on every save
    // and load.
    for (double v : {0.1 + 0.2, 1.0 / 3.0, -123456.789e-30, 1e300})
        EXPECT_EQ(std::stod(formatNumber(v)), v) << formatNumber(v);
}

TEST(FibexFormat, NumbersIgnoreADecimalCommaLocale) {
    // Copied into a string because the next setlocale call may overwrite the buffer the pointer
    // refers to.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale on this machine";
    // Both texts are made under the comma locale but compared only after the old one is back, so a
    // failure cannot leave it set for later tests.
    const std::string number = formatNumber(0.25);
    const std::string duration = formatDuration(0.25);
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(number, "0.25");
    EXPECT_EQ(duration, "PT0.25000000S");
}

TEST(FibexFormat, EveryMarkupCharacterIsEscaped) {
    EXPECT_EQ(escapeXmlText("a<b & c>d"), "a&lt;b &amp; c&gt;d");
    EXPECT_EQ(escapeXmlText("say \"it's\""), "say &quot;it&apos;s&quot;");
    // An XML parser turns a literal CR LF into LF, so only the CR needs a character reference to
    // survive reading.
    EXPECT_EQ(escapeXmlText("line\r\nnext\ttab"), "line&#13;\nnext\ttab");
    // XML 1.0 cannot carry other control characters.
    EXPECT_EQ(escapeXmlText(std::string("a\x01" "b\x1f" "c", 5)), "abc");
    // The literal is split because C is a hex digit and would otherwise join the \xb0 escape.
    EXPECT_EQ(escapeXmlText("Grad \xc2\xb0" "C"), "Grad \xc2\xb0" "C");
}

TEST(FibexFormat, LinesIndentTwoBlanksPerLevelUpToFifty) {
    keltest::TempDir dir;
    kelvornfxw::FibexLineWriter out;
    ASSERT_TRUE(out.open(dir.file("lines.xml")));
    out.writeLine(0, "<a>");
    out.writeLine(1, "<b%d>", 1);
    // Level 24 gives 48 blanks and level 25 gives 50; level 40 would give 80 and is held at 50.
    out.writeLine(24, "<c/>");
    out.writeLine(25, "<d/>");
    out.writeLine(40, "<e/>");
    out.writeLine(2, "%s", std::string(300, 'x').c_str());
    ASSERT_TRUE(out.commit());
    // The line feed comes before each line, so the file starts with one and does not end with one.
    EXPECT_EQ(keltest::readFile(dir.file("lines.xml")),
              "\n<a>\n  <b1>\n" + std::string(48, ' ') + "<c/>\n" + std::string(50, ' ') + "<d/>\n" +
                  std::string(50, ' ') + "<e/>\n    " + std::string(300, 'x'));
}

}  // namespace
