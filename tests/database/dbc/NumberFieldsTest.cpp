// Number fields of DBC lines at and beyond their type, and what a line
// loses: each value is taken exactly, or the line's object is left out and
// the loss recorded with its line (which makes the import a warning).
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sstream>
#include <string>
#include <vector>

#include "DbcTestSupport.h"
#include "database/core/DbCoreState.h"
#include "database/dbc/DbcImport.h"
#include "database/import/ReaderEntryPoints.h"
#include "database/open/DebugLog.h"
#include "database/open/ImportWriteBatch.h"
#include "kelvornStatus.h"

namespace {

using dbctest::dbc;
using dbctest::parseOnly;

// A frame line and a signal line with one field replaced by `value`.
struct Field {
    // The wording the parser uses for the field in its findings. It is compared as part of the
    // message prefix, so changing it in one place alone breaks the match.
    const char* name;
    // Builds the body text around the value. The pointer also identifies the field: the test
    // compares it with the builder functions to pick the expected line number and the object that
    // must be absent.
    std::string (*line)(const std::string& value);
    // Reads through at(0), which throws when the object was left out, so the test calls it just
    // for values that are expected to be taken.
    long long (*read)(const kelvorndc::CDbAccess& db);  // the field's value as read
};

// The value is pasted in as raw text, so signs, hexadecimal prefixes, fractions and empty strings
// reach the parser unchanged. The frame is the first body line and its signal the second, and the
// expected line numbers depend on that layout.
std::string frameWithId(const std::string& v) { return "BO_ " + v + " F: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n"; }
std::string frameWithLength(const std::string& v) { return "BO_ 1 F: " + v + " X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n"; }
std::string signalWithStart(const std::string& v) { return "BO_ 1 F: 8 X\n SG_ S : " + v + "|8@1+ (1,0) [0|0] \"\" X\n"; }
std::string signalWithLength(const std::string& v) { return "BO_ 1 F: 8 X\n SG_ S : 0|" + v + "@1+ (1,0) [0|0] \"\" X\n"; }
// The value directly follows the letter m, so "1.5" gives the indicator "m1.5".
std::string signalWithMux(const std::string& v) { return "BO_ 1 F: 8 X\n SG_ S m" + v + " : 0|8@1+ (1,0) [0|0] \"\" X\n"; }
// The frame and signal lines come first because the description must find signal S of frame 1.
// That puts the VAL_ statement on the third body line.
std::string valueDescription(const std::string& v) {
    return "BO_ 1 F: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\nVAL_ 1 S " + v + " \"v\" ;\n";
}

// Puts the extended flag back as bit 31 so that the result equals the number written in the text:
// for 4294967295 the flag alone supplies 2147483648. The cast comes before the shift so that bit
// 31 is reached in 64-bit arithmetic. The OR gives the same result whether or not identifier
// itself still carries that bit.
long long frameId(const kelvorndc::CDbAccess& db) {
    const auto& m = db.messages.at(0);
    return static_cast<long long>(m.identifier) | (static_cast<long long>(m.extended) << 31);
}
long long framePayload(const kelvorndc::CDbAccess& db) { return db.messages.at(0).payloadLength; }
long long startBit(const kelvorndc::CDbAccess& db) { return db.messages.at(0).signals.at(0).startBit; }
long long bitLength(const kelvorndc::CDbAccess& db) { return db.messages.at(0).signals.at(0).bitLength; }
long long muxValue(const kelvorndc::CDbAccess& db) { return db.messages.at(0).signals.at(0).muxValue; }
long long describedValue(const kelvorndc::CDbAccess& db) {
    return db.messages.at(0).signals.at(0).vtable.get().at(0).value;
}

// Runs one table over six fields. A taken value must be read back unchanged with no finding. A
// refused one must give exactly one finding and remove just the object that the field belongs to.
TEST(DbcNumberFields, EachValueIsTakenExactlyOrTheObjectIsLeftOutWithItsLine) {
    const Field frameId_{"frame identifier", frameWithId, frameId};
    const Field payload{"frame length", frameWithLength, framePayload};
    const Field start{"start bit", signalWithStart, startBit};
    const Field length{"length", signalWithLength, bitLength};
    const Field mux{"multiplexer value", signalWithMux, muxValue};
    const Field described{"value description value", valueDescription, describedValue};
    struct Case {
        // A reference, so the Field objects above must outlive the table. It also means that the
        // builder pointer compared in the loop is the one stored there.
        const Field& field;
        std::string value;
        const char* problem;  // null: taken
        long long expected;
    };
    // The identifier is bounded as an unsigned 32-bit number, the other fields as signed 32-bit
    // ones. Several refused values would look plausible if cut to 32 bits: 4294967304 is 2^32 + 8
    // and would become length 8, and 4294967295 would become description value -1. A negative
    // frame length such as -8 is within the type and is taken.
    const Case cases[] = {
        {frameId_, "4294967295", nullptr, 4294967295LL},
        {frameId_, "4294967296", "out of range", 0},
        {frameId_, "-1", "out of range", 0},
        {frameId_, "0x10", "malformed", 0},
        {frameId_, "1.5", "malformed", 0},
        {payload, "2147483647", nullptr, 2147483647LL},
        {payload, "2147483648", "out of range", 0},
        {payload, "-8", nullptr, -8},
        {payload, "0x8", "malformed", 0},
        {payload, "8.5", "malformed", 0},
        {start, "2147483647", nullptr, 2147483647LL},
        {start, "2147483648", "out of range", 0},
        {start, "-2147483648", nullptr, -2147483648LL},
        {start, "-2147483649", "out of range", 0},
        {start, "0x7", "malformed", 0},
        {start, "7.5", "malformed", 0},
        {start, "", "empty", 0},
        {length, "4294967304", "out of range", 0},
        {length, "8.0", "malformed", 0},
        {mux, "2147483647", nullptr, 2147483647LL},
        {mux, "2147483648", "out of range", 0},
        {mux, "1.5", "malformed", 0},
        {described, "-2147483648", nullptr, -2147483648LL},
        {described, "4294967295", "out of range", 0},
        {described, "0x1", "malformed", 0},
        {described, "2.5", "malformed", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field.name) + " \"" + c.value + "\"");
        auto db = parseOnly(dbc(c.field.line(c.value)));
        // The pointer is dereferenced below, so a failed parse has to stop here. The assertion
        // returns from the whole test, and the remaining cases do not run.
        ASSERT_TRUE(db);
        if (!c.problem) {
            // The streamed at(0) is evaluated only when the expectation fails, that is when there
            // is at least one finding, so it does not throw on the empty list of a passing case.
            EXPECT_TRUE(db->readerFindings.empty()) << db->readerFindings.at(0);
            EXPECT_EQ(c.field.read(*db), c.expected);
            continue;
        }
        // Exactly one finding is expected even when the frame is refused: the signal line that
        // follows it is dropped along with the frame and adds no finding of its own.
        ASSERT_EQ(db->readerFindings.size(), 1u);
        const std::string& finding = db->readerFindings.front();
        const std::string line = c.field.line == valueDescription ? "12" : c.field.line == frameWithId ||
                                                                               c.field.line == frameWithLength
                                                                           ? "10"
                                                                           : "11";
        EXPECT_EQ(finding.rfind("line " + line + ": " + c.field.name + " \"" + c.value + "\" " + c.problem + "; ", 0),
                  0u)
            << finding;
        // The object the field belongs to is not there; the rest is.
        if (c.field.line == frameWithId || c.field.line == frameWithLength) {
            EXPECT_TRUE(db->messages.empty());
        } else if (c.field.line == valueDescription) {
            // A bad description value costs just its table entry. The signal stays, and at(0)
            // would throw if it did not.
            EXPECT_TRUE(db->messages.at(0).signals.at(0).vtable.get().empty());
        } else {
            ASSERT_EQ(db->messages.size(), 1u);
            EXPECT_TRUE(db->messages.at(0).signals.empty());
        }
    }
}

