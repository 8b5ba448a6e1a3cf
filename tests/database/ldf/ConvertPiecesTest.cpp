// Pieces of the LDF conversion and writer: protected identifiers, unique
// names, cluster names, signed encodings, raw maxima, version texts.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "database/ldf/LdfConvertContext.h"
#include "database/ldf/writer/LdfWriter.h"
#include "support/TestSupport.h"

namespace {

using namespace kelvornldf;

// Checks the small helpers of the LDF conversion and writer one by one, mostly against fixed
// values at the edges of their ranges. Protected identifiers are compared with a separate
// calculation in Python, so that a mistake in the C++ rule is not repeated in the expected values.
// The name tests share a fixture that owns a model with its string pool and a conversion context;
// their calls depend on order, since each name handed out affects the next.
TEST(LdfProtectedId, MatchesTheParityRuleComputedIndependently) {
    // The LIN parity rule in Python: P0 = id0^id1^id2^id4, P1 = !(id1^id3^id4^id5).
    int status = 0;
    const std::string out = keltest::runCommand(
        "/usr/bin/python3 -c 'b=lambda v,i:(v>>i)&1\n"
        "print(\" \".join(str(v|(b(v,0)^b(v,1)^b(v,2)^b(v,4))<<6|(1-(b(v,1)^b(v,3)^b(v,4)^b(v,5)))<<7) "
        "for v in range(64)))'",
        &status);
    ASSERT_EQ(status, 0);
    std::istringstream in(out);
    for (unsigned id = 0; id < 64; ++id) {
        unsigned expected = 0;
        ASSERT_TRUE(in >> expected);
        EXPECT_EQ(LinProtectedId(id), expected) << id;
        EXPECT_EQ(LinProtectedId(id + 64), expected) << "only the low six bits count";
    }
    EXPECT_EQ(LinProtectedId(0x10), 0x50);
    EXPECT_EQ(LinProtectedId(0x3D), 0x7D);
    EXPECT_EQ(LinProtectedId(0), 0x80);
}

class LdfUniqueNames : public ::testing::Test {
protected:
    LdfUniqueNames() { model.stringPool = std::make_unique<ToStringPool>(65536); }
    // Declared before ctx, which is built from it, so it is constructed first and destroyed last.
    ToLinDB model;
    ToConvertContext ctx{model, nullptr, nullptr, ToParseResult()};
};

// The first request gets the bare name, a clash adds the suffix, and a further clash adds a
// number. F_pdu0 uses up 0 for "_pdu", so the next clash there is G_pdu1.
TEST_F(LdfUniqueNames, SuffixThenOneCounterPerSuffix) {
    EXPECT_STREQ(ctx.MakeUniqueName("F", "_frm"), "F");
    EXPECT_STREQ(ctx.MakeUniqueName("F", "_pdu"), "F_pdu");
    EXPECT_STREQ(ctx.MakeUniqueName("F", "_pdu"), "F_pdu0");
    EXPECT_STREQ(ctx.MakeUniqueName("G", "_frm"), "G");
    EXPECT_STREQ(ctx.MakeUniqueName("G", "_pdu"), "G_pdu");
    EXPECT_STREQ(ctx.MakeUniqueName("G", "_pdu"), "G_pdu1");  // the counter is shared by all PDUs
    EXPECT_STREQ(ctx.MakeUniqueName("F", "_ecu"), "F_ecu");
    EXPECT_STREQ(ctx.MakeUniqueName("F", "_st"), "F_st");
    // Case matters.
    EXPECT_STREQ(ctx.MakeUniqueName("f", "_frm"), "f");
    EXPECT_EQ(ctx.Result().Code(), 0);
}

// The limit is 128 characters with everything included: 125 + 3 for "_st", then 124 + 3 + 1 once a
// digit follows.
TEST_F(LdfUniqueNames, LongNamesAreCutToFitWithTheirSuffix) {
    const std::string name(200, 'n');
    EXPECT_EQ(std::string(ctx.MakeUniqueName(name.c_str(), "_frm")), name.substr(0, 128));
    EXPECT_EQ(std::string(ctx.MakeUniqueName(name.c_str(), "_st")), name.substr(0, 125) + "_st");
    EXPECT_EQ(std::string(ctx.MakeUniqueName(name.c_str(), "_st")), name.substr(0, 124) + "_st0");
}

// A leading digit is replaced, not prefixed, so "1st" becomes "_st". The limit here is 127
// characters, one less than for unique names.
TEST(LdfClusterName, ChannelNamesBecomeIdentifiers) {
    EXPECT_EQ(NormalizeClusterName("1st-LIN"), "_st_LIN");
    EXPECT_EQ(NormalizeClusterName(""), "Cluster");
    EXPECT_EQ(NormalizeClusterName(nullptr), "Cluster");
    EXPECT_EQ(NormalizeClusterName("Body LIN.2"), "Body_LIN_2");
    EXPECT_EQ(NormalizeClusterName(std::string(200, 'c').c_str()), std::string(127, 'c'));
}

ToSETPhysicalRange range(std::uint64_t lo, std::uint64_t hi, double scale, double offset, const char* unit = "") {
    ToSETPhysicalRange r;
    r.minValue = lo;
    r.maxValue = hi;
    r.scale = scale;
    r.offset = offset;
    r.text = unit;
    return r;
}

// The upper half must continue the lower one as negative numbers: same scale and unit, and an
// offset lower by scale * 2^width. In the swapped case that is -10 - 0.5 * 4096 = -2058 for 12
// bits. The halves may come in either order, and the result keeps the offset of the half starting
// at 0.
TEST(LdfSignedRanges, TwoHalvesOfOneTwosComplementValue) {
    ToConvertEncoding e;
    ASSERT_TRUE(MatchSignedRanges(range(0, 127, 1, 0), range(128, 255, 1, -256), e));
    EXPECT_EQ(e.signedWidth, 8u);
    EXPECT_DOUBLE_EQ(e.minimum, -128);
    EXPECT_DOUBLE_EQ(e.maximum, 127);
    ToConvertEncoding swapped;
    ASSERT_TRUE(MatchSignedRanges(range(2048, 4095, 0.5, -2058), range(0, 2047, 0.5, -10), swapped));
    EXPECT_EQ(swapped.signedWidth, 12u);
    EXPECT_DOUBLE_EQ(swapped.offset, -10);
    EXPECT_DOUBLE_EQ(swapped.minimum, -10 - 0.5 * 2048);

    ToConvertEncoding two;
    EXPECT_TRUE(MatchSignedRanges(range(0, 1, 1, 0), range(2, 3, 1, -4), two));
    EXPECT_EQ(two.signedWidth, 2u);

    // One object serves all the refusals, so the final check shows that none of them left a width
    // behind.
    ToConvertEncoding none;
    EXPECT_FALSE(MatchSignedRanges(range(0, 127, 1, 0), range(128, 255, 1, -255), none));       // offset
    EXPECT_FALSE(MatchSignedRanges(range(0, 127, 1, 0), range(128, 255, 2, -256), none));       // scale
    EXPECT_FALSE(MatchSignedRanges(range(0, 127, 1, 0, "V"), range(128, 255, 1, -256), none));  // unit
    EXPECT_FALSE(MatchSignedRanges(range(0, 127, 1, 0), range(128, 254, 1, -256), none));       // not 2^c - 1
    EXPECT_FALSE(MatchSignedRanges(range(1, 127, 1, 0), range(128, 255, 1, -256), none));       // no 0 half
    EXPECT_FALSE(MatchSignedRanges(range(0, 0, 1, 0), range(1, 1, 1, -2), none));               // one bit
    EXPECT_FALSE(MatchSignedRanges(range(0, 0x7FFFFFFF, 1, 0), range(0x80000000, 0xFFFFFFFF, 1, -4294967296.0),
                                   none));  // 32 bits: past the widths recognised
    EXPECT_FALSE(MatchSignedRanges(range(0, 127, 1, 0), range(0, UINT64_MAX, 1, 0), none));
    EXPECT_EQ(none.signedWidth, 0u);
}

// Shifting a 64-bit value by 64 or more is undefined in C++, so those widths need a result of
// their own.
TEST(LdfRawMaximum, SaturatesFromSixtyFourBits) {
    EXPECT_EQ(maxRawValue(0), 0u);
    EXPECT_EQ(maxRawValue(8), 255u);
    EXPECT_EQ(maxRawValue(31), 2147483647u);
    EXPECT_EQ(maxRawValue(32), 4294967295u);
    EXPECT_EQ(maxRawValue(63), (std::uint64_t{1} << 63) - 1);
    EXPECT_EQ(maxRawValue(64), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(maxRawValue(1000), std::numeric_limits<std::uint64_t>::max());
}

// Unlisted versions such as 2.5 and 3.0 get the code of 1.2, and the J2602 text that of 2.0.
TEST(LdfProtocolVersion, CodesOfTheConnector) {
    const struct {
        const char* text;
        std::uint32_t code;
    } cases[] = {{"1.3", 3}, {"1.2", 2}, {"2.0", 4}, {"2.1", 5}, {"2.2", 6}, {"2.5", 2}, {"3.0", 2}, {"J2602_1_1.0", 4}};
    for (const auto& c : cases) {
        ToLinProtocolVersion version;
        version.text = c.text;
        EXPECT_EQ(LinProtocolVersionCode(version), c.code) << c.text;
    }
}

// These codes are a different set from the connector's: 2.2 is 6 there but falls under 4 here, the
// code for anything not recognised. The parts are read as numbers, so "02.1" equals "2.1", while
// trailing text or a missing minor part is refused.
TEST(LdfWriterVersion, LanguageCodesOfVersionTexts) {
    EXPECT_EQ(parseLdfVersion("1.2"), 0u);
    EXPECT_EQ(parseLdfVersion("1.3"), 1u);
    EXPECT_EQ(parseLdfVersion("2.0"), 2u);
    EXPECT_EQ(parseLdfVersion("2.1"), 3u);
    for (const char* other : {"2.2", "2.1x", "2", "", "x.y", "02.1"})
        EXPECT_EQ(parseLdfVersion(other), other == std::string("02.1") ? 3u : 4u) << other;
    EXPECT_EQ(parseLdfVersion(nullptr), 4u);
}

}  // namespace
