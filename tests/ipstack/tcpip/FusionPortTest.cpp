/*
 * Checks the port layer's diagnostic print, random numbers and growing netstat text. The print
 * tests run their calls in threads of their own, because whether a line is still open is
 * remembered per thread, and compare the captured text with a prefix built here. That prefix holds
 * the process id, so it is computed at run time.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "ipstack/tcpip/port/FusionPort.h"
#include "tests/ipstack/tcpip/CapturedOutput.h"

namespace {

std::string DiagnosticPrefix(int line) {
    char lineField[8];
    std::snprintf(lineField, sizeof lineField, "%04d", line);
    // The file field is 32 wide: 27 spaces and the 5 characters of "kit.c".
    return "[elvrntcpip|" + std::string(27, ' ') + "kit.c|" + lineField + "] [" + std::to_string(::getpid()) +
           "] ";
}

TEST(FusionDiagnosticPrint, OnePrefixPerOutputLine) {
    CapturedOutput output;
    // A fresh thread has no open line, so the first print is sure to begin with a prefix.
    std::thread([] {
        FusionDiagnosticPrint("kit.c", 10, "partial %d, ", 1);
        FusionDiagnosticPrint("kit.c", 11, "rest\n");
        FusionDiagnosticPrint("kit.c", 12, "next\n");
        const std::string emptyFormat;
        FusionDiagnosticPrint("kit.c", 13, emptyFormat.c_str());  // an empty format ends no line
        FusionDiagnosticPrint("kit.c", 14, "%s", "ends with a line feed only in its argument\n");
        FusionDiagnosticPrint("kit.c", 15, "no prefix before this\n");  // the format decides, not the text
    }).join();
    EXPECT_EQ(output.text(), DiagnosticPrefix(10) + "partial 1, rest\n" + DiagnosticPrefix(12) + "next\n" +
                                 DiagnosticPrefix(13) +
                                 "ends with a line feed only in its argument\nno prefix before this\n");
}

TEST(FusionDiagnosticPrint, ANewThreadStartsWithAPrefix) {
    CapturedOutput output;
    std::thread([] { FusionDiagnosticPrint("kit.c", 20, "open line "); }).join();
    // The first thread left its line open, yet this one prints a prefix, since it does not inherit
    // that state.
    std::thread([] { FusionDiagnosticPrint("kit.c", 21, "fresh\n"); }).join();
    EXPECT_EQ(output.text(), DiagnosticPrefix(20) + "open line " + DiagnosticPrefix(21) + "fresh\n");
}

TEST(FusionRandom, StaysInRangeAndVaries) {
    std::set<int32_t> seen;
    for (int i = 0; i < 10000; ++i) {
        const int32_t value = FusionRandom();
        ASSERT_GE(value, 0);
        seen.insert(value);
    }
    EXPECT_GT(seen.size(), 9900u);  // 31-bit draws hardly repeat
}

TEST(FusionNetstatAppend, GrowsATerminatedTextPieceByPiece) {
    char* text = nullptr;
    ASSERT_TRUE(FusionNetstatAppend(&text, "Dump of socket table:\n"));
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(FusionNetstatAppend(&text, "\tInfo for socket descriptor %d:\n", 3));
    EXPECT_STREQ(text, "Dump of socket table:\n\tInfo for socket descriptor 3:\n");
    const std::string longPiece(300, 'p');
    ASSERT_TRUE(FusionNetstatAppend(&text, "%s", longPiece.c_str()));
    // One piece is cut at 254 characters, so 46 of the 300 are lost although the call reports
    // success.
    EXPECT_EQ(std::string(text), "Dump of socket table:\n\tInfo for socket descriptor 3:\n" + std::string(254, 'p'));
    // The text belongs to the caller and is released with free.
    std::free(text);
}

}  // namespace
