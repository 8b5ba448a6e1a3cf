// The DBC text parser: statements, message blocks, signals, comments,
// value descriptions and the failures that end a parse.
#include <gtest/gtest.h>

#include "DbcTestSupport.h"

namespace {

using dbctest::dbc;
using dbctest::parseOnly;
using kelvorndc::CDbAccess;

TEST(DbcParser, HeaderOnlyGivesEmptyModel) {
    auto db = parseOnly(dbc(""));
    ASSERT_TRUE(db);
    EXPECT_TRUE(db->messages.empty());
    EXPECT_TRUE(db->ecus.empty());
}

// 2147483748 is 2^31 + 100: bit 31 marks the extended frame and getIdentifier returns the
// remaining 100. The standard frame 100 is therefore a separate message with the same number, and
// only the flag tells them apart.
TEST(DbcParser, MessageIdentifierAndExtendedFlag) {
    auto db = parseOnly(dbc("BO_ 2147483748 Ext: 8 Vector__XXX\nBO_ 100 Std: 4 Vector__XXX\n"));
    ASSERT_TRUE(db);
    ASSERT_EQ(db->messages.size(), 2u);
    EXPECT_EQ(db->messages[0].getIdentifier(), 100u);
    EXPECT_EQ(db->messages[0].extended, 1);
    EXPECT_EQ(db->messages[0].payloadLength, 8);
    EXPECT_EQ(db->messages[1].getIdentifier(), 100u);
    EXPECT_EQ(db->messages[1].extended, 0);
    EXPECT_EQ(db->messages[1].payloadLength, 4);
}

TEST(DbcParser, SignalLinesOnlyJoinAMessageBlock) {
    const std::string longName(70, 'N');
    // Three ways for a signal line to have no frame: Orphan comes before any BO_ line,
    // AfterSkipped follows a frame dropped for its 70-character name, and C follows a statement
    // that ends the block. AfterSkipped must not slip into another frame either.
    auto db = parseOnly(dbc(" SG_ Orphan : 0|8@1+ (1,0) [0|255] \"\" X\n"
                            "BO_ 1 " + longName + ": 8 X\n"
                            " SG_ AfterSkipped : 0|8@1+ (1,0) [0|255] \"\" X\n"
                            "BO_ 2 M2: 8 X\n"
                            " SG_ A : 0|8@1+ (1,0) [0|255] \"\" X\n"
                            "\n"
                            "BA_ \"x\" BO_ 2 \"v\";\n"
                            " SG_ B : 8|8@1+ (1,0) [0|255] \"\" X\n"
                            "BO_TX_BU_ 2 : X;\n"
                            " SG_ C : 16|8@1+ (1,0) [0|255] \"\" X\n"));
    ASSERT_TRUE(db);
    ASSERT_EQ(db->messages.size(), 1u);
    const auto& signals = db->messages[0].signals;
    ASSERT_EQ(signals.size(), 2u);  // the blank and BA_ lines keep the block; BO_TX_BU_ ends it
    EXPECT_EQ(signals[0].name, "A");
    EXPECT_EQ(signals[1].name, "B");
}

TEST(DbcParser, SignalFields) {
    // E1 is listed twice, at indexes 0 and 2, because the transmitter and the receivers resolve a
    // repeated name differently.
    auto db = parseOnly(dbc("BU_: E1 E2 E1\n"
                            "BO_ 1 M: 8 E1\n"
                            " SG_ S : 7|16@0- (0.5,-40) [-40|87.5] \"degC\" Vector__XXX,E2,E1,E2\n"
                            " SG_ T : 16|12@1+ (1,0) [0|0] \"\" E2\n"));
    ASSERT_TRUE(db);
    const auto& m = db->messages.at(0);
    EXPECT_EQ(m.transmitter, 2);  // the last ECU of that name
    const auto& s = m.signals.at(0);
    // For @0 the text gives the most significant bit, while the model keeps the least significant
    // one. Sixteen bits from bit 7 of byte 0 end at bit 0 of byte 1, which is bit 8. The @1 signal
    // below keeps its 16 unchanged.
    EXPECT_EQ(s.startBit, 8);
    EXPECT_EQ(s.bitLength, 16);
    EXPECT_EQ(s.byteOrder, kelvorndc::kBigEndian);
    EXPECT_EQ(s.dataType, kelvorndc::kTypeSigned);
    EXPECT_DOUBLE_EQ(s.factor, 0.5);
    EXPECT_DOUBLE_EQ(s.offset, -40);
    EXPECT_DOUBLE_EQ(s.minimum, -40);
    EXPECT_DOUBLE_EQ(s.maximum, 87.5);
    EXPECT_EQ(s.getUnit(), "degC");
    // Vector__XXX adds no receiver, and the repeated E2 is kept, so the list follows the order of
    // the text.
    EXPECT_EQ(std::vector<int32_t>(s.receivers.begin(), s.receivers.end()), (std::vector<int32_t>{1, 0, 1}));  // first ECU of each name
    const auto& t = m.signals.at(1);
    EXPECT_EQ(t.startBit, 16);
    EXPECT_EQ(t.byteOrder, kelvorndc::kLittleEndian);
    EXPECT_EQ(t.dataType, kelvorndc::kTypeUnsigned);
}

TEST(DbcParser, MultiplexerIndicators) {
    auto db = parseOnly(dbc("BO_ 1 M: 8 X\n"
                            " SG_ Mode M : 0|4@1+ (1,0) [0|0] \"\" X\n"
                            " SG_ A m3 : 8|8@1+ (1,0) [0|0] \"\" X\n"
                            " SG_ Bad m5 : 8|8@1+ (1,0) [0|0\n"  // no range end: skipped
                            " SG_ C : 16|8@1+ (1,0) [0|0] \"\" X\n"
                            " SG_ D m1M : 24|8@1+ (1,0) [0|0] \"\" X\n"));
    ASSERT_TRUE(db);
    EXPECT_TRUE(db->hasMux);
    const auto& m = db->messages.at(0);
    // Five signal lines give four signals, since the line without a range end is skipped while the
    // block goes on.
    ASSERT_EQ(m.signals.size(), 4u);
    EXPECT_EQ(m.signals[0].muxValue, -1);  // the switch is stored as a plain signal
    EXPECT_EQ(m.muxSwitchStartBit, 24);    // the last M (on D) wins
    EXPECT_EQ(m.signals[1].muxValue, 3);
    EXPECT_EQ(m.signals[2].name, "C");
    EXPECT_EQ(m.signals[2].muxValue, -1);  // the skipped line passed nothing on
    // D carries both m1 and M. It is treated as the switch, so its value 1 is not stored and its
    // start bit 24 replaces the 0 from Mode.
    EXPECT_EQ(m.signals[3].muxValue, -1);
}

TEST(DbcParser, UnitContinuesOnTheNextLine) {
    auto db = parseOnly(dbc("BU_: E1\n"
                            "BO_ 1 M: 8 E1\n"
                            " SG_ S : 0|8@1+ (1,0) [0|0] \"km\n"
                            "/h\" E1\n"
                            " SG_ T : 8|8@1+ (1,0) [0|0] \"\" E1\n"));
    ASSERT_TRUE(db);
    const auto& m = db->messages.at(0);
    ASSERT_EQ(m.signals.size(), 2u);
    // The line break inside the quotes is part of the unit. The text after the closing quote on
    // the second line is still read as receivers, and the block then continues with T.
    EXPECT_EQ(m.signals[0].getUnit(), "km\n/h");
    EXPECT_EQ(std::vector<int32_t>(m.signals[0].receivers.begin(), m.signals[0].receivers.end()), (std::vector<int32_t>{0}));
}

TEST(DbcParser, LongUnitIsCutAndTheRestReadAsReceivers) {
    const std::string unit(70, 'u');
    auto db = parseOnly(dbc("BO_ 1 M: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"" + unit + "\" X\n"));
    ASSERT_TRUE(db);
    // Of the 70 characters the first 39 are kept. The signal itself is not left out, unlike one
    // with an over-long name.
    EXPECT_EQ(db->messages.at(0).signals.at(0).getUnit(), std::string(39, 'u'));
}

TEST(DbcParser, Comments) {
    // Both frames have the number 100 and a signal S, so a comment attached by number or signal
    // name alone would land in the wrong place. The comment for the unknown frame 999 must be
    // passed over without failing the parse.
    auto db = parseOnly(dbc("BU_: E1\n"
                            "BO_ 100 M: 8 E1\n"
                            " SG_ S : 0|8@1+ (1,0) [0|0] \"\" E1\n"
                            "BO_ 2147483748 X: 8 E1\n"
                            " SG_ S : 0|8@1+ (1,0) [0|0] \"\" E1\n"
                            "CM_ \"database\";\n"
                            "CM_ BU_ E1 \"node\";\n"
                            "CM_ BO_ 2147483748 \"extended one\";\n"
                            "CM_ SG_ 100 S \"first\n"
                            "second\n"
                            "third with \\\"quote\\\"\";\n"
                            "CM_ BO_ 999 \"nobody\";\n"));
    ASSERT_TRUE(db);
    EXPECT_EQ(db->comment, "database");
    EXPECT_EQ(db->ecus.at(0).comment, "node");
    EXPECT_EQ(db->messages.at(0).comment, "");
    EXPECT_EQ(db->messages.at(1).comment, "extended one");
    // Lines of an open comment are joined with a newline, and each escaped quote loses its
    // backslash instead of ending the text.
    EXPECT_EQ(db->messages.at(0).signals.at(0).getComment(), "first\nsecond\nthird with \"quote\"");
    EXPECT_EQ(db->messages.at(1).signals.at(0).getComment(), "");
}

TEST(DbcParser, CommentsAreSkippedWithoutKeepComments) {
    // With false as the second argument, the frame and database comments are read past and the
    // parse still succeeds.
    auto db = parseOnly(dbc("BO_ 1 M: 8 X\nCM_ BO_ 1 \"text\";\nCM_ \"db\";\n"), false);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->messages.at(0).comment, "");
    EXPECT_EQ(db->comment, "");
}