// Checks the real-valued fields of a signal line. 1.7976931348623157e308 is the largest finite
// double and is taken, while 1.8e308 lies just beyond it. An empty offset is refused although an
// empty range bound is accepted.
TEST(DbcNumberFields, RealsBeyondADoubleOrNotNumbersLeaveTheSignalOut) {
    struct Case {
        const char* scaling;  // "(factor,offset) [min|max]"
        const char* finding;  // null: taken
    } cases[] = {
        {"(1.7976931348623157e308,0) [0|1]", nullptr},
        {"(1.8e308,0) [0|1]", "line 11: factor \"1.8e308\" out of range; signal \"S\" left out"},
        {"(1,-1.8e308) [0|1]", "line 11: offset \"-1.8e308\" out of range; signal \"S\" left out"},
        {"(0x10,0) [0|1]", "line 11: factor \"0x10\" malformed; signal \"S\" left out"},
        {"(1,) [0|1]", "line 11: offset \"\" empty; signal \"S\" left out"},
        {"(1,0) [0|1e999]", "line 11: range bound \"1e999\" out of range; signal \"S\" left out"},
        {"(1,0) [0|]", nullptr},  // an empty bound is the widest
        {"(1,0) [abc|1]", "line 11: range bound \"abc\" malformed; signal \"S\" left out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scaling);
        auto db = parseOnly(dbc(std::string("BO_ 1 F: 8 X\n SG_ S : 0|8@1+ ") + c.scaling + " \"\" X\n"));
        ASSERT_TRUE(db);
        // The frame must remain in both outcomes, since a bad real number costs the signal and not
        // its frame.
        ASSERT_EQ(db->messages.size(), 1u);
        if (c.finding) {
            // Comparing the whole vector checks the full text and, at the same time, that there is
            // no second finding.
            EXPECT_EQ(db->readerFindings, std::vector<std::string>{c.finding});
            EXPECT_TRUE(db->messages[0].signals.empty());
        } else {
            EXPECT_TRUE(db->readerFindings.empty());
            EXPECT_EQ(db->messages[0].signals.size(), 1u);
        }
    }
}

TEST(DbcNumberFields, WhatTheModelCannotHoldIsRecordedWithItsLine) {
    // 70 is well over the limit of 62 characters for signal names. The frame name of 63 and the
    // node name of 65 are each one over their limits of 62 and 64.
    const std::string longSignal(70, 's');
    const std::string longFrame(63, 'f');
    const std::string longNode(65, 'n');
    auto db = parseOnly(dbc("BU_: A " + longNode + " B\n"                                           // 10
                            "BO_ 1 F: 8 A\n"                                                       // 11
                            " SG_ " + longSignal + " : 0|8@1+ (1,0) [0|0] \"\" A\n"                 // 12
                            " SG_ " + std::string(62, 'k') + " : 8|8@1+ (1,0) [0|0] \"\" A\n"      // 13
                            "BO_ 2 " + longFrame + ": 8 A\n"                                       // 14
                            " SG_ T : 0|8@1+ (1,0) [0|0] \"\" A\n"                                  // 15
                            "\nSG_MUL_VAL_ 1 S Mux 8-8, 16-16;\n"));                                 // 17
    ASSERT_TRUE(db);
    const std::vector<std::string> expected = {
        "line 10: node name \"" + longNode + "\" longer than 64 characters; it and the further nodes of the line left out",
        "line 12: signal name \"" + longSignal + "\" longer than 62 characters; signal left out",
        "line 14: frame name \"" + longFrame + "\" longer than 62 characters; frame left out with its signals",
        "line 17: extended multiplexing (SG_MUL_VAL_) is not supported; statement ignored",
    };
    EXPECT_EQ(db->readerFindings, expected);
    ASSERT_EQ(db->messages.size(), 1u);
    ASSERT_EQ(db->messages[0].signals.size(), 1u);
    EXPECT_EQ(db->messages[0].signals[0].name, std::string(62, 'k'));
    // Only A is left: the node B is short enough, but it comes after the over-long name and is
    // dropped with it.
    ASSERT_EQ(db->ecus.size(), 1u);

    // Statements that name a frame by an identifier beyond 32 bits name none.
    auto references = parseOnly(dbc("BO_ 0 F: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n\n"  // 10, 11
                                     "CM_ BO_ 4294967296 \"c\";\n"                                // 13
                                     "VAL_ 4294967296 S 1 \"one\" ;\n"                            // 14
                                     "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 1000;\n"              // 15
                                     "BA_ \"GenMsgCycleTime\" BO_ 4294967296 100;\n"              // 16
                                     "SIG_VALTYPE_ 4294967296 S : 1;\n"));                        // 17
    ASSERT_TRUE(references);
    EXPECT_EQ(references->readerFindings,
              (std::vector<std::string>{"line 13: frame identifier out of range; comment ignored",
                                        "line 14: frame identifier out of range; value descriptions ignored",
                                        "line 16: frame identifier out of range; attribute ignored",
                                        "line 17: frame identifier out of range; value type ignored"}));
    ASSERT_EQ(references->messages.size(), 1u);
    // The frame was given identifier 0 on purpose: 4294967296 is 2^32, and its low 32 bits are 0.
    // A reader that cut the number would attach the comment, cycle time and description to this
    // frame, and the checks below would fail.
    const auto& frame0 = references->messages[0];
    EXPECT_EQ(frame0.comment, "");
    EXPECT_FALSE(frame0.hasCycle);
    EXPECT_TRUE(frame0.signals.at(0).vtable.get().empty());

    // The keyword alone, as the NS_ list names it, loses nothing.
    auto listed = parseOnly("VERSION \"\"\n\nNS_ :\n\tSG_MUL_VAL_\n\nBS_:\n");
    // The text is passed without dbc() because it brings its own version line and NS_ list.
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->readerFindings.empty());
}

