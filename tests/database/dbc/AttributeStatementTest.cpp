// BA_DEF_, BA_DEF_DEF_ and BA_: attributes, timing, long names and the
// J1939 identifier rebuild.
#include <gtest/gtest.h>

#include "DbcTestSupport.h"

namespace {

using dbctest::dbc;
using dbctest::parseOnly;

// Parses small DBC texts and checks what their attribute statements leave on the network, nodes,
// messages and signals. BA_DEF_ declares an attribute, BA_DEF_DEF_ gives its default and BA_ sets
// a value on one object. Statements take effect in text order, so many tests place them before or
// after one another on purpose. Some attributes also change other fields: cycle and delay times,
// names and message identifiers. This shared text supplies messages 100 and 200 with one signal
// each, to which a test appends its own statements.
const std::string kTwoMessages =
    "BU_: E1\n"
    "BO_ 100 A: 8 E1\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" E1\n"
    "BO_ 200 B: 8 E1\n SG_ T : 0|8@1+ (1,0) [0|0] \"\" E1\n";

TEST(AttributeStatements, NetworkAttributeNeedsAQuotedValue) {
    auto db = parseOnly(dbc(kTwoMessages +
                            "BA_DEF_ \"Str\" STRING;\nBA_DEF_ \"Num\" INT 0 10;\n"
                            "BA_ \"Str\" \"text\";\nBA_ \"Num\" 5;\n"));
    ASSERT_TRUE(db);
    EXPECT_EQ(db->findAttribute("Str"), "text");
    // The bare 5 leaves no entry at all, even though the attribute is declared INT.
    EXPECT_EQ(db->findEntry("Num"), nullptr);
}

TEST(AttributeStatements, DefaultsByObjectKindAndEnumPositions) {
    auto db = parseOnly(dbc(kTwoMessages +
                            "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\";\n"
                            "BA_DEF_ BU_ \"NodeAttr\" STRING;\n"
                            "BA_DEF_ SG_ \"SigAttr\" INT 0 9;\n"
                            "BA_DEF_ BO_ \"Free\" STRING;\n"
                            "BA_DEF_DEF_ \"VFrameFormat\" \"ExtendedCAN\";\n"
                            "BA_DEF_DEF_ \"NodeAttr\" \"n\";\n"
                            "BA_DEF_DEF_ \"SigAttr\" 7;\n"
                            "BA_DEF_DEF_ \"Free\" \"NotInAList\";\n"
                            "BA_DEF_DEF_ \"Undefined\" \"x\";\n"));
    ASSERT_TRUE(db);
    ASSERT_EQ(db->enums.size(), 1u);
    EXPECT_EQ(db->enums[0].kind, kelvorndc::kAttrMessage);
    EXPECT_EQ(db->enums[0].value, "StandardCAN,ExtendedCAN");
    for (const auto& m : db->messages) {
        const kelvorndc::Attribute* a = m.findEntry("VFrameFormat");
        ASSERT_NE(a, nullptr);
        // An ENUM default is stored as its zero-based position in the list: "ExtendedCAN" is
        // second, hence "1". The STRING default below keeps its text.
        EXPECT_EQ(a->value, "1");
        EXPECT_TRUE(a->isDefault);
        EXPECT_EQ(m.findAttribute("Free"), "NotInAList");
        EXPECT_EQ(m.signals.at(0).findAttribute("SigAttr"), "7");
        // A default whose name has no BA_DEF_ does not show up on the messages.
        EXPECT_EQ(m.findEntry("Undefined"), nullptr);
    }
    EXPECT_EQ(db->ecus.at(0).findAttribute("NodeAttr"), "n");
}

TEST(AttributeStatements, ExplicitValueWinsOverDefaultInEitherOrder) {
    auto db = parseOnly(dbc(kTwoMessages +
                            "BA_DEF_ BO_ \"X\" STRING;\n"
                            "BA_ \"X\" BO_ 100 \"explicit-before\";\n"
                            "BA_DEF_DEF_ \"X\" \"default\";\n"
                            "BA_ \"X\" BO_ 200 \"explicit-after\";\n"));
    ASSERT_TRUE(db);
    // Message 100 got its value before the default was read and message 200 after it, so a default
    // must neither overwrite an explicit value nor block a later one.
    const kelvorndc::Attribute* a = db->messages[0].findEntry("X");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->value, "explicit-before");
    EXPECT_FALSE(a->isDefault);
    a = db->messages[1].findEntry("X");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->value, "explicit-after");
    EXPECT_FALSE(a->isDefault);
}