TEST(DbcParser, CommentAccumulatorEscapes) {
    // The lines start after the opening quote. A text without a closing quote gets a newline and
    // stays unfinished, ready for the next line to be appended. A backslash that does not stand
    // before a quote is kept as it is.
    struct Case {
        const char* line;
        const char* text;
        bool unfinished;
    } cases[] = {
        {"a \\\"b\\\" c\";", "a \"b\" c", false},
        {"ends with backslash\\\" ;", "ends with backslash\\", false},  // \" before ';' closes
        {"open line", "open line\n", true},
        {"x\\y\"", "x\\y", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new accumulator for each case, because appendQuoted adds to the text already there.
        kelvorndc::Comment comment;
        comment.appendQuoted(c.line);
        EXPECT_EQ(comment.text, c.text);
        EXPECT_EQ(comment.unfinished, c.unfinished);
    }
}

TEST(DbcParser, ValueDescriptions) {
    const std::string longText(40, 'd');
    auto db = parseOnly(dbc("BO_ 1 M: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n"
                            "VAL_ 1 S 2 \"two words\" -1 \"minus\" 0 \"" + longText + "\" ;\n"
                            "VAL_ 1 Missing 1 \"x\" ;\n"
                            " VAL_ 1 S 9 \"indented: ignored\" ;\n"));
    ASSERT_TRUE(db);
    const auto& table = db->messages.at(0).signals.at(0).vtable.get();
    // The pairs keep the order of the statement, 2, -1, 0, and are not sorted by value. The
    // indented statement adds no fourth entry, and the unknown signal is ignored. The 40-character
    // text is cut to 32.
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].value, 2);
    EXPECT_EQ(table[0].text, "two words");
    EXPECT_EQ(table[1].value, -1);
    EXPECT_EQ(table[2].text, std::string(32, 'd'));
}