// Attribute values the reader turns into bits (J1939 identifier parts and
// mode, and the node numbers the import reads): a value beyond its bits is
// recorded with its line and not taken, never cut to its low bits.
TEST(DbcNumberFields, AttributeNumbersBeyondTheirBitsAreRecordedAndNotTaken) {
    // All the attribute statements below refer to this frame by its identifier 256, so the two
    // have to change together.
    const std::string frame = "BO_ 256 A: 8 X\n";  // line 10
    // In J1939 mode the frame's number moves up by eight bits, which leaves the low byte for the
    // source address: 256 becomes 0x10000.
    const uint32_t pgn = 256u << 8;
    struct Case {
        std::string lines;    // from line 11
        const char* finding;  // null: taken
        // Built as the extended bit, the priority at bit 26, the moved frame number and the source
        // address. Priority 7 gives 0x80000000 + 0x1C000000 + 0x10000 = 0x9C010000. A refused part
        // adds nothing, so priority 8 gives 0x80010000.
        uint32_t identifier;  // the frame's identifier after the parse
    };
    // Each pair sits at the edge of its part: priority takes 7 but not 8, the source address 255
    // but not 256. Defaults set through BA_DEF_DEF_ are checked like values set on the frame.
    // Findings about the mode name it "J1939PGN" even where the statement says "1939PGN".
    const Case cases[] = {
        {"BA_ \"J1939PGPrio\" BO_ 256 7;\nBA_ \"1939PGN\" 1;\n", nullptr, 0x80000000u | (7u << 26) | pgn},
        {"BA_ \"J1939PGPrio\" BO_ 256 8;\nBA_ \"1939PGN\" 1;\n",
         "line 11: attribute \"J1939PGPrio\" value \"8\" out of range; not taken", 0x80000000u | pgn},
        {"BA_ \"J1939PGSrc\" BO_ 256 255;\nBA_ \"1939PGN\" 1;\n", nullptr, 0x80000000u | pgn | 255u},
        {"BA_ \"J1939PGSrc\" BO_ 256 256;\nBA_ \"1939PGN\" 1;\n",
         "line 11: attribute \"J1939PGSrc\" value \"256\" out of range; not taken", 0x80000000u | pgn},
        {"BA_ \"J1939PGSrc\" BO_ 256 -1;\nBA_ \"1939PGN\" 1;\n",
         "line 11: attribute \"J1939PGSrc\" value \"-1\" out of range; not taken", 0x80000000u | pgn},
        {"BA_ \"J1939PGSrc\" BO_ 256 1.5;\nBA_ \"1939PGN\" 1;\n",
         "line 11: attribute \"J1939PGSrc\" value \"1.5\" malformed; not taken", 0x80000000u | pgn},
        {"BA_ \"J1939PGDp\" BO_ 256 2;\nBA_ \"1939PGN\" 1;\n",
         "line 11: attribute \"J1939PGDp\" value \"2\" out of range; not taken", 0x80000000u | pgn},
        {"BA_DEF_DEF_ \"J1939PGSrc\" 4294967297;\nBA_DEF_DEF_ \"J1939PGN\" 1;\n",
         "line 11: attribute \"J1939PGSrc\" value \"4294967297\" out of range; not taken", 0x80000000u | pgn},
        {"BA_DEF_DEF_ \"J1939PGPrio\" 9;\nBA_DEF_DEF_ \"J1939PGN\" 1;\n",
         "line 11: attribute \"J1939PGPrio\" value \"9\" out of range; not taken", 0x80000000u | pgn},
        // The mode is on for any number but 0; one beyond 32 bits is not read as 0.
        {"BA_ \"1939PGN\" 4294967296;\n",
         "line 11: attribute \"J1939PGN\" value \"4294967296\" out of range; not taken", 256u},
        {"BA_ \"1939PGN\" 4294967295;\n", nullptr, 0x80000000u | pgn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        auto db = parseOnly(dbc(frame + c.lines));
        ASSERT_TRUE(db);
        ASSERT_EQ(db->messages.size(), 1u);
        EXPECT_EQ(db->messages[0].identifier, c.identifier);
        // The finding matters as much as the identifier: a mode value of 4294967296 leaves the
        // identifier at 256, just as a mode that is off would, so only the recorded line shows
        // that a value was refused. The null check comes first because a string must not be built
        // from a null pointer.
        EXPECT_EQ(db->readerFindings, c.finding ? std::vector<std::string>{c.finding} : std::vector<std::string>{});
    }

    // Node numbers: recorded at the line of the value, and the import
    // does not take them.
    auto nodes = parseOnly(dbc("BU_: N\n"                                                  // 10
                               "BA_DEF_ BU_ \"NmStationAddress\" INT 0 65535;\n"           // 11
                               "BA_DEF_ BU_ \"NmJ1939Function\" INT 0 65535;\n"            // 12
                               "BA_DEF_DEF_ \"NmJ1939Function\" 256;\n"                    // 13
                               "BA_ \"NmStationAddress\" BU_ N 256;\n"                     // 14
                               "BA_ \"NmJ1939AAC\" BU_ N 2;\n"                             // 15
                               "BA_ \"NmJ1939IdentityNumber\" BU_ N 2097151;\n"));         // 16
    ASSERT_TRUE(nodes);
    EXPECT_EQ(nodes->readerFindings,
              (std::vector<std::string>{
                  "line 13: attribute \"NmJ1939Function\" value \"256\" out of range; not taken",
                  "line 14: attribute \"NmStationAddress\" value \"256\" out of range; not taken",
                  "line 15: attribute \"NmJ1939AAC\" value \"2\" out of range; not taken"}));
    ASSERT_EQ(nodes->ecus.size(), 1u);
    // The name equals the identity number alone, so the refused function, address and
    // arbitrary-address values have left no bits in it.
    EXPECT_EQ(kelvorndc::getJ1939Name(nodes->ecus[0]), 2097151u);  // only the identity number is taken
}

// KCD numbers: taken exactly (hexadecimal too), or not taken and recorded
// with their line.
TEST(DbcNumberFields, KcdValuesAreTakenExactlyOrRecordedWithTheirLine) {
    struct Case {
        std::string message;  // the message element, from line 3 of the file
        const char* finding;  // null: taken
        // Called for refused values too, unlike the reader in Field: a bad KCD number leaves its
        // message and signal in place with the default value, so at(0) still finds them.
        long long (*read)(const kelvorndc::CDbAccess& db);
        long long expected;  // the value read (the default when refused)
    };
    auto channel = [](const std::string& bitfield) {
        return "<message name=\"M\">\n<id>1</id>\n<channel name=\"S\">\n<bitfield " + bitfield +
               "/>\n</channel>\n</message>\n";
    };
    auto id = [](const std::string& text) { return "<message name=\"M\">\n<id>" + text + "</id>\n</message>\n"; };
    auto bytes = [](const std::string& text) {
        return "<message name=\"M\">\n<id>1</id>\n<bytes>" + text + "</bytes>\n</message>\n";
    };
    // Reads the identifier without adding the extended flag, unlike frameId, so the expected
    // values are the plain numbers from the file.
    auto rawId = [](const kelvorndc::CDbAccess& db) { return static_cast<long long>(db.messages.at(0).identifier); };
    // A KCD id ends at 2147483647, half the range of a DBC identifier. Hexadecimal is accepted
    // here, whereas the DBC cases refuse it as malformed.
    const Case cases[] = {
        {id("2147483647"), nullptr, rawId, 2147483647LL},
        {id("0x1FFFFFFF"), nullptr, rawId, 0x1FFFFFFF},
        {id("2147483648"), "line 4: id \"2147483648\" out of range; value not taken", rawId, 0},
        {id("-1"), "line 4: id \"-1\" out of range; value not taken", rawId, 0},
        {id("1.5"), "line 4: id \"1.5\" malformed; value not taken", rawId, 0},
        {bytes("2147483648"), "line 5: bytes \"2147483648\" out of range; value not taken", framePayload, 0},
        {bytes("64"), nullptr, framePayload, 64},
        {channel("start=\"2147483648\" bits=\"8\""),
         "line 6: start \"2147483648\" out of range; value not taken", startBit, 0},
        {channel("start=\"-2147483648\" bits=\"8\""), nullptr, startBit, -2147483648LL},
        {channel("start=\"0\" bits=\"4294967304\""), "line 6: bits \"4294967304\" out of range; value not taken",
         bitLength, 0},
        {channel("start=\"0\" bits=\"8.5\""), "line 6: bits \"8.5\" malformed; value not taken", bitLength, 0},
        {channel("start=\"0\" bits=\"\""), "line 6: bits \"\" empty; value not taken", bitLength, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::istringstream in("<?xml version=\"1.0\"?>\n<kelcan_config>\n" + c.message + "</kelcan_config>\n");
        kelvorndc::CDbAccess db;
        // The parse must report success even for the refused values, because a value that is not
        // taken is a finding and not a failure.
        ASSERT_EQ(db.parse(in), kelvorndc::CXmlParser::kParsed);
        EXPECT_EQ(c.read(db), c.expected);
        EXPECT_EQ(db.readerFindings, c.finding ? std::vector<std::string>{c.finding} : std::vector<std::string>{});
    }
}

// What the parser left out reaches the debug log with the file and line,
// and the import ends with its warning status.
TEST(DbcNumberFields, TheImportWarnsAndLogsWhatItLeftOut) {
    // The sysroot variable and the empty file have to be in place before the switch is reset and
    // the imports run. The log is read back from the same directory under this root.
    keltest::TempDir root;
    keltest::ScopedEnv sysroot("KELVORN_SYSROOT", root.path());
    keltest::writeFile(root.file("qvDbLog/qvDbLog"), "");
    kelvorndb::resetDebugLogSwitch();
    const std::string longName = root.file("long.dbc");
    const std::string multiplexed = root.file("mux.dbc");
    const std::string wrapped = root.file("wrapped.dbc");
    keltest::writeFile(longName, dbc("BO_ 1 F: 8 X\n SG_ " + std::string(70, 'L') + " : 0|8@1+ (1,0) [0|0] \"\" X\n"));
    keltest::writeFile(multiplexed, dbc("BO_ 1 F: 8 X\n SG_ Mux M : 0|8@1+ (1,0) [0|0] \"\" X\n"
                                        " SG_ S m8 : 8|8@1+ (1,0) [0|0] \"\" X\n\nSG_MUL_VAL_ 1 S Mux 8-8, 16-16;\n"));
    keltest::writeFile(wrapped, dbc("BO_ 4294967296 F: 8 X\n"));

    cEnsStatus status;
    kelvorndb::DbIndex index;
    kelvorndb::openDatabaseFile(":memory:", ":leftout:", &index, status);
    ASSERT_FALSE(status.IsFatal());
    {
        // The three imports share one batch. The inner scope ends the batch's life before the
        // database slot is closed below.
        kelvorndb::ImportWriteBatch batch(index);
        // A loss gives the warning status for the file, and the next import in the same batch
        // still runs.
        EXPECT_EQ(kelvorndb::importDbcKcd(longName.c_str(), &index), kelvornWarnDbImport);
        EXPECT_EQ(kelvorndb::importDbcKcd(multiplexed.c_str(), &index), kelvornWarnDbImport);
        EXPECT_EQ(kelvorndb::importDbcKcd(wrapped.c_str(), &index), kelvornWarnDbImport);
        EXPECT_EQ(batch.finish(), SQLITE_OK);
    }
    cEnsStatus closed;
    kelvorndb::closeDatabaseSlot(index, true, closed);

    const std::string log = keltest::readFile(root.file("qvDbLog/qvDbLog.txt"));
    // Each expected entry carries the full path of its file, so a finding logged against the wrong
    // file does not match. The search is for a substring, which leaves room for whatever else the
    // log puts on a line.
    for (const std::string& line :
         {"DBC file \"" + longName + "\", line 11: signal name \"" + std::string(70, 'L') +
              "\" longer than 62 characters; signal left out",
          "DBC file \"" + multiplexed + "\", line 14: extended multiplexing (SG_MUL_VAL_) is not supported; "
                                        "statement ignored",
          "DBC file \"" + wrapped + "\", line 10: frame identifier \"4294967296\" out of range; frame left out "
                                   "with its signals"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // Resets the switch once more so that the state set up for this temporary directory is not
    // carried into later tests of the same process.
    kelvorndb::resetDebugLogSwitch();
}

}  // namespace
