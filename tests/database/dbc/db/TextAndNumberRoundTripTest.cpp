// Texts and numbers through the deliverable: units cut inside a character,
// texts the caller's encoding cannot hold, units with a line break and
// reals that must come back unchanged after a save and a second import.
#include <gtest/gtest.h>

#include <locale.h>

#include "DbcDbFixture.h"
#include "database/dbc/DbcTestSupport.h"

namespace {

using dbctest::dbc;

// The tests here import small DBC and KCD files, read properties back through dbaGetProperty, save
// the cluster as a DBC file and, in most cases, import that file again to compare. readText does
// each text read in two calls, size first and then content, and hands back both status codes so
// that conversion warnings can be checked as well as the text. DbcTextRoundTrip supplies the way
// from a database to its only cluster, first frame and signals. AsciiThreadLocale changes the
// encoding that one block of a test reads in.
struct TextRead {
    std::string text;
    uint32_t size = 0;
    int32_t sizeCode = 0;
    int32_t code = 0;
};

// The size counts the terminating zero, so "a?b" reports 4 and the text is built from size - 1
// bytes. A fatal status or a size of 0 returns early with an empty text and code still 0, so
// sizeCode has to be checked to tell that from a good read.
TextRead readText(tDbObjectRef ref, uint32_t id) {
    TextRead r;
    cEnsStatus sizeStatus;
    dbaGetPropertySize(ref, id, &r.size, &sizeStatus);
    r.sizeCode = sizeStatus.GetCode();
    if (sizeStatus.IsFatal() || r.size == 0) return r;
    // The filler is not zero, so bytes the call leaves unwritten show up in the text and fail the
    // comparison.
    std::vector<char> buffer(r.size, '\x7F');
    cEnsStatus status;
    dbaGetProperty(ref, id, r.size, buffer.data(), &status);
    r.code = status.GetCode();
    if (!status.IsFatal()) r.text.assign(buffer.data(), r.size - 1);
    return r;
}

// The calling thread's locale switched to plain ASCII while it lives.
class AsciiThreadLocale {
public:
    // own_ has to be declared before previous_: members are initialized in that order, and
    // uselocale needs the new locale. It returns the one it replaces, which the destructor puts
    // back.
    AsciiThreadLocale() : own_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))), previous_(uselocale(own_)) {}
    ~AsciiThreadLocale() {
        // The old locale goes back first, because freeing a locale the thread still uses is
        // undefined.
        uselocale(previous_);
        freelocale(own_);
    }

private:
    locale_t own_;
    locale_t previous_;
};

class DbcTextRoundTrip : public dbcdb::DbcDbTest {
protected:
    // The first frame of the only cluster and its signals.
    tDbObjectRef firstFrame(tDbObjectRef db) {
        dbcdb::Reader r;
        const auto frames = r.refs(dbcdb::onlyCluster(r, db), qvPropClst_FrmRefs);
        // A cluster without frames gives 0 instead of a reference.
        return frames.empty() ? 0 : frames.front();
    }
    std::vector<tDbObjectRef> signalsOf(tDbObjectRef db) {
        dbcdb::Reader r;
        return r.refs(firstFrame(db), qvPropFrm_SigRefs);
    }
    tDbObjectRef cluster(tDbObjectRef db) {
        dbcdb::Reader r;
        return dbcdb::onlyCluster(r, db);
    }
};

