// Strict integer parsing.
#include <gtest/gtest.h>

#include <optional>

#include "foundation/vbx/core/vbxException.h"
#include "foundation/vbx/core/vbxIntParse.h"

using kel::vbx::NarrowString;
namespace vx = kel::vbx::exception;

namespace {
using Parser = int (*)(const NarrowString&, int);

// Runs the strict string-to-integer parsers for 32, 16 and 8 bits over two tables, one of accepted
// and one of rejected texts. A P32, P16 or P8 macro starts a row and fills its first two fields,
// and RunCases either compares the returned int or demands UnableToConvert. Neighbouring rows in
// the two tables mark the limits, such as 4294967295 accepted and 4294967296 rejected.
struct Case {
    Parser parse;
    const char* name;
    const char* text;
    int base;
    std::optional<int> expected;  // nullopt: UnableToConvert
};

void RunCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // Built outside the EXPECT_THROW below, so an exception from making the string cannot pass
        // for one from the parser.
        const NarrowString text = NarrowString::FromCString(c.text);
        if (c.expected) {
            EXPECT_EQ(c.parse(text, c.base), *c.expected) << c.name << "(\"" << c.text << "\", " << c.base << ")";
        } else {
            EXPECT_THROW(c.parse(text, c.base), vx::UnableToConvert)
                << c.name << "(\"" << c.text << "\", " << c.base << ")";
        }
    }
}

// Expands to two initializers, the function and its printable name, so five fields are filled by a
// row that shows four.
#define P32 kel::vbx::StringToInt32, "StringToInt32"
#define P16 kel::vbx::StringToInt16, "StringToInt16"
#define P8 kel::vbx::StringToInt8, "StringToInt8"
}  // namespace

// Values up to the unsigned maximum of the width are accepted: 4294967295 comes back as the int
// -1, while the 16-bit 65535 stays 65535. In base 36, "0x" is plain digits: 0 * 36 + 33 = 33.
TEST(StrictIntParse, AcceptedTexts) {
    RunCases({
        {P32, "0", 10, 0},
        {P32, "-12", 10, -12},
        {P32, "+12", 10, 12},
        {P32, "-1A", 16, 26},  // '-' ignored outside base 10
        {P32, "4294967295", 10, static_cast<int>(0xFFFFFFFFu)},
        {P32, "2147483648", 10, static_cast<int>(0x80000000u)},
        {P32, "0x1f", 16, 31},
        {P32, "0XFF", 16, 255},
        {P32, "-0x10", 16, 16},
        {P32, "ff", 16, 255},
        {P32, "zz", 36, 35 * 36 + 35},
        {P32, "101", 2, 5},
        {P32, "007", 8, 7},
        {P32, "0x", 36, 33},  // the prefix is only special in base 16
        {P16, "65535", 10, 65535},
        {P16, "ffff", 16, 0xFFFF},
        {P16, "-1", 10, -1},
        {P8, "255", 10, 255},
        {P8, "0", 10, 0},
        {P8, "-128", 10, -128},
    });
}

// Hex 100000000, 10000 and 100 are one past the 32, 16 and 8-bit maximum. Bases 0, 1 and 37 fail
// even for the digit 1, and a bare "0x" in base 16 has no digits left.
TEST(StrictIntParse, RejectedTexts) {
    RunCases({
        {P32, "4294967296", 10, std::nullopt},
        {P32, "99999999999", 10, std::nullopt},
        {P32, "100000000", 16, std::nullopt},
        {P32, " 1", 10, std::nullopt},
        {P32, "1 ", 10, std::nullopt},
        {P32, "", 10, std::nullopt},
        {P32, "-", 10, std::nullopt},
        {P32, "+", 10, std::nullopt},
        {P32, "+-1", 10, std::nullopt},
        {P32, "12a", 10, std::nullopt},
        {P32, "2", 2, std::nullopt},
        {P32, "1.5", 10, std::nullopt},
        {P32, "\xC3\xA9", 16, std::nullopt},
        {P32, "1", 1, std::nullopt},
        {P32, "1", 37, std::nullopt},
        {P32, "1", 0, std::nullopt},
        {P16, "0x", 16, std::nullopt},
        {P16, "65536", 10, std::nullopt},
        {P16, "10000", 16, std::nullopt},
        {P8, "256", 10, std::nullopt},
        {P8, "100", 16, std::nullopt},
    });
}
