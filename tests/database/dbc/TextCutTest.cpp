// Texts the DBC and KCD readers cut keep whole characters: a cut never
// splits a UTF-8 sequence and never keeps more than its count of characters.
#include <gtest/gtest.h>

#include <sstream>

#include "DbcTestSupport.h"
#include "database/dbc/DbcScanning.h"

namespace {

using dbctest::dbc;
using dbctest::parseOnly;

// CP1252 bytes of the fixtures (the reader's default encoding) and the
// UTF-8 the model holds for them.
const std::string kDegreeCp1252 = "\xB0";
const std::string kDegree = "\xC2\xB0";
const std::string kEuroCp1252 = "\x80";
const std::string kEuro = "\xE2\x82\xAC";

bool isValidUtf8(const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t n = kelvorndc::characterBytes(rest);
        // characterBytes returns 1 both for ASCII and for a byte that starts no whole sequence. A
        // single byte of 0x80 or more is therefore the sign of broken text.
        if (n == 1 && static_cast<unsigned char>(rest[0]) >= 0x80) return false;
        rest.remove_prefix(n);
    }
    return true;
}

// The count constructor of std::string repeats a single char only, but a UTF-8 character can take
// several.
std::string repeat(const std::string& piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

TEST(TextCut, CutToCharacters) {
    struct Case {
        const char* name;
        std::string text;
        // Counted in characters, not bytes: a degree sign or a euro sign uses up one.
        std::size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {"ascii", "abcdef", 4, "abcd"},
        {"shorter than the limit", "ab", 4, "ab"},
        {"two-byte character counts once", "a" + kDegree + "bc", 3, "a" + kDegree + "b"},
        {"never half a character", std::string(3, 'x') + kEuro, 3, "xxx"},
        {"three-byte characters", repeat(kEuro, 5), 2, repeat(kEuro, 2)},
        {"four-byte character", "\xF0\x9F\x98\x80" "ab", 2, "\xF0\x9F\x98\x80" "a"},
        {"a stray byte is one character", "a\xFF" "bc", 2, "a\xFF"},
        {"a truncated sequence is bytes of their own", "a\xE2\x82" "b", 3, "a\xE2\x82"},
        {"limit 0", "abc", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kelvorndc::cutToCharacters(c.text, c.limit), c.expected) << c.name;
    }
    // Four characters in seven bytes: 1 + 2 + 3 and the stray 0xFF, which counts as one.
    EXPECT_EQ(kelvorndc::characterCount("a" + kDegree + kEuro + "\xFF"), 4u);
}

TEST(TextCut, DbcUnitKeepsWholeCharacters) {
    struct Case {
        const char* name;
        // The bytes go into the file as CP1252, one per character. They grow to two or three when
        // the reader converts them, so the limit of 39 has to be applied in characters after that.
        std::string unitCp1252;
        std::string expected;
    };
    const Case cases[] = {
        // 40 characters: the 39 kept end with the whole degree sign.
        {"38 x then degree C", std::string(38, 'x') + kDegreeCp1252 + "C", std::string(38, 'x') + kDegree},
        // 39 characters in 40 bytes: nothing is lost.
        {"37 y then degree C", std::string(37, 'y') + kDegreeCp1252 + "C", std::string(37, 'y') + kDegree + "C"},
        {"euro signs", repeat(kEuroCp1252, 45), repeat(kEuro, 39)},
        {"short unit", kDegreeCp1252 + "C", kDegree + "C"},
    };
    for (const Case& c : cases) {
        // The unit sits in the middle of the signal line, with the receiver list behind its
        // closing quote.
        auto db = parseOnly(dbc("BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|255] \"" + c.unitCp1252 + "\" A\n"));
        ASSERT_TRUE(db) << c.name;
        const kelvorndc::CDbChannel& s = db->messages.at(0).signals.at(0);
        EXPECT_EQ(s.getUnit(), c.expected) << c.name;
        EXPECT_TRUE(isValidUtf8(s.getUnit())) << c.name;
        // Shortening the unit must not move the point where the receivers are read.
        EXPECT_EQ(s.receivers.size(), 1u) << c.name;
    }
}

TEST(TextCut, DbcUnitReadLimitCountsCharacters) {
    // 63 characters are read, the rest of the line gives the receivers; 63
    // bytes would have ended inside the 32nd degree sign.
    auto db = parseOnly(dbc("BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|255] \"" + repeat(kDegreeCp1252, 70) +
                            "\" A\n"));
    ASSERT_TRUE(db);
    const kelvorndc::CDbChannel& s = db->messages.at(0).signals.at(0);
    // Two limits apply one after the other: 70 signs are in the file, 63 are read, and 39 of those
    // are kept in the model.
    EXPECT_EQ(s.getUnit(), repeat(kDegree, 39));
    EXPECT_EQ(s.receivers.size(), 1u);

    // A unit that continues on the next line keeps its line feed.
    auto continued = parseOnly(dbc("BO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|1] \"" + repeat(kEuroCp1252, 3) +
                                   "\n/h\" B\n"));
    ASSERT_TRUE(continued);
    // Three euro signs, the line feed, '/' and 'h' make six characters, far below both limits, so
    // the whole unit must arrive.
    EXPECT_EQ(continued->messages.at(0).signals.at(0).getUnit(), repeat(kEuro, 3) + "\n/h");
}

TEST(TextCut, ValueDescriptionsKeepWholeCharacters) {
    struct Case {
        const char* name;
        std::string textCp1252;
        std::string expected;
    };
    // The limit for a value's text is 32 characters: 31 x and the degree sign fill it and the C is
    // lost, while with 30 x the C still fits.
    const Case cases[] = {
        {"31 x then degree C", std::string(31, 'x') + kDegreeCp1252 + "C", std::string(31, 'x') + kDegree},
        {"32 characters kept whole", std::string(30, 'x') + kDegreeCp1252 + "C", std::string(30, 'x') + kDegree + "C"},
        {"euro signs", repeat(kEuroCp1252, 40), repeat(kEuro, 32)},
    };
    for (const Case& c : cases) {
        auto db = parseOnly(dbc("BO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|255] \"\" A\n\nVAL_ 1 S 0 \"" + c.textCp1252 +
                                "\" 1 \"on\" ;\n"));
        ASSERT_TRUE(db) << c.name;
        const auto& table = db->messages.at(0).signals.at(0).vtable.get();
        // The second pair must survive the cut of the first, so its number and text are still read
        // from the right place.
        ASSERT_EQ(table.size(), 2u) << c.name;
        EXPECT_EQ(table[0].text, c.expected) << c.name;
        EXPECT_TRUE(isValidUtf8(table[0].text)) << c.name;
        EXPECT_EQ(table[1].text, "on") << c.name;
    }
}

// Wraps the body in the root element and parses it. A null result means that the parser did not
// report kParsed, so callers assert on it before they use the model.
std::unique_ptr<kelvorndc::CDbAccess> kcd(const std::string& body) {
    auto db = std::make_unique<kelvorndc::CDbAccess>();
    // Has to be set before parse, because the tests read the message comment from the model.
    db->keepComments = true;
    std::istringstream in("<?xml version=\"1.0\"?>\n<kelcan_config>\n" + body + "</kelcan_config>\n");
    if (db->parse(in) != kelvorndc::CXmlParser::kParsed) return nullptr;
    return db;
}

TEST(TextCut, KcdTextsKeepWholeCharacters) {
    // KCD files are UTF-8 and read as they are.
    const std::string unit = std::string(38, 'x') + kDegree + "C";
    // 1022 letters and two euro signs are 1024 characters. The limit is 1023, so the first euro
    // sign stays whole and the second is dropped.
    const std::string comment = std::string(1022, 'c') + kEuro + kEuro;
    // 65 characters in 66 bytes. A channel name is not held to the short limits of units and value
    // texts, so it is expected back in full.
    const std::string name = std::string(63, 'n') + kDegree + "N";
    auto db = kcd("<message name=\"M\">\n<comment>" + comment + "</comment>\n<channel name=\"" + name +
                  "\">\n<linear_scaling unit=\"" + unit + "\"/>\n</channel>\n</message>\n");
    ASSERT_TRUE(db);
    const kelvorndc::CDbMessage& m = db->messages.at(0);
    EXPECT_EQ(m.comment, std::string(1022, 'c') + kEuro);
    const kelvorndc::CDbChannel& s = m.signals.at(0);
    EXPECT_EQ(s.getUnit(), std::string(38, 'x') + kDegree);
    EXPECT_EQ(s.name, name);

    // An item holds 255 characters: "name=" and 250 of the name.
    const std::string longName = repeat(kEuro, 300);
    auto cut = kcd("<message name=\"" + longName + "\">\n</message>\n");
    ASSERT_TRUE(cut);
    // The 250 euro signs kept take 750 bytes, so the 255 of the item cannot be a count of bytes.
    EXPECT_EQ(cut->messages.at(0).name, repeat(kEuro, 250));
}

}  // namespace