// Defaults are held once per kind; each object's list still reads in the
// order its values and the defaults were given while it existed.
TEST(AttributeStatements, SharedDefaultsKeepEachObjectsOrder) {
    auto db = parseOnly(dbc("BU_: E1\n"
                            "BO_ 100 A: 8 E1\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" E1\n"
                            "BA_DEF_ BO_ \"P\" STRING;\nBA_DEF_ BO_ \"Q\" STRING;\nBA_DEF_ BO_ \"R\" STRING;\n"
                            "BA_DEF_ SG_ \"G\" STRING;\n"
                            "BA_ \"Q\" BO_ 100 \"q-explicit\";\n"
                            "BA_DEF_DEF_ \"P\" \"p-default\";\n"
                            "BA_DEF_DEF_ \"Q\" \"q-default\";\n"
                            "BA_DEF_DEF_ \"G\" \"g-default\";\n"
                            "BO_ 200 B: 8 E1\n SG_ T : 0|8@1+ (1,0) [0|0] \"\" E1\n"
                            "BA_ \"P\" BO_ 200 \"p-explicit-B\";\n"
                            "BA_ \"P\" BO_ 100 \"p-explicit-A\";\n"
                            "BA_DEF_DEF_ \"R\" \"r-default\";\n"
                            "BA_ \"R\" BO_ 200 \"r-explicit\";\n"
                            "BA_DEF_DEF_ \"P\" \"p-second\";\n"));
    ASSERT_TRUE(db);
    ASSERT_EQ(db->messages.size(), 2u);
    struct Entry {
        std::string name, value;
        bool isDefault;
        bool operator==(const Entry&) const = default;
    };
    auto list = [](const kelvorndc::CDbcAttributes& object) {
        std::vector<kelvorndc::AttributeView> views;
        object.listAttributes(views);
        std::vector<Entry> entries;
        // The views hold pointers to the name and value, so the strings are copied out to compare
        // by content.
        for (const auto& v : views) entries.push_back(Entry{*v.name, *v.value, v.isDefault});
        return entries;
    };
    // The default for P came after Q's value and gave P the second place; the explicit P then
    // replaced the value there without moving it. The second default for P changes nothing.
    EXPECT_EQ(list(db->messages[0]), (std::vector<Entry>{{"Q", "q-explicit", false},
                                                         {"P", "p-explicit-A", false},
                                                         {"R", "r-default", true}}));
    // This message was read after the first defaults for P and Q, so it has no Q. Its R default
    // was replaced by the explicit value.
    EXPECT_EQ(list(db->messages[1]), (std::vector<Entry>{{"P", "p-explicit-B", false}, {"R", "r-explicit", false}}));
    EXPECT_EQ(db->messages[1].findEntry("Q"), nullptr);
    EXPECT_EQ(db->messages[0].findAttribute("P"), "p-explicit-A");
    // The signal of the later message existed for no signal default.
    EXPECT_EQ(list(db->messages[0].signals.at(0)), (std::vector<Entry>{{"G", "g-default", true}}));
    EXPECT_TRUE(list(db->messages[1].signals.at(0)).empty());
}

TEST(AttributeStatements, CycleTimeDefaultThenExplicit) {
    auto db = parseOnly(dbc(kTwoMessages +
                            "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 1000;\n"
                            "BA_DEF_DEF_ \"GenMsgCycleTime\" 100;\n"
                            "BA_ \"GenMsgCycleTime\" BO_ 100 20;\n"
                            "BA_ \"GenMsgCycleTime\" BO_ 100 30;\n"
                            "BA_ \"GenMsgDelayTime\" BO_ 200 5;\n"));
    ASSERT_TRUE(db);
    const auto& a = db->messages[0];
    EXPECT_TRUE(a.hasCycle);
    EXPECT_FALSE(a.cycleFromDefault);
    // The first BA_ replaces the default 100 with 20. The second leaves the time at 20 but still
    // changes the stored attribute to 30, so the two differ from then on.
    EXPECT_DOUBLE_EQ(a.cycleTime, 20);  // the second BA_ finds an explicit value
    EXPECT_EQ(a.findAttribute("GenMsgCycleTime"), "30");
    const auto& b = db->messages[1];
    EXPECT_TRUE(b.hasCycle);
    EXPECT_TRUE(b.cycleFromDefault);
    EXPECT_DOUBLE_EQ(b.cycleTime, 100);
    // The delay is taken from BA_ although no BA_DEF_ declares that attribute.
    EXPECT_TRUE(b.hasDelay);
    EXPECT_DOUBLE_EQ(b.delayTime, 5);
}