TEST_F(DbcTextRoundTrip, UnitCutInsideACharacterReadsAndSaves) {
    struct Case {
        const char* name;
        std::string unitCp1252;
        std::string expected;  // UTF-8
    };
    // The degree sign is one byte in CP1252 and two in UTF-8. After 38 letters the unit needs 38 +
    // 2 + 1 = 41 bytes and comes back as 40, without the C; after 37 it needs 40 and stays whole.
    // The literals are split before "C" because it is a hex digit and would be taken into the
    // escape.
    const Case cases[] = {
        {"38 x then degree C", std::string(38, 'x') + "\xB0" "C", std::string(38, 'x') + "\xC2\xB0"},
        {"37 y then degree C", std::string(37, 'y') + "\xB0" "C", std::string(37, 'y') + "\xC2\xB0" "C"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "unit" + std::to_string(n++);
        tDbObjectRef db = open(write(name + ".dbc", dbc("BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|255] \"" +
                                                        c.unitCp1252 + "\" A\n")));
        ASSERT_NE(db, 0u);
        const TextRead unit = readText(signalsOf(db).at(0), qvPropSig_Unit);
        // Shortening the unit is silent: neither the size call nor the read reports a warning.
        EXPECT_EQ(unit.sizeCode, 0);
        EXPECT_EQ(unit.code, 0);
        EXPECT_EQ(unit.text, c.expected);

        const std::string saved = file(name + "_saved.dbc");
        ASSERT_EQ(save(cluster(db), saved), 0);
        tDbObjectRef again = open(saved);
        ASSERT_NE(again, 0u);
        EXPECT_EQ(readText(signalsOf(again).at(0), qvPropSig_Unit).text, c.expected);
    }
}

TEST_F(DbcTextRoundTrip, TextTheCallerCannotHoldReadsWithAWarning) {
    // The KCD reader keeps bytes as they are, so this comment is not UTF-8.
    tDbObjectRef kcd = open(write("bytes.kcd", "<?xml version=\"1.0\"?>\n<kelcan_config>\n<message name=\"M\">\n"
                                               "<id>1</id>\n<bytes>8</bytes>\n<comment>a\xFF" "b</comment>\n"
                                               "</message>\n</kelcan_config>\n"));
    ASSERT_NE(kcd, 0u);
    const TextRead bytes = readText(firstFrame(kcd), qvPropFrm_Comment);
    // The size call converts too, so it gives the same warning as the read. The one bad byte
    // becomes one '?', hence 3 characters and the terminator.
    EXPECT_EQ(bytes.sizeCode, kelvornWarnDbTextNotConverted);
    EXPECT_EQ(bytes.code, kelvornWarnDbTextNotConverted);
    EXPECT_EQ(bytes.size, 4u);
    EXPECT_EQ(bytes.text, "a?b");

    // A DBC comment line with a byte that CP1252 leaves undefined.
    tDbObjectRef undefined = open(write("undefined.dbc", dbc("BO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|255] \"\" A\n\n"
                                                             "CM_ BO_ 1 \"x\x81y\";\n")));
    ASSERT_NE(undefined, 0u);
    const TextRead comment = readText(firstFrame(undefined), qvPropFrm_Comment);
    EXPECT_EQ(comment.code, kelvornWarnDbTextNotConverted);
    EXPECT_EQ(comment.text, "x?y");

    // Valid UTF-8 that an ASCII locale cannot show.
    tDbObjectRef degree = open(write("degree.dbc", dbc("BO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|255] \"\xB0" "C\" A\n")));
    ASSERT_NE(degree, 0u);
    // The reference is fetched before the locale changes, so the unit is the only thing read under
    // ASCII.
    const tDbObjectRef signal = signalsOf(degree).at(0);
    {
        AsciiThreadLocale ascii;
        const TextRead unit = readText(signal, qvPropSig_Unit);
        EXPECT_EQ(unit.code, kelvornWarnDbTextNotConverted);
        // The two UTF-8 bytes of the degree sign give a single '?', one for each character and not
        // for each byte.
        EXPECT_EQ(unit.text, "?C");
    }
    // The same signal reads correctly once the thread's locale is back: the conversion is made at
    // each read, and the stored text keeps its degree sign.
    const TextRead unit = readText(signal, qvPropSig_Unit);
    EXPECT_EQ(unit.code, 0);
    EXPECT_EQ(unit.text, "\xC2\xB0" "C");
}

TEST_F(DbcTextRoundTrip, SaveOfATextTheFileCannotHoldWarns) {
    // The writer writes CP1252: the Greek letter has no byte there.
    tDbObjectRef db = open(write("omega.kcd", "<?xml version=\"1.0\"?>\n<kelcan_config>\n<message name=\"M\">\n"
                                              "<id>1</id>\n<bytes>8</bytes>\n<comment>5 \xCE\xA9</comment>\n"
                                              "</message>\n</kelcan_config>\n"));
    ASSERT_NE(db, 0u);
    const std::string saved = file("omega_saved.dbc");
    // The result is a warning and not a failure: the file is still written, with '?' in place of
    // the letter.
    EXPECT_EQ(save(cluster(db), saved), kelvornWarnDbTextNotConverted);
    EXPECT_NE(keltest::readFile(saved).find("CM_ BO_ 1 \"5 ?\";"), std::string::npos);
}

TEST_F(DbcTextRoundTrip, UnitWithALineBreakIsSavedWithASpace) {
    tDbObjectRef db = open(write("break.dbc", dbc("BO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|1] \"km\n/h\" B\n")));
    ASSERT_NE(db, 0u);
    // The import keeps the line break; it is the writer that turns it into a space. The second
    // import therefore differs from the first, and "km /h" is the expected end state.
    ASSERT_EQ(readText(signalsOf(db).at(0), qvPropSig_Unit).text, "km\n/h");
    const std::string saved = file("break_saved.dbc");
    ASSERT_EQ(save(cluster(db), saved), 0);
    EXPECT_NE(keltest::readFile(saved).find("[0|1] \"km /h\" "), std::string::npos);
    tDbObjectRef again = open(saved);
    ASSERT_NE(again, 0u);
    EXPECT_EQ(readText(signalsOf(again).at(0), qvPropSig_Unit).text, "km /h");
}

TEST_F(DbcTextRoundTrip, RealsComeBackUnchanged) {
    struct Case {
        const char* factor;
        const char* offset;
        const char* minimum;
        const char* maximum;
        const char* startValue;  // null: no GenSigStartValue
    };
    // Each row becomes one signal of a single 8-byte message. At 5 bits each the eleven rows take
    // 55 of 64 bits; a twelfth would still fit, a thirteenth would not. The checks after the loop
    // address rows 0, 3, 9 and 10 by index, so new rows belong at the end.
    const Case cases[] = {
        {"0.0009765625", "-3.2", "-3.2", "60.7", nullptr},  // default 0 from a raw value no float holds
        {"0.0009765625", "-1000.1", "0", "1", nullptr},
        {"0.1", "-40", "-40", "6513.5", "400"},
        {"0.01", "0.3", "0", "655.35", "12345.678"},
        {"1e-05", "1234.56789", "1234.56789", "1235.2", nullptr},
        {"3.0517578125e-05", "-1", "-1", "1", "32768"},
        {"0.333333333333", "10000000000", "0", "1e+12", "7"},
        {"0.1", "0", "-3276.8", "3276.7", "0.3"},
        {"1.7", "2.9", "-1.7e+308", "1.7e+308", "-5"},
        {"0.1", "-819.200012", "0", "0", nullptr},  // no raw value gives 0 back exactly
        {"0.5", "-40", "-40", "100", "0"},          // the default is the offset
    };
    std::string body = "BU_: A\nBO_ 1 M: 8 A\n";
    std::string values;
    int n = 0;
    for (const Case& c : cases) {
        // The start bit is taken before n is incremented on the next line: row 3 becomes S3 at bit
        // 15.
        const std::string start = std::to_string(5 * n);  // 5 bits each, side by side
        const std::string name = "S" + std::to_string(n++);
        body += std::string(" SG_ ") + name + " : " + start + "|5@1+ (" + c.factor + "," + c.offset + ") [" + c.minimum + "|" +
                c.maximum + "] \"\" A\n";
        // Start values are gathered apart from the signals, so that they can follow the attribute
        // definition they depend on.
        if (c.startValue) values += "BA_ \"GenSigStartValue\" SG_ 1 " + name + " " + c.startValue + ";\n";
    }
    body += "\nBA_DEF_ SG_ \"GenSigStartValue\" FLOAT -1e+38 1e+38;\n" + values;
    tDbObjectRef db = open(write("reals.dbc", dbc(body)));
    ASSERT_NE(db, 0u);
    const std::string saved = file("reals_saved.dbc");
    ASSERT_EQ(save(cluster(db), saved), 0);
    tDbObjectRef again = open(saved);
    ASSERT_NE(again, 0u);

    // The signals by name (S0, S1, ...), in the order of the cases.
    dbcdb::Reader r;
    // Places signal "S7" at index 7, whatever order the references arrive in, so that both imports
    // line up with the rows. A number beyond the signal count makes at() throw and fails the test.
    auto byName = [&r](const std::vector<tDbObjectRef>& refs) {
        std::vector<tDbObjectRef> out(refs.size());
        for (tDbObjectRef s : refs) out.at(std::stoul(r.text(s, qvPropSig_Name).substr(1))) = s;
        return out;
    };
    const std::vector<tDbObjectRef> first = byName(signalsOf(db));
    const std::vector<tDbObjectRef> second = byName(signalsOf(again));
    ASSERT_EQ(first.size(), std::size(cases));
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(std::string("factor ") + cases[i].factor + " offset " + cases[i].offset);
        // The comparison is exact, with no tolerance: a last-digit change in the written number is
        // a failure.
        for (uint32_t id : {qvPropSig_ScaleFac, qvPropSig_ScaleOff, qvPropSig_Min, qvPropSig_Max, qvPropSig_Default})
            EXPECT_EQ(r.value<double>(first[i], id), r.value<double>(second[i], id)) << std::hex << id;
    }
    // Two reads that fail alike could still compare equal, so the reader must also have met no
    // error.
    EXPECT_EQ(r.firstError, 0);
    // A default of 0 is 0 again, not a rounding residue; start values keep
    // double precision.
    EXPECT_EQ(r.value<double>(second[0], qvPropSig_Default), 0.0);
    // The raw value for 0 would be 819.200012 / 0.1 = 8192.00012, and scaling that back need not
    // hit 0 exactly.
    EXPECT_EQ(r.value<double>(second[9], qvPropSig_Default), 0.0);
    // The attribute holds a raw value and the property the scaled one: 12345.678 * 0.01 + 0.3,
    // about 123.757.
    EXPECT_EQ(r.value<double>(first[3], qvPropSig_Default), 12345.678 * 0.01 + 0.3);
    // A raw start value of 0 is not the same as having none: it gives 0 * 0.5 - 40 = -40, while
    // rows without the attribute default to 0.
    EXPECT_EQ(r.value<double>(second[10], qvPropSig_Default), -40.0);
}

}  // namespace
