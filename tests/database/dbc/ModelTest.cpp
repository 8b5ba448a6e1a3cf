// Model building and lookups, and the passes that run after a parse.
#include <gtest/gtest.h>

#include <map>
#include <vector>
#include <string>

#include "DbcTestSupport.h"
#include "database/dbc/DbcPasses.h"

namespace {

using kelvorndc::CDbAccess;
using kelvorndc::CDbChannel;

// The signal goes to the message added last, so a test adds a message first. Byte order number 1
// means little-endian and 0 big-endian. The indicator is -1 for a plain signal, -2 for the switch
// and otherwise the mux value. Use the returned reference before adding the next signal, since a
// growing list may move its entries.
CDbChannel& addPlain(CDbAccess& db, const std::string& name, int start, int length, int byteOrderNumber = 1,
                     int indicator = -1) {
    return db.addSignal(name, start, length, true, 1, 0, 0, 0, 0, byteOrderNumber, indicator, "", "");
}

// A big-endian start is given as the most significant bit. Counting runs down to bit 0 of a byte
// and goes on at bit 7 of the next one. For 7|12 that is 7 to 0 and then 15 to 12, so 12 is
// stored; for 0|2 it is bit 0 and then bit 15.
TEST(Model, BigEndianStartBitBecomesTheLeastSignificantBit) {
    struct Case {
        int start, length, expected;
    } cases[] = {{7, 16, 8}, {7, 12, 12}, {4, 3, 2}, {0, 1, 0}, {0, 2, 15}, {7, 64, 56}, {7, 8, 0}};
    CDbAccess db;
    db.addMessage("M", 1, 0, 8, -1);
    for (const Case& c : cases) {
        const CDbChannel& s = addPlain(db, "S", c.start, c.length, 0);
        EXPECT_EQ(s.startBit, c.expected) << c.start << "|" << c.length;
        EXPECT_EQ(s.byteOrder, kelvorndc::kBigEndian);
    }
    EXPECT_EQ(addPlain(db, "L", 5, 12, 1).startBit, 5);  // little-endian keeps it
}

// Std and Std2 share identifier and flag, and Ext differs by the flag alone. The first match in
// message order wins, so comments reach Std and leave Std2 untouched.
TEST(Model, LookupsMatchIdentifierAndExtendedFlag) {
    CDbAccess db;
    db.addMessage("Std", 100, 0, 8, -1);
    addPlain(db, "S", 0, 8);
    db.addMessage("Ext", 100, 1, 8, -1);
    addPlain(db, "S", 0, 8);
    db.addMessage("Std2", 100, 0, 8, -1);
    addPlain(db, "S", 0, 8);
    EXPECT_EQ(db.findMessage(100, 0)->name, "Std");
    EXPECT_EQ(db.findMessage(100, 1)->name, "Ext");
    EXPECT_EQ(db.findMessage(101, 0), nullptr);
    db.setMessageComment(100, 0, "c");
    db.setSignalComment(100, 0, "S", "s");
    EXPECT_EQ(db.messages[0].comment, "c");
    EXPECT_EQ(db.messages[2].comment, "");
    EXPECT_EQ(db.messages[0].signals[0].getComment(), "s");
    EXPECT_EQ(db.messages[2].signals[0].getComment(), "");
    // The addresses are compared, which shows that the lookup returns the signal inside the model
    // and not a copy.
    EXPECT_EQ(db.findSignal(100, 1, "S"), &db.messages[1].signals[0]);
    EXPECT_EQ(db.findSignal(100, 0, "T"), nullptr);
}

// The failed lookup of 8 comes before the message with that identifier is added. It must not be
// remembered as a miss, so adding a message has to reach whatever the lookups have stored.
TEST(Model, LookupsFollowMessagesAddedOrRenumberedLater) {
    CDbAccess db;
    db.addMessage("First", 7, 0, 8, -1);
    addPlain(db, "A", 0, 8);
    EXPECT_EQ(db.findMessage(8, 0), nullptr);
    db.addMessage("Second", 8, 0, 8, -1);
    addPlain(db, "B", 0, 8);
    db.addMessage("Third", 7, 0, 8, -1);
    addPlain(db, "B", 0, 8);
    EXPECT_EQ(db.findMessage(8, 0)->name, "Second");
    // A signal comment goes to the first message of the identifier that has the signal.
    db.setSignalComment(7, 0, "B", "b");
    EXPECT_EQ(db.messages[2].signals[0].getComment(), "b");
    // The call takes no extended flag. First has no signal B, so the search goes on to Third;
    // Second also has a B, but under identifier 8, and stays unsigned.
    db.markSignalFloat(7, "B");
    EXPECT_EQ(db.messages[2].signals[0].dataType, kelvorndc::kTypeFloat);
    EXPECT_EQ(db.messages[1].signals[0].dataType, kelvorndc::kTypeUnsigned);

    // The identifier is changed directly in the message, which the lookups cannot notice. Call
    // forgetMessageIndex() after such a change and before the next lookup. Identifier 7 then leads
    // to Third, the only message still using it.
    db.messages[0].identifier = 9;
    db.forgetMessageIndex();
    EXPECT_EQ(db.findMessage(9, 0)->name, "First");
    EXPECT_EQ(db.findMessage(7, 0)->name, "Third");
}

// An explicit value wins over a default whichever of them comes first. A second call for a name
// does not add another entry, so four calls leave two attributes. An unknown name gives an empty
// text, the same as an attribute whose value is empty.
TEST(Model, AttributeListRules) {
    kelvorndc::CDbcAttributes a;
    EXPECT_EQ(a.findAttribute("none"), "");
    a.setAttribute("X", "explicit", false);
    a.setAttribute("X", "default", true);
    EXPECT_EQ(a.findAttribute("X"), "explicit");
    a.setAttribute("Y", "default", true);
    a.setAttribute("Y", "explicit", false);
    EXPECT_EQ(a.findAttribute("Y"), "explicit");
    EXPECT_FALSE(a.findEntry("Y")->isDefault);
    EXPECT_EQ(a.attributeCount(), 2u);

    kelvorndc::CDbcAttribEnums e;
    e.enums.push_back({7, "odd", "a"});
    e.enums.push_back({3, "msg", "b"});
    // The stored number 7 is reported as kind 0, while 3 comes back unchanged.
    EXPECT_EQ(e.enumKind(0), 0);
    EXPECT_EQ(e.enumKind(1), 3);
}

// The result is the position in the comma-separated list, counted from 0, and the comparison
// respects case. A failed search gives -1, because 0 is a valid position.
TEST(Model, EnumIndex) {
    CDbAccess db;
    db.addEnumEntry(3, "GenMsgSendType", "Cyclic,Event,CyclicIfActive");
    db.addEnumEntry(3, "GenMsgSendType", "Other,Event2");
    EXPECT_EQ(db.enumIndex("GenMsgSendType", "Event"), 1);
    EXPECT_EQ(db.enumIndex("GenMsgSendType", "event"), -1);
    EXPECT_EQ(db.enumIndex("GenMsgSendType", "Event2"), -1);  // later entries are not looked at
    EXPECT_EQ(db.enumIndex("Unknown", "Cyclic"), -1);
}

// The physical value is start times factor plus offset: 80 * 0.5 - 40 = 0 and 3 * 2 + 1 = 7. Very
// small start values count as zero: 0.0000005 is still used and gives 5e-9, but 0.00000005 becomes
// 0. The tolerance of 1e-12 is small enough to tell these results apart.
TEST(Passes, StartValuesBecomePhysicalDefaults) {
    struct Case {
        double factor, offset;
        const char* start;
        double expected;
    } cases[] = {{0.5, -40, "80", 0.0}, {2, 1, "3", 7}, {0.01, 0, "0.0000005", 5e-9}, {1, 0, "0.00000005", 0.0}};
    for (const Case& c : cases) {
        CDbAccess db;
        db.addMessage("M", 1, 0, 8, -1);
        CDbChannel& s = db.addSignal("S", 0, 8, true, c.factor, c.offset, 0, 0, 0, 1, -1, "", "");
        s.setAttribute("GenSigStartValue", c.start, false);
        kelvorndc::applyStartValues(db);
        EXPECT_NEAR(db.messages[0].signals[0].defaultValue, c.expected, 1e-12) << c.start;
    }
    CDbAccess bad;
    bad.addMessage("M", 1, 0, 8, -1);
    addPlain(bad, "S", 0, 8).setAttribute("GenSigStartValue", "abc", false);
    // A start value that is not a number ends the pass with an exception, so callers have to
    // expect std::invalid_argument here as well.
    EXPECT_THROW(kelvorndc::applyStartValues(bad), std::invalid_argument);
}

// The pass for start values also tidies the cycle time. A time of 0 clears both hasCycle and
// cycleFromDefault, so later code can rely on hasCycle alone.
TEST(Passes, ZeroCycleTimeCountsAsNone) {
    CDbAccess db;
    auto& m = db.addMessage("M", 1, 0, 8, -1);
    m.hasCycle = true;
    m.cycleFromDefault = true;
    m.cycleTime = 0;
    kelvorndc::applyStartValues(db);
    EXPECT_FALSE(db.messages[0].hasCycle);
    EXPECT_FALSE(db.messages[0].cycleFromDefault);
}

// A name counts as shared whether it repeats in another message or within the same one, so all
// three Speed signals get bit 1. The names themselves stay as they are, unlike in the passes that
// add suffixes.
TEST(Passes, SharedSignalNames) {
    CDbAccess db;
    db.addMessage("A", 1, 0, 8, -1);
    addPlain(db, "Speed", 0, 8);
    addPlain(db, "Other", 8, 8);
    db.addMessage("B", 2, 0, 8, -1);
    addPlain(db, "Speed", 0, 8);
    addPlain(db, "Speed", 8, 8);
    kelvorndc::flagSharedSignalNames(db);
    EXPECT_EQ(db.messages[0].signals[0].conflicts & 1, 1);
    EXPECT_EQ(db.messages[0].signals[1].conflicts & 1, 0);
    EXPECT_EQ(db.messages[1].signals[0].conflicts & 1, 1);
    EXPECT_EQ(db.messages[1].signals[1].conflicts & 1, 1);
    EXPECT_EQ(db.messages[1].signals[0].name, "Speed");
}

// Many names through the table (probing past taken slots): exactly the
// signals whose name occurs more than once are flagged.
TEST(Passes, SharedSignalNamesAmongMany) {
    CDbAccess db;
    std::map<std::string, int> counts;
    // Indexes 0, 3 and 6 draw 900 names from only 97, so these repeat. An Own name is unique,
    // because m * 7 + s differs for every pair with s below 7. In every fourth message a Twice
    // name stands at index 5 and is added once more after the loop.
    for (int m = 0; m < 300; ++m) {
        db.addMessage("M" + std::to_string(m), static_cast<uint32_t>(m + 1), 0, 8, -1);
        for (int s = 0; s < 7; ++s) {
            // Names repeat across messages for some indexes only, and once
            // within a message.
            const std::string name = (s % 3 == 0) ? "Common" + std::to_string((m * 7 + s) % 97)
                                     : (s == 5 && m % 4 == 0) ? "Twice" + std::to_string(m)
                                                              : "Own" + std::to_string(m * 7 + s);
            addPlain(db, name, s * 8, 8);
            ++counts[name];
        }
        if (m % 4 == 0) {
            addPlain(db, "Twice" + std::to_string(m), 56, 8);
            ++counts["Twice" + std::to_string(m)];
        }
    }
    kelvorndc::flagSharedSignalNames(db);
    std::size_t flagged = 0;
    for (const auto& message : db.messages) {
        for (const CDbChannel& s : message.signals) {
            // The map counts the names independently of the pass. Comparing in both directions
            // finds a missed repeat as well as a unique name flagged by mistake.
            EXPECT_EQ((s.conflicts & 1) != 0, counts[s.name] > 1) << s.name;
            flagged += (s.conflicts & 1) != 0;
        }
    }
    // Makes sure that the names really contained repeats; without them the loop would have nothing
    // to prove.
    EXPECT_GT(flagged, 0u);
}

TEST(Passes, BuildMultiplexers) {
    CDbAccess db;
    db.addMessage("M", 1, 0, 8, -1);
    // Indicator -2 makes this signal the switch. The pass takes it out of the signal list and
    // turns it into a multiplexer that inherits its name, length, value table and attributes.
    auto& sw = addPlain(db, "Mode", 0, 4, 1, -2);
    // The switch default is a whole number, so 2.7 becomes 2: the fraction is cut off, not
    // rounded.
    sw.defaultValue = 2.7;
    sw.vtable.edit().push_back({1, "one"});
    sw.setAttribute("A", "v", false);
    addPlain(db, "A", 8, 8, 1, 0);
    addPlain(db, "P", 16, 8);
    addPlain(db, "B", 8, 8, 1, 1);
    addPlain(db, "Q", 24, 8);
    // Signals with mux values but no switch cannot form a multiplexer. They stay in the plain list
    // and keep their values, so code that reads m.signals may meet a muxValue other than -1.
    db.addMessage("NoSwitch", 2, 0, 8, -1);
    addPlain(db, "X", 8, 8, 1, 0);
    addPlain(db, "Y", 8, 8, 1, 1);

    kelvorndc::buildMultiplexers(db);
    const auto& m = db.messages[0];
    ASSERT_EQ(m.signals.size(), 2u);  // the plain ones, in order
    EXPECT_EQ(m.signals[0].name, "P");
    EXPECT_EQ(m.signals[1].name, "Q");
    ASSERT_EQ(m.multiplexers.size(), 1u);
    const auto& mux = m.multiplexers[0];
    EXPECT_EQ(mux.name, "Mode");
    EXPECT_EQ(mux.switchBitLength, 4);
    EXPECT_EQ(mux.switchDefault, 2);
    EXPECT_EQ(mux.vtable.get().size(), 1u);
    EXPECT_EQ(mux.findAttribute("A"), "v");
    ASSERT_EQ(mux.signals.size(), 2u);
    EXPECT_EQ(mux.signals[0].name, "A");
    EXPECT_EQ(mux.signals[1].name, "B");
    EXPECT_EQ(mux.signals[1].muxValue, 1);

    const auto& n = db.messages[1];
    EXPECT_TRUE(n.multiplexers.empty());
    ASSERT_EQ(n.signals.size(), 2u);
    EXPECT_EQ(n.signals[1].muxValue, 1);
}

// A message is renamed while a later one has the same name, so the last keeps its name. The
// numbers run on through the pass: the first X becomes X_1, the third entry X_2.
TEST(Passes, SuffixDuplicateMessages) {
    CDbAccess db;
    for (const char* n : {"X", "Y", "X", "X"}) db.addMessage(n, 1, 0, 8, -1);
    kelvorndc::suffixDuplicateMessages(db);
    std::vector<std::string> names;
    for (const auto& m : db.messages) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"X_1", "Y", "X_2", "X"}));

    // A suffixed name meets later messages of that name: they count too.
    CDbAccess chained;
    // The first A becomes A_1 because of the later A, then meets the last A_1 and becomes A_1_2.
    // The second entry also meets the last A_1 and takes the next number, A_1_3.
    for (const char* n : {"A", "A_1", "A", "A_1"}) chained.addMessage(n, 1, 0, 8, -1);
    kelvorndc::suffixDuplicateMessages(chained);
    names.clear();
    for (const auto& m : chained.messages) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A_1_2", "A_1_3", "A", "A_1"}));

    // The results have 64 and 62 characters, and in both the whole name and the whole suffix are
    // kept.
    for (std::size_t length : {62u, 60u}) {
        CDbAccess longNames;
        const std::string name(length, 'n');
        longNames.addMessage(name, 1, 0, 8, -1);
        longNames.addMessage(name, 2, 0, 8, -1);
        kelvorndc::suffixDuplicateMessages(longNames);
        EXPECT_EQ(longNames.messages[0].name, name + "_1") << length;
    }

    // Many names: all distinct, none changes; one repeated far apart, only
    // its first takes a suffix.
    for (bool repeat : {false, true}) {
        CDbAccess many;
        for (int i = 0; i < 1000; ++i) many.addMessage("M" + std::to_string(i), 1, 0, 8, -1);
        if (repeat) many.addMessage("M500", 1, 0, 8, -1);
        kelvorndc::suffixDuplicateMessages(many);
        // With the repeat, M500 stands at index 500 and again at the end. The earlier one is
        // renamed to M500_1, and its neighbours must not change.
        for (int i = 0; i < 1000; ++i)
            EXPECT_EQ(many.messages[i].name, "M" + std::to_string(i) + (repeat && i == 500 ? "_1" : "")) << repeat;
    }
}