TEST(AttributeStatements, LongNamesReplaceNames) {
    auto db = parseOnly(dbc(kTwoMessages +
                            "BA_DEF_ SG_ \"SystemSignalLongSymbol\" STRING;\n"
                            "BA_ \"SystemSignalLongSymbol\" SG_ 100 S \"A_Much_Longer_Signal_Name\";\n"
                            "BA_ \"SystemMessageLongSymbol\" BO_ 200 \"Long_Message\";\n"));
    ASSERT_TRUE(db);
    EXPECT_EQ(db->messages[0].signals[0].name, "A_Much_Longer_Signal_Name");
    // The long name is used up by the renaming and is not kept as an attribute. The BA_ line had
    // to find the signal by its short name S.
    EXPECT_EQ(db->messages[0].signals[0].findEntry("SystemSignalLongSymbol"), nullptr);
    EXPECT_EQ(db->messages[1].name, "Long_Message");
}

TEST(AttributeStatements, EnumListOverSeveralLines) {
    auto db = parseOnly(dbc(kTwoMessages +
                            "BA_DEF_ BO_ \"GenMsgSendType\" ENUM \"Cyclic\",\n"
                            "  \"Event\",\n"
                            "  \"CyclicIfActive\";\n"
                            "BO_ 300 C: 8 E1\n"));
    ASSERT_TRUE(db);
    ASSERT_EQ(db->enums.size(), 1u);
    // The list runs on to the semicolon; line breaks and indentation between the values are
    // dropped.
    EXPECT_EQ(db->enums[0].value, "Cyclic,Event,CyclicIfActive");
    EXPECT_EQ(db->messages.size(), 3u);  // the statement after the list is read
    EXPECT_EQ(db->enumIndex("GenMsgSendType", "Event"), 1);
}

TEST(AttributeStatements, J1939IdentifiersAreRebuiltOnlyInJ1939Mode) {
    const std::string body = "BO_ 256 A: 8 X\nBO_ 512 B: 8 X\n"
                             "BA_ \"J1939PGPrio\" BO_ 256 3;\n"
                             "BA_ \"J1939PGSrc\" BO_ 256 7;\n";
    auto plain = parseOnly(dbc(body));
    ASSERT_TRUE(plain);
    // Without the mode switch the priority and source attributes leave the identifier as read.
    EXPECT_EQ(plain->messages[0].identifier, 256u);

    // The switch comes after the priority and source, so values read earlier must still be used.
    // It works with an unquoted number, unlike the ordinary network attribute tested above.
    auto j1939 = parseOnly(dbc(body + "BA_ \"1939PGN\" 1;\n"));
    ASSERT_TRUE(j1939);
    const uint32_t a = j1939->messages[0].identifier;
    // Bit 31 is set, the priority starts at bit 26, the identifier as read moves up 8 bits and the
    // source fills the low byte. For 256 with priority 3 and source 7 this gives 0x8C010007.
    EXPECT_EQ(a, 0x80000000u | (3u << 26) | (256u << 8) | 7u);
    // With no priority or source given, both parts stay 0: 512 becomes 0x80020000.
    EXPECT_EQ(j1939->messages[1].identifier, 0x80000000u | (512u << 8));
    EXPECT_EQ(j1939->messages[0].extended, 0);  // stays as read
}

TEST(AttributeStatements, J1939DefaultsFillMessagesWithoutExplicitValues) {
    auto db = parseOnly(dbc("BO_ 256 A: 8 X\nBO_ 512 B: 8 X\n"
                            "BA_ \"J1939PGSrc\" BO_ 256 9;\n"
                            "BA_DEF_DEF_ \"J1939PGSrc\" 4;\n"
                            "BA_DEF_DEF_ \"J1939PGPrio\" 6;\n"
                            "BA_DEF_DEF_ \"J1939PGN\" 1;\n"));
    // Here a default alone turns the mode on, and these defaults apply without any BA_DEF_, unlike
    // the undeclared one in the earlier test.
    ASSERT_TRUE(db);
    // The explicit source 9 outlives the later default 4, while the priority 6 comes from the
    // default: 0x98010009.
    EXPECT_EQ(db->messages[0].identifier, 0x80000000u | (6u << 26) | (256u << 8) | 9u);
    // Both parts come from defaults: 0x98020004.
    EXPECT_EQ(db->messages[1].identifier, 0x80000000u | (6u << 26) | (512u << 8) | 4u);
}

}  // namespace