TEST(DbcParser, SignalValueTypeMarksFloat) {
    auto db = parseOnly(dbc("BO_ 2147483748 A: 8 X\n SG_ F : 0|32@1- (1,0) [0|0] \"\" X\n"
                            "BO_ 100 B: 8 X\n SG_ F : 0|32@1- (1,0) [0|0] \"\" X\n"
                            "SIG_VALTYPE_ 2147483748 F : 1;\n"));
    ASSERT_TRUE(db);
    // The statement names the frame with bit 31 set, so it reaches only the extended one. The
    // signal F of standard frame 100 stays signed.
    EXPECT_EQ(db->messages[0].signals[0].dataType, kelvorndc::kTypeFloat);
    EXPECT_EQ(db->messages[1].signals[0].dataType, kelvorndc::kTypeSigned);
}

TEST(DbcParser, EcuList) {
    const std::string tooLong(65, 'L');
    // The second BU_ statement adds to the same list. E is lost with the over-long name before it,
    // but that ends just its own statement. The double space between C and D yields no empty name.
    auto db = parseOnly(dbc("BU_: A B\tC  D " + tooLong + " E\nBU_:Direct F\n"));
    ASSERT_TRUE(db);
    std::vector<std::string> names;
    for (const auto& e : db->ecus) names.push_back(e.name);
    // A tab belongs to a name; an over-long name ends the statement; a name
    // written directly after the colon is not read.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B\tC", "D", "F"}));
}

TEST(DbcParser, FailuresEndTheParse) {
    const char* bad[] = {
        "BA_DEF_ BO_ \"\" INT 0 0;\n",     // empty attribute name
        "BA_DEF_DEF_ \"\" 0;\n",           // empty attribute name
        "BA_ \"\" BO_ 1 2;\n",             // empty attribute name
        "BA_DEF_DEF_ \"X\"   \n",          // blank value
        "BA_ \"X\" BU_\n",                 // no ECU name
    };
    // A valid frame comes before each bad line, so the false result shows that a failure discards
    // the whole parse and not just the statement.
    for (const char* line : bad) {
        EXPECT_FALSE(parseOnly(dbc(std::string("BO_ 1 M: 8 X\n") + line))) << line;
    }
}

TEST(DbcParser, UnknownLocaleSettingEndsTheParse) {
    // Has to be set before the parse starts. The text itself is valid, so the setting alone makes
    // the parse fail.
    keltest::ScopedEnv env("KELVORN_USE_SYSTEM_LOCALE", "x");
    EXPECT_FALSE(parseOnly(dbc("BO_ 1 M: 8 X\n")));
}

TEST(DbcParser, CarriageReturnsAreDropped) {
    // Carriage returns are tested at line ends and inside a comment that spans two lines, where
    // just the newline may remain in the text.
    auto db = parseOnly(dbc("BO_ 1 M: 8 X\r\n SG_ S : 0|8@1+ (1,0) [0|0] \"u\" X\r\nCM_ BO_ 1 \"a\r\nb\";\r\n"));
    ASSERT_TRUE(db);
    EXPECT_EQ(db->messages.at(0).signals.at(0).getUnit(), "u");
    EXPECT_EQ(db->messages.at(0).comment, "a\nb");
}

}  // namespace