// Signals are treated the other way round from messages: the first keeps its name and the later
// ones are renamed. The suffix is the position in the message, so the repeats at index 2 and 3
// become s_2 and s_3, not s_1 and s_2.
TEST(Passes, CleanKcdNames) {
    CDbAccess db;
    db.addMessage("Motor Data", 1, 0, 8, -1);
    for (const char* n : {"s", "t", "s", "s"}) addPlain(db, n, 0, 1);
    kelvorndc::cleanKcdNames(db);
    EXPECT_EQ(db.messages[0].name, "Motor_Data");
    std::vector<std::string> names;
    for (const auto& s : db.messages[0].signals) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"s", "t", "s_2", "s_3"}));

    CDbAccess bad;
    bad.addMessage("bad\xFF", 1, 0, 8, -1);
    EXPECT_THROW(kelvorndc::cleanKcdNames(bad), std::invalid_argument);
}

}  // namespace

// Receivers: two in the record, more on the heap; copies and moves keep
// every entry wherever it is held.
TEST(Model, ReceiverListKeepsEntriesThroughCopiesAndMoves) {
    // The counts lie around the point where storage changes: 2 is the last that fits into the
    // record, 3 the first that needs the heap, and 9 makes the heap part grow.
    for (int count : {0, 1, 2, 3, 9}) {
        SCOPED_TRACE(count);
        kelvorndc::ReceiverList list;
        std::vector<int32_t> expected;
        for (int i = 0; i < count; ++i) {
            list.push_back(i * 7);
            expected.push_back(i * 7);
        }
        auto entries = [](const kelvorndc::ReceiverList& l) { return std::vector<int32_t>(l.begin(), l.end()); };
        kelvorndc::ReceiverList copy(list);
        EXPECT_EQ(entries(copy), expected);
        kelvorndc::ReceiverList assigned;
        // The target gets three entries first, so it already holds heap storage when it is
        // assigned to. The old entries must vanish even when the new list is empty or fits into
        // the record.
        assigned.push_back(1);
        assigned.push_back(2);
        assigned.push_back(3);
        assigned = copy;
        EXPECT_EQ(entries(assigned), expected);
        kelvorndc::ReceiverList moved(std::move(copy));
        EXPECT_EQ(entries(moved), expected);
        // ReceiverList promises more than a standard move does: the source is empty afterwards and
        // may be asked for its state.
        EXPECT_TRUE(copy.empty());
        assigned = std::move(moved);
        EXPECT_EQ(entries(assigned), expected);
        // The original is checked last, after its copy was moved away and assigned. It would have
        // changed by now if the copies shared their storage with it.
        EXPECT_EQ(entries(list), expected);
    }
}
