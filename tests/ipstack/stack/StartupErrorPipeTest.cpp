// The line a stack process printed before it served, as it goes into a
// status detail: the last one, valid UTF-8, no control characters. The
// pipe stays clear of 0 and 1 of a host that closed them (but not 2).
#include <gtest/gtest.h>

#include <string>

#include "ipstack/stack/StartupErrorPipe.h"
#include "support/ClosedStandardDescriptors.h"

namespace {

using nKELVRNIPSTACK_LIB_23_8::LastPrintableLine;

struct tLineCase {
    const char* what;
    std::string output;
    std::string line;
};

TEST(StartupErrorPipeTest, LastPrintableLineIsTheLastNonEmptyLineMadeSafeForADetail) {
    const tLineCase cases[] = {
        {"nothing", "", ""},
        {"blank lines only", "\n \r\n\t\n", ""},
        {"one line without its end", "p: error while loading shared libraries", "p: error while loading shared libraries"},
        {"the last of several, blank lines after it", "first\nsecond\r\n\n  \n", "second"},
        {"blanks inside kept", "  a  b", "  a  b"},
        {"control characters", "a\x01" "b\x1b[0m\x7f", "a?b?[0m?"},
        {"a NUL byte", std::string("a\0b", 3), "a?b"},
        {"valid UTF-8 kept", "Bibliothek f\xc3\xbc" "r \xe3\x83\xad", "Bibliothek f\xc3\xbc" "r \xe3\x83\xad"},
        {"a character cut at the front", "\xbc" "r", "?r"},
        {"a character cut at the end", "f\xc3", "f?"},
        {"bytes that are no UTF-8", "a\xff\xfe" "b\xc0\xaf", "a??b??"},
    };
    for (const tLineCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LastPrintableLine(c.output), c.line);
    }
}

TEST(StartupErrorPipeTest, ThePipeStaysClearOfClosedStandardInputAndOutput) {
    const std::string found = keltest::RunWithClosedStandardDescriptors([]() -> std::string {
        nKELVRNIPSTACK_LIB_23_8::tStartupErrorPipe pipe = nKELVRNIPSTACK_LIB_23_8::tStartupErrorPipe::Open();
        if (!pipe.Active()) return "no pipe";
        return keltest::StandardDescriptorsInUse(2);
    }, 2);
    EXPECT_EQ(found, "");
}

}  // namespace
