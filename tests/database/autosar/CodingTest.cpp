// Signal codings of both schemas: scaling from compu scales, encodings from
// base types, limits from constraints or the bit length, and units.
#include <gtest/gtest.h>

#include "ConvertTestSupport.h"
#include "database/autosar/cCoding.h"

using namespace kelvornar;
using namespace arxmltest;

namespace {

// Builds small AUTOSAR documents around one signal "S" and compares the coding computed for it
// with expected scaling, encoding, limits and unit. The string helpers produce compu scales, the
// two document builders link the signal through path references to its compu method, base type,
// unit and, for schema 3, constraint, and each test constructs a coding on the resolved "/P/S".
// Results are checked twice: in the coding's fields and in the report lines that tell which
// fallback was taken. The reference paths rely on the package being named "P".
std::string rationalScale(const std::string& numerator, const std::string& denominator) {
    std::string coefficients = tag("COMPU-NUMERATOR", numerator);
    if (!denominator.empty()) coefficients += tag("COMPU-DENOMINATOR", denominator);
    return tag("COMPU-SCALE", tag("COMPU-RATIONAL-COEFFS", coefficients));
}

// Both closed limits carry the same value, so the scale covers exactly one raw value and maps it
// to a text. It has no rational coefficients and therefore offers no factor or offset.
std::string textScale(const std::string& value, const std::string& text) {
    return tag("COMPU-SCALE", "<LOWER-LIMIT INTERVAL-TYPE=\"CLOSED\">" + value +
                                  "</LOWER-LIMIT><UPPER-LIMIT INTERVAL-TYPE=\"CLOSED\">" + value +
                                  "</UPPER-LIMIT>" + tag("COMPU-CONST", tag("VT", text)));
}

std::string v(const std::string& value) { return tag("V", value); }

// An I-SIGNAL "S" whose system signal's data type names the compu method
// (with `scales`, and a unit "km/h" unless `unit` is false), a base type
// with `encoding` (none: no base type; "-": without BASE-TYPE-ENCODING) and
// a constraint with `limits` (empty: none).
std::string ar3CodingDocument(const std::string& scales, const std::string& encoding, const std::string& limits,
                              bool unit = true) {
    // The compu method is referenced in every document, while the other two references depend on
    // the arguments. With "none" the base type reference is absent altogether; with "-" it is
    // there and resolves to an element that has no encoding. The two end differently: unsigned
    // with a report line, and signed without one.
    std::string properties = ref("COMPU-METHOD-REF", "COMPU-METHOD", "/P/CM");
    if (encoding != "none") properties += ref("BASE-TYPE-REF", "SW-BASE-TYPE", "/P/BT");
    if (!limits.empty()) properties += ref("DATA-CONSTR-REF", "DATA-CONSTR", "/P/DC");
    // The lookup path runs from S to Sys to T, whose properties lead on to CM, BT and DC. LENGTH
    // stays 8 in each document even where a row asks for 4 or 32 bits, because the coding takes
    // its bit length from the constructor argument.
    std::string elements =
        named("I-SIGNAL", "S", ref("SYSTEM-SIGNAL-REF", "SYSTEM-SIGNAL", "/P/Sys")) +
        named("SYSTEM-SIGNAL", "Sys", ref("DATA-TYPE-REF", "INTEGER-TYPE", "/P/T") + tag("LENGTH", "8")) +
        named("INTEGER-TYPE", "T", tag("SW-DATA-DEF-PROPS", properties)) +
        named("COMPU-METHOD", "CM",
              (unit ? ref("UNIT-REF", "UNIT", "/P/U") : "") +
                  tag("COMPU-INTERNAL-TO-PHYS", tag("COMPU-SCALES", scales))) +
        named("UNIT", "U", tag("DISPLAY-NAME", "km/h"));
    if (encoding != "none" && encoding != "-")
        elements += named("SW-BASE-TYPE", "BT", tag("BASE-TYPE-ENCODING", encoding));
    if (encoding == "-") elements += named("SW-BASE-TYPE", "BT");
    if (!limits.empty())
        elements += named("DATA-CONSTR", "DC", tag("DATA-CONSTR-RULES", tag("DATA-CONSTR-RULE", tag("INTERNAL-CONSTRS", limits))));
    return ar3Package(elements);
}

// One row of the schema-3 table. The four doubles are filled by position, so their order here must
// match the rows. The expected encoding is 0 for signed, 1 for unsigned and 2 for IEEE 754, and
// oneToOneLine tells whether the 1:1 fallback has to be reported.
struct CodingCase {
    const char* what;
    std::string scales;
    std::string encoding;
    std::string limits;
    uint32_t bits;
    uint16_t expectedEncoding;
    double factor, offset, minimum, maximum;
    bool oneToOneLine;
};

TEST(ArxmlCodingAr3, ScalingEncodingAndLimitsTable) {
    // The first numerator value is the offset and the second the factor, both divided by the
    // denominator: 2 / 4 = 0.5 and 0.5 / 4 = 0.125. An unsigned 8-bit signal then ends at 255 *
    // 0.125 + 0.5 = 32.375.
    const std::string linear = rationalScale(v("2") + v("0.5"), v("4"));
    // These are raw values and go through the scaling: -10 * 0.125 + 0.5 = -0.75 and 20 * 0.125 +
    // 0.5 = 3.0. Read as unsigned, -10 fails and the pair is replaced by the range of the bit
    // length, 0 to 255.
    const std::string limits = "<LOWER-LIMIT>-10</LOWER-LIMIT><UPPER-LIMIT>20</UPPER-LIMIT>";
    // Exactly one usable rational scale is needed; text tables beside it do no harm, but two
    // rational scales lead to 1:1. An empty numerator also gives factor 1 and offset 0, yet
    // without the fallback line. With factor -1 the signed raw range -128 to 127 maps to 128 and
    // -127, which are swapped to keep the minimum below the maximum. A float without a constraint
    // has no range from its bits, so both limits equal the offset. A lone lower limit of 1 is
    // dropped rather than combined with a derived upper one.
    const CodingCase cases[] = {
        {"numerator (2, 0.5) over 4", linear, "NONE", "", 8, 1, 0.125, 0.5, 0.5, 255 * 0.125 + 0.5, false},
        {"single numerator value is the offset", rationalScale(v("3"), ""), "NONE", "", 8, 1, 1, 3, 3, 258, false},
        {"no numerator values", rationalScale("", ""), "NONE", "", 8, 1, 1, 0, 0, 255, false},
        {"denominator 0 is not rational", rationalScale(v("0") + v("2"), v("0")), "NONE", "", 8, 1, 1, 0, 0, 255,
         true},
        {"three numerator values", rationalScale(v("0") + v("1") + v("2"), ""), "NONE", "", 8, 1, 1, 0, 0, 255,
         true},
        {"unreadable coefficient", rationalScale(v("x") + v("2"), ""), "NONE", "", 8, 1, 1, 0, 0, 255, true},
        {"text tables only", textScale("0", "Off") + textScale("1", "On"), "NONE", "", 8, 1, 1, 0, 0, 255, true},
        {"rational plus text tables", textScale("0", "Off") + linear + textScale("255", "Err"), "NONE", "", 8, 1,
         0.125, 0.5, 0.5, 255 * 0.125 + 0.5, false},
        {"two rational scales", linear + linear, "NONE", "", 8, 1, 1, 0, 0, 255, true},
        {"no scales", "", "NONE", "", 8, 1, 1, 0, 0, 255, true},
        {"8-bit signed", rationalScale(v("0") + v("1"), ""), "2C", "", 8, 0, 1, 0, -128, 127, false},
        {"8-bit unsigned", rationalScale(v("0") + v("1"), ""), "NONE", "", 8, 1, 1, 0, 0, 255, false},
        {"negative factor swaps the limits", rationalScale(v("0") + v("-1"), ""), "2C", "", 8, 0, -1, 0, -127, 128,
         false},
        {"IEEE 754 limits are the offset", rationalScale(v("5") + v("2"), ""), "IEEE754", "", 32, 2, 2, 5, 5, 5,
         false},
        {"base type without encoding is signed", rationalScale(v("0") + v("1"), ""), "-", "", 4, 0, 1, 0, -8, 7,
         false},
        {"unknown encoding text is unsigned", rationalScale(v("0") + v("1"), ""), "BCD", "", 4, 1, 1, 0, 0, 15,
         false},
        {"no base type stays unsigned", rationalScale(v("0") + v("1"), ""), "none", "", 4, 1, 1, 0, 0, 15, false},
        {"constraint limits are scaled", linear, "2C", limits, 8, 0, 0.125, 0.5, -0.75, 3.0, false},
        {"unsigned reading of a negative limit fails", linear, "NONE", limits, 8, 1, 0.125, 0.5, 0.5,
         255 * 0.125 + 0.5, false},
        {"decimal comma in a float limit", rationalScale(v("0") + v("1"), ""), "IEEE754",
         "<LOWER-LIMIT>-1,5</LOWER-LIMIT><UPPER-LIMIT>2.5</UPPER-LIMIT>", 32, 2, 1, 0, -1.5, 2.5, false},
        {"one limit missing falls back", rationalScale(v("0") + v("1"), ""), "2C", "<LOWER-LIMIT>1</LOWER-LIMIT>", 8,
         0, 1, 0, -128, 127, false},
    };
    for (const CodingCase& c : cases) {
        SCOPED_TRACE(c.what);
        keltest::TempDir dir;
        ConversionParts parts(dir, ar3CodingDocument(c.scales, c.encoding, c.limits));
        const cCodingAr3 coding(parts.accessor, parts.configuration, c.bits, parts.resolver, parts.parsed.report,
                                parts.find("/P/S"));
        EXPECT_EQ(coding.bitLength, c.bits);
        EXPECT_EQ(coding.encoding, c.expectedEncoding);
        EXPECT_DOUBLE_EQ(coding.factor, c.factor);
        EXPECT_DOUBLE_EQ(coding.offset, c.offset);
        EXPECT_DOUBLE_EQ(coding.minimum, c.minimum);
        EXPECT_DOUBLE_EQ(coding.maximum, c.maximum);
        // The unit holds in every row, also in those that fall back to 1:1: it hangs on the compu
        // method and does not depend on its scales being usable.
        EXPECT_EQ(coding.unit, "km/h");
        EXPECT_EQ(parts.logged("unknown declaration - attach 1:1 scaling"), c.oneToOneLine);
        // Only an absent base type reference is reported. The "-" row, whose base type merely
        // lacks an encoding, must stay silent.
        EXPECT_EQ(parts.logged("missing base type information"), c.encoding == "none");
    }
}

TEST(ArxmlCodingAr3, MissingReferencesKeepTheDefaults) {
    keltest::TempDir dir;
    // The data type names no compu method and the compu method has no unit.
    ConversionParts parts(
        dir, ar3Package(named("I-SIGNAL", "S", ref("SYSTEM-SIGNAL-REF", "SYSTEM-SIGNAL", "/P/Sys")) +
                        named("SYSTEM-SIGNAL", "Sys", ref("DATA-TYPE-REF", "INTEGER-TYPE", "/P/T")) +
                        named("INTEGER-TYPE", "T", tag("SW-DATA-DEF-PROPS", ""))));
    // Without a base type the signal is unsigned, so 12 bits give a maximum of 2^12 - 1 = 4095 at
    // factor 1.
    const cCodingAr3 coding(parts.accessor, parts.configuration, 12, parts.resolver, parts.parsed.report,
                            parts.find("/P/S"));
    EXPECT_EQ(coding.encoding, 1);
    EXPECT_EQ(coding.factor, 1.0);
    EXPECT_EQ(coding.maximum, 4095.0);
    EXPECT_EQ(coding.unit, "");
    for (const char* line : {"missing <COMPU-METHOD>", "missing <UNIT>", "missing base type information",
                             "missing <COMPU-METHOD-REF> element"})
        EXPECT_TRUE(parts.logged(line)) << line;

    // This document is written under the same file name in the same folder and replaces the first
    // one, whose checks are finished by now. Offset 1 and factor 2 show that a missing unit leaves
    // the scaling intact.
    ConversionParts noUnit(dir, ar3CodingDocument(rationalScale(v("1") + v("2"), ""), "NONE", "", false));
    const cCodingAr3 scaled(noUnit.accessor, noUnit.configuration, 8, noUnit.resolver, noUnit.parsed.report,
                            noUnit.find("/P/S"));
    EXPECT_EQ(scaled.factor, 2.0);
    EXPECT_EQ(scaled.unit, "");
    EXPECT_TRUE(noUnit.logged("missing <UNIT>"));

    // An invalid start element reads nothing and writes nothing.
    const std::size_t before = noUnit.parsed.report->lines.size();
    // The 8 bits passed here would give a maximum of 255 if limits were derived; with an invalid
    // start element the maximum stays 0.
    const cCodingAr3 none(noUnit.accessor, noUnit.configuration, 8, noUnit.resolver, noUnit.parsed.report,
                          GetNullElement());
    EXPECT_EQ(none.maximum, 0.0);
    EXPECT_EQ(noUnit.parsed.report->lines.size(), before);
}

// A schema-4 I-SIGNAL "S": its network representation names `networkCompu`
// (empty: none) and the system signal's physical properties `physicalCompu`.
std::string ar4CodingDocument(const std::string& networkCompu, const std::string& physicalCompu,
                              int networkConditionals = 1) {
    const auto conditional = [](const std::string& body) {
        return tag("SW-DATA-DEF-PROPS-VARIANTS", tag("SW-DATA-DEF-PROPS-CONDITIONAL", body));
    };
    // The base type belongs to the network side in each document, so the encoding is read as IEEE
    // 754 even in rows where no compu method is named.
    std::string network = ref("BASE-TYPE-REF", "SW-BASE-TYPE", "/P/BT");
    if (!networkCompu.empty()) network += ref("COMPU-METHOD-REF", "COMPU-METHOD", networkCompu);
    std::string variants = tag("SW-DATA-DEF-PROPS-CONDITIONAL", network);
    // The extra conditionals are identical copies. It is their number, not a difference in
    // content, that makes the network side unusable.
    for (int i = 1; i < networkConditionals; ++i) variants += tag("SW-DATA-DEF-PROPS-CONDITIONAL", network);
    const std::string physical =
        physicalCompu.empty() ? "" : tag("PHYSICAL-PROPS", conditional(ref("COMPU-METHOD-REF", "COMPU-METHOD", physicalCompu)));
    // The factor identifies the chosen method: 2 means A, 3 means B, and 1 means that neither was
    // taken. Both share the unit "V".
    const auto compu = [](const std::string& name, const std::string& factor) {
        return named("COMPU-METHOD", name,
                     ref("UNIT-REF", "UNIT", "/P/U") +
                         tag("COMPU-INTERNAL-TO-PHYS",
                             tag("COMPU-SCALES", rationalScale(v("0") + v(factor), ""))));
    };
    return document(
        "<AR-PACKAGES><AR-PACKAGE><SHORT-NAME>P</SHORT-NAME><ELEMENTS>" +
        named("I-SIGNAL", "S",
              ref("SYSTEM-SIGNAL-REF", "SYSTEM-SIGNAL", "/P/Sys") +
                  tag("NETWORK-REPRESENTATION-PROPS", tag("SW-DATA-DEF-PROPS-VARIANTS", variants))) +
        named("SYSTEM-SIGNAL", "Sys", physical) + compu("A", "2") + compu("B", "3") +
        named("UNIT", "U", tag("DISPLAY-NAME", "V")) +
        named("SW-BASE-TYPE", "BT", tag("BASE-TYPE-ENCODING", "IEEE754")) +
        "</ELEMENTS></AR-PACKAGE></AR-PACKAGES>");
}

TEST(ArxmlCodingAr4, CompuMethodChoiceBetweenPhysicalAndNetwork) {
    // With both sides naming a method, it is used only if the paths agree; with one side naming
    // it, that side decides. The last row loses the base type along with the network method, so
    // its encoding drops from 2 to the unsigned default 1.
    struct Case {
        const char* what;
        std::string network, physical;
        int conditionals;
        double factor;
        uint16_t encoding;
        bool missingCompu;
    } cases[] = {
        {"same path on both sides", "/P/A", "/P/A", 1, 2, 2, false},
        {"different paths: none", "/P/A", "/P/B", 1, 1, 2, true},
        {"physical only", "", "/P/B", 1, 3, 2, false},
        {"network only", "/P/A", "", 1, 2, 2, false},
        {"neither", "", "", 1, 1, 2, true},
        // Two conditionals: no base type, no network compu method.
        {"two network conditionals", "/P/A", "", 2, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keltest::TempDir dir;
        ConversionParts parts(dir, ar4CodingDocument(c.network, c.physical, c.conditionals));
        const cCodingAr4 coding(parts.accessor, parts.configuration, 16, parts.resolver, parts.parsed.report,
                                parts.find("/P/S"));
        EXPECT_EQ(coding.factor, c.factor);
        EXPECT_EQ(coding.encoding, c.encoding);
        EXPECT_EQ(parts.logged("missing <COMPU-METHOD>"), c.missingCompu);
        // The unit is reached through the compu method, so it is empty whenever no method was
        // chosen.
        EXPECT_EQ(coding.unit, c.missingCompu ? "" : "V");
        EXPECT_EQ(parts.logged("missing <SW-BASE-TYPE>"), c.conditionals == 2);
        // This is the wording of the accessor's line for too few elements. It must not appear in
        // any row, even where the physical side is left out and has no conditionals to find.
        EXPECT_FALSE(parts.logged("SW-DATA-DEF-PROPS-CONDITIONAL> elements"));
    }
}

}  // namespace
