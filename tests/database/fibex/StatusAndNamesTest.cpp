// The small pieces of the FIBEX reader: status precedence and mapping,
// report buffers, version texts, unique names, element maps, name tables.
#include <gtest/gtest.h>

#include <climits>

#include "database/fibex/FibexImportNames.h"
#include "database/fibex/FibexVersion.h"
#include "database/fibex/NameRegistry.h"
#include "database/fibex/ToEnum.h"
#include "database/fibex/ToReportX12.h"
#include "database/fibex/ToStatusX12.h"
#include "database/xmldom/ToStringPoolSTL.h"
#include "kelvornStatus.h"

namespace {

using namespace kelvornfx;

// A code replaces the current one only if its rank is higher. X12WMissingValue ranks below
// X12WSemantic and X12Wdba, which are equal, and the errors rank above all three. In the fourth
// case X12ESemantic therefore survives both a later error and a later warning.
TEST(FibexStatus, RanksDecideWhichCodeStays) {
    struct Case {
        std::vector<int32_t> sets;
        int32_t expected;
    } cases[] = {
        {{X12WMissingValue, X12WSemantic}, X12WSemantic},
        {{X12WSemantic, X12Wdba}, X12WSemantic},  // same rank: the first stays
        {{X12WSemantic, X12WMissingValue}, X12WSemantic},
        {{X12ESemantic, X12EParser, X12WSemantic}, X12ESemantic},
        {{X12WMissingValue, X12EInternal}, X12EInternal},
        {{X12Ok}, X12Ok},
    };
    for (const Case& c : cases) {
        // A new object for each case, because Set never lowers a code and an earlier case would
        // show through.
        ToStatusX12 status;
        for (int32_t code : c.sets) status.Set(code);
        EXPECT_EQ(status.GetCode(), c.expected) << ToStatusX12::StatusName(c.expected);
    }
    EXPECT_STREQ(ToStatusX12::StatusName(X12EUnsupportedVersion), "X12EUnsupportedVersion");
    EXPECT_STREQ(ToStatusX12::StatusName(9), "unknown");
}

// The flag passed to ToLibraryStatus says whether the file is the product's own. It changes the
// result for X12Ok and the warnings only; an error gives the same status either way.
TEST(FibexStatus, LibraryStatusOfEachCode) {
    struct Case {
        int32_t code;
        int32_t product;
        int32_t other;
    } cases[] = {
        {X12Ok, 0, kelvornWarnDbImportReported},
        {X12WMissingValue, 0, kelvornWarnDbImportReported},
        {X12Wdba, kelvornWarnDbImportProductFile, kelvornWarnDbImport},
        {X12WSemantic, kelvornWarnDbImportProductFile, kelvornWarnDbImport},
        {X12EUnsupportedVersion, kelvornErrUnsupportedVersion, kelvornErrUnsupportedVersion},
        {X12EMemory, kelvornErrOutOfMemory, kelvornErrOutOfMemory},
        {X12ESemantic, kelvornErrFileOpen, kelvornErrFileOpen},
        {X12EParser, kelvornErrFileOpen, kelvornErrFileOpen},
        {X12EFileNotFound, kelvornErrFileOpen, kelvornErrFileOpen},
        {X12EInternal, kelvornErrFileOpen, kelvornErrFileOpen},
    };
    for (const Case& c : cases) {
        ToStatusX12 status;
        status.Set(c.code);
        EXPECT_EQ(status.ToLibraryStatus(true), c.product) << c.code;
        EXPECT_EQ(status.ToLibraryStatus(false), c.other) << c.code;
    }
}

TEST(FibexStatus, ImportCallStatusesFoldIn) {
    ToStatusX12 warned;
    // A positive status counts as a warning and is kept as X12Wdba. What comes back is then chosen
    // by the product flag, so the number passed in is not simply returned.
    warned.SetFromLibraryStatus(0x3FF63099);
    EXPECT_EQ(warned.GetCode(), X12Wdba);
    EXPECT_EQ(warned.ToLibraryStatus(true), kelvornWarnDbImportProductFile);
    EXPECT_EQ(warned.ToLibraryStatus(false), kelvornWarnDbImport);

    ToStatusX12 failed;
    failed.Set(X12WMissingValue);
    // This differs from Set, where X12WSemantic does replace X12WMissingValue: a warning folded in
    // from an import call takes effect only if no warning is there yet.
    failed.SetFromLibraryStatus(0x3FF63099);  // a warning does not replace a warning
    EXPECT_EQ(failed.GetCode(), X12WMissingValue);
    failed.SetFromLibraryStatus(kelvornErrInternal);
    failed.SetFromLibraryStatus(kelvornErrOutOfMemory);  // the first error stays
    EXPECT_EQ(failed.GetCode(), X12Edba);
    // For X12Edba the status of the failed call itself is returned, here the first one, instead of
    // a fixed translation of the code.
    EXPECT_EQ(failed.ToLibraryStatus(false), kelvornErrInternal);
}

TEST(FibexReport, ScratchBuffersAndLongMessages) {
    ToReportX12 report;
    // Index 16 lies outside the buffers: reading gives null and size 0, and reserving fails
    // without harm to the others.
    EXPECT_EQ(report.GetScratchBuffer(16), nullptr);
    EXPECT_EQ(report.GetScratchBufferSize(16), 0u);
    EXPECT_FALSE(report.ReserveScratchBuffer(16, 10));
    EXPECT_TRUE(report.ReserveScratchBuffer(3, 100));
    // A small request is rounded up to 256, while 1000 is taken as asked.
    EXPECT_EQ(report.GetScratchBufferSize(3), 256u);
    EXPECT_TRUE(report.ReserveScratchBuffer(3, 1000));
    EXPECT_EQ(report.GetScratchBufferSize(3), 1000u);
    const std::string longText(700, 'x');
    // The result has 702 characters, well over the 256 of a small buffer, and must come back
    // uncut.
    EXPECT_EQ(std::string(report.Format("<%s>", longText.c_str())), "<" + longText + ">");
    // Default switches: info 0, warning 0 and error 0.
    EXPECT_TRUE(report.IsEnabled(kCatInfo, 0));
    EXPECT_FALSE(report.IsEnabled(kCatInfo, 1));
    EXPECT_TRUE(report.IsEnabled(kCatErr, 0));
    EXPECT_FALSE(report.IsEnabled(kCatErr, 1));
    EXPECT_FALSE(report.IsEnabled(kCatDebug, 0));
    EXPECT_FALSE(report.IsEnabled(4, 0));
}

TEST(FibexVersionText, VersionAttributeAndOtherVersionTexts) {
    struct Case {
        const char* text;
        bool parses;
        FibexVersion expected;
    } cases[] = {
        {"3.1", true, {3, 1, 0, 0}},
        {"3.1.0", true, {3, 1, 0, 0}},
        {"1.2.3.4.5", true, {1, 2, 3, 4}},
        {"", true, {0, 0, 0, 0}},
        {"2..1", true, {2, 0, 1, 0}},
        {"3.x", false, {}},
        {"-1", false, {}},
        {"4294967295.1", true, {4294967295u, 1, 0, 0}},
        {"4294967296", false, {}},
    };
    for (const Case& c : cases) {
        // Starts with nines so that a part the text does not mention must really be written: "3.1"
        // has to set revision and fourth to 0. After a failed parse the contents are not checked,
        // so callers should not rely on them.
        FibexVersion v{9, 9, 9, 9};
        EXPECT_EQ(ParseFibexVersion(c.text, v), c.parses) << c.text;
        if (c.parses) {
            EXPECT_EQ(v.major, c.expected.major) << c.text;
            EXPECT_EQ(v.minor, c.expected.minor) << c.text;
            EXPECT_EQ(v.revision, c.expected.revision) << c.text;
            EXPECT_EQ(v.fourth, c.expected.fourth) << c.text;
        }
    }
    // ParseVersionText accepts what the strict parser refuses. A part counts up to its first
    // character that is not a digit, so "2.1-beta" gives 2.1 and "v2.1" gives 0 for its first
    // part.
    struct Lenient {
        const char* text;
        FibexVersion expected;
    } lenient[] = {{"2.1", {2, 1, 0, 0}}, {"1..3", {1, 0, 3, 0}}, {"v2.1", {0, 0, 0, 0}}, {"2.1-beta", {2, 1, 0, 0}}};
    for (const Lenient& c : lenient) {
        FibexVersion v;
        EXPECT_TRUE(ParseVersionText(c.text, v));
        EXPECT_EQ(v.major, c.expected.major) << c.text;
        EXPECT_EQ(v.minor, c.expected.minor) << c.text;
        EXPECT_EQ(v.revision, c.expected.revision) << c.text;
    }
    // The first differing part decides, starting with major: 2.9 is lower than 3.0 despite its
    // larger minor. The extra parentheses keep the preprocessor from splitting the macro argument
    // at the commas inside the braces.
    EXPECT_TRUE((FibexVersion{0, 9, 1, 0}.IsLower({1, 0, 0, 0})));
    EXPECT_FALSE((FibexVersion{3, 1, 0, 0}.IsLower({1, 0, 0, 0})));
    EXPECT_TRUE((FibexVersion{2, 9, 0, 0}.IsLower({3, 0, 0, 0})));
}

TEST(FibexNames, MakeUniqueAddsSuffixAndCounter) {
    ToStringPoolSTL pool;
    NameRegistry registry;
    // MakeUnique replaces the pointer when it has to change the name, with the new text kept in
    // the pool. True means that a name was found, not that it stayed the same. All calls share one
    // registry, so the order of the expectations below matters.
    auto unique = [&](const std::string& name, const char* suffix) {
        const char* text = pool.Intern(name.c_str());
        EXPECT_TRUE(registry.MakeUnique(text, suffix, pool));
        return std::string(text);
    };
    EXPECT_EQ(unique("Speed", ""), "Speed");
    EXPECT_EQ(unique("Speed", "_frm"), "Speed_frm");
    // The plain name is tried first, then the name with its suffix, then a counter from 0 behind
    // that. Without a suffix the counter follows the name directly, which is why Speed0 is still
    // free on the next line.
    EXPECT_EQ(unique("Speed", "_frm"), "Speed_frm0");
    EXPECT_EQ(unique("Speed", ""), "Speed0");
    EXPECT_EQ(unique("Speed", ""), "Speed1");
    EXPECT_EQ(unique("Speed", "_frm"), "Speed_frm1");
    EXPECT_EQ(unique("speed", ""), "speed");  // names compare case-sensitively

    const std::string name126(126, 'n');
    EXPECT_EQ(unique(name126, "_frm"), name126);
    // Names end at 128 characters, and the base gives way, not the suffix: 124 + 4 here, 123 + 5
    // once a digit is added. In these shortened names the first counter is 2, not 0.
    EXPECT_EQ(unique(name126, "_frm"), name126.substr(0, 124) + "_frm");
    EXPECT_EQ(unique(name126, "_frm"), name126.substr(0, 123) + "_frm2");
    const std::string name200(200, 'm');
    EXPECT_EQ(unique(name200, ""), name200.substr(0, 128));
    EXPECT_EQ(unique(name200, ""), name200.substr(0, 127) + "2");
}

TEST(FibexNames, EnumTableAndNameTables) {
    const ToEnum::Entry table[] = {{"A_INT8", 0}, {"ALIAS", 0}, {"", 0}};
    ToEnum e(table);
    // Two entries share the value 0: the first one supplies the name, yet both can be looked up by
    // theirs.
    EXPECT_STREQ(e.NameOf(0), "A_INT8");
    EXPECT_EQ(e.FindValue("ALIAS"), 0);
    EXPECT_EQ(e.FindValue("A_UINT64"), ToEnum::kNotFound);
    // Add refuses negative values, and also a name that is already present, even with a new value.
    EXPECT_FALSE(e.Add("MINUS", -1));
    EXPECT_FALSE(e.Add("A_INT8", 5));
    EXPECT_TRUE(e.AddNext("THIRD"));
    // The next value is 2 although the highest so far is 0, so AddNext does not simply add one to
    // the highest value.
    EXPECT_EQ(e.FindValue("THIRD"), 2);
    EXPECT_STREQ(e.NameOf(7), "novalue");

    EXPECT_EQ(ImportObjectTypeName(21), "IMP_OBJ_CONF_TRIG");
    // An unknown number is shown as eight hexadecimal digits, 22 being 0x16, so a report line can
    // still be traced to it.
    EXPECT_EQ(ImportObjectTypeName(22), "[unknown: 0x00000016]");
    EXPECT_EQ(ImportPropertyName(0x2002E), "IDIP_CLUSTER_CAN_FD_SPEED_U64");
    EXPECT_EQ(ImportPropertyName(0xF0003), "IDIP_CON_CLUST_DRIFT_DAMP_U32");
    EXPECT_EQ(ImportPropertyName(0x130004), "[unknown: 0x00130004]");
    EXPECT_TRUE(MayBeNameless(14));   // CODING
    EXPECT_FALSE(MayBeNameless(13));  // SIGNAL
}

}  // namespace
