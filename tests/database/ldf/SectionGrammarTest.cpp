// Whole-file parses: the top-level dispatcher, the statements and every
// section's entries, and where a broken file fails.
#include <gtest/gtest.h>

#include "database/ldf/LdfModel.h"
#include "kelvornStatus.h"
#include "tests/database/ldf/LdfTestSupport.h"

namespace {

using namespace kelvornldf;
using ldftest::parseText;

// Joins the names with commas so that a list can be compared in one check. The list must not be
// null, while an empty one gives an empty string.
std::string names(const ToStringList* list) {
    std::string out;
    for (const char* name : list->names) out += std::string(out.empty() ? "" : ",") + name;
    return out;
}

// The file is not empty, so it opens, but it holds no token and the model keeps its defaults. The
// signal map and the schedule list exist and are empty, whereas nodes is null, so a reader may
// walk the first two at once but has to test nodes before using it.
TEST(TopLevel, CommentsOnlyGiveTheDefaults) {
    const auto parsed = parseText("/* nothing */\n// at all\n");
    ASSERT_EQ(parsed.code(), 0) << parsed.error;
    const ToLinDB& db = *parsed.model;
    EXPECT_FALSE(db.descriptionFileSeen);
    EXPECT_DOUBLE_EQ(db.speed.value, 19.2);
    EXPECT_STREQ(db.speed.unit, "kbps");
    EXPECT_STREQ(db.channelName, "Cluster");
    EXPECT_FALSE(db.nodes);
    EXPECT_TRUE(db.signals->empty());
    EXPECT_TRUE(db.scheduleTables->items.empty());
    ASSERT_TRUE(db.stringPool);
}

// Keywords work in either case here, a blank may stand before the semicolon, a version needs no
// quotes, a comma serves as the decimal point and a unit may touch its number. Of the two speeds
// the later one stays.
TEST(TopLevel, HeaderStatementsInEveryForm) {
    const auto parsed = parseText(
        "lin_description_file ; LIN_PROTOCOL_VERSION = 2.1; LIN_language_version = \"2.2\";\n"
        "LIN_speed = 10,4 kbps; LIN_speed = 19.2kbps; Channel_name = \"DB\";");
    ASSERT_EQ(parsed.code(), 0) << parsed.error;
    const ToLinDB& db = *parsed.model;
    EXPECT_TRUE(db.descriptionFileSeen);
    EXPECT_STREQ(db.protocolVersion.text, "2.1");
    EXPECT_STREQ(db.languageVersion.text, "2.2");
    EXPECT_DOUBLE_EQ(db.speed.value, 19.2);
    EXPECT_STREQ(db.channelName, "DB");
}

// Several section names begin alike, such as signals, signal_groups and the encoding types, so a
// prefix must be long enough to tell them apart. Checking the size of each map shows that no
// section landed in another's place, and the encoding keyword may even run on with "_Anything".
TEST(TopLevel, SectionKeywordsIgnoreCaseAndMatchByPrefix) {
    const auto parsed = parseText(
        "signals { s: 8, 0, M; }\n"
        "DIAGNOSTIC_ADDRESSES { A: 1; B: 0x02; }\n"
        "Diagnostic_signals { d: 8, 0; }\n"
        "Signal_Encoding_Types_Anything { e { bcd_value; } }\n"
        "signal_groups { g: 16 { s, 0; } }\n");
    ASSERT_EQ(parsed.code(), 0) << parsed.error;
    const ToLinDB& db = *parsed.model;
    EXPECT_EQ(db.signals->size(), 1u);
    EXPECT_EQ(db.diagnosticAddresses->size(), 2u);
    EXPECT_EQ(db.diagnosticSignals->size(), 1u);
    EXPECT_EQ(db.signalEncodingTypes->size(), 1u);
    EXPECT_EQ(db.signalGroups->size(), 1u);
}

// The wrong case does not make this an unknown statement to pass over, as LDF_file_revision is. It
// ends the parse, and no model is handed out.
TEST(TopLevel, ChannelNameKeywordIsCaseSensitive) {
    const auto parsed = parseText("channel_name = \"x\";");
    EXPECT_EQ(parsed.code(), kLdfUnexpectedToken);
    EXPECT_FALSE(parsed.model);
}

// Repeated sections follow different rules. A second Frames or Nodes section takes the place of
// the first.
TEST(TopLevel, SecondFramesReplacesAndRepresentationsAccumulate) {
    const auto parsed = parseText(
        "Frames { F1: 1, M { } } Frames { F2: 2, M, 1 { } }\n"
        "Signal_representation { E1: a; } Signal_representation { E2: b, c; E1: d; }\n"
        "Nodes { Master: M, 5 ms, 0.1 ms; Slaves: S1; } Nodes { Master: N, 1 ms, 0 ms; Slaves: S2; }");
    ASSERT_EQ(parsed.code(), 0) << parsed.error;
    const ToLinDB& db = *parsed.model;
    ASSERT_EQ(db.frames->size(), 1u);
    EXPECT_STREQ(db.frames->begin()->first, "F2");
    // Representations are gathered across sections, and within them by encoding name, so E1 ends
    // up with a from the first section and d from the second.
    ASSERT_EQ(db.signalRepresentations->size(), 2u);
    EXPECT_EQ(names(db.signalRepresentations->at("E1")), "a,d");
    EXPECT_EQ(names(db.signalRepresentations->at("E2")), "b,c");
    EXPECT_STREQ(db.nodes->master->name, "N");
}

// An unknown statement is skipped up to its semicolon and an unknown block up to its matching
// brace, nested ones included. The stray closing brace is passed over as well, and the parse still
// reaches the Signals section.
TEST(TopLevel, UnknownStatementsAndBlocksAreSkipped) {
    const auto parsed = parseText(
        "LDF_file_revision = \"1.0\"; LIN_sig_byte_order_big_endian;\n"
        "Unknown_section { a { b } c; }\n"
        "} Signals { s: 1, 0, M; }");
    ASSERT_EQ(parsed.code(), 0) << parsed.error;
    EXPECT_EQ(parsed.model->signals->size(), 1u);
}

// Each row gives a broken text with the code and the exact message it must produce. The name
// serves only to identify the row when a check fails.
TEST(TopLevel, FailuresAndTheirCodes) {
    struct Case {
        const char* name;
        const char* text;
        std::int32_t code;
        const char* error;
    };
    // Columns count from 1: "LIN_description_file" has 20 characters, so after one blank Signals
    // is found at column 22. A master takes two or four measures, so after a third one the
    // semicolon at column 41 stands where the fourth should begin. Subsection keywords such as
    // Slaves keep their case, unlike the section names. An unknown word at the very end is skipped
    // in search of its end, and so reports the end of the file.
    const Case cases[] = {
        {"unknown_last_token", "Signals { } trailing", kLdfUnexpectedEnd, "UNEXPECTED END OF FILE"},
        {"description_without_semicolon", "LIN_description_file Signals { }", kLdfUnexpectedToken,
         "UNEXPECTED TOKEN: Token=\"Signals\" Row=1 Column=22"},
        {"version_runs_to_end", "LIN_protocol_version = 2.1", kLdfUnexpectedEnd, "UNEXPECTED END OF FILE"},
        // A node failing without a code leaves the internal error.
        {"hex_signal_size", "Signals { s: 0x8, 0, M; }", kLdfInternal, "internal error"},
        {"speed_without_unit", "LIN_speed = 19.2; Nodes", kLdfUnexpectedToken,
         "UNEXPECTED TOKEN: Token=\"Nodes\" Row=1 Column=19"},
        {"section_without_end", "Frames { F: 1, M { }", kLdfUnexpectedEnd, "UNEXPECTED END OF FILE"},
        {"duplicate_frame_signal", "Frames { F: 1, M { a, 0; a, 8; } }", kLdfDuplicateIdent,
         "DUPLICATED IDENT: \"a\"   Zeile=1"},
        {"master_with_three_measures", "Nodes { Master: M, 5 ms, 0.1 ms, 48 bits; Slaves: S; }", kLdfUnexpectedToken,
         "UNEXPECTED TOKEN: Token=\";\" Row=1 Column=41"},
        {"slaves_in_lower_case", "Nodes { Master: M, 5 ms, 1 ms; slaves: S; }", kLdfUnexpectedToken,
         "UNEXPECTED TOKEN: Token=\"slaves\" Row=1 Column=39"},
        {"schedule_entry_starts_with_number", "Schedule_tables { T { 5 delay 1 ms; } }", kLdfInternal,
         "internal error"},
    };
    for (const Case& c : cases) {
        const auto parsed = parseText(c.text);
        EXPECT_EQ(parsed.code(), c.code) << c.name;
        EXPECT_EQ(parsed.error, c.error) << c.name;
        // A failed parse hands out no model, even when complete sections came before the broken
        // one.
        EXPECT_FALSE(parsed.model) << c.name;
    }
}

// Covers the two ways to write an initial value, the optional subscribers, and a name that is
// defined twice.
TEST(Sections, SignalInitialValuesAndRepeatedNames) {
    const auto parsed = parseText(
        "Signals { a: 40, {5, 4, 0x3}, M, S1, S2; b: 8, 7, M; c: 1, 0, M; c: 2, 1, N, S3; }");
    ASSERT_EQ(parsed.code(), 0) << parsed.error;
    const auto& signals = *parsed.model->signals;
    const ToSignal& a = *signals.at("a");
    // The braces decide this. The list is kept as written, three values for a 40-bit signal, and
    // hexadecimal and decimal numbers may be mixed in it.
    EXPECT_FALSE(a.isScalar);
    EXPECT_EQ(a.initialValue->items, (ToSmallVector<std::uint64_t>{5, 4, 3}));
    EXPECT_EQ(names(a.subscribers.get()), "S1,S2");
    const ToSignal& b = *signals.at("b");
    EXPECT_TRUE(b.isScalar);
    EXPECT_EQ(b.initialValue->items, (ToSmallVector<std::uint64_t>{7}));
    // Without subscribers the list is empty but present, since names() would dereference a null
    // one.
    EXPECT_EQ(names(b.subscribers.get()), "");
    // The second definition overwrites, the initial values pile up.
    const ToSignal& c = *signals.at("c");
    // Size, publisher and subscribers come from the second definition, c: 2, 1, N, S3, while its
    // initial value 1 is added behind the 0 of the first.
    EXPECT_EQ(c.size, 2u);
    EXPECT_STREQ(c.publisher, "N");
    EXPECT_EQ(names(c.subscribers.get()), "S3");
    EXPECT_EQ(c.initialValue->items, (ToSmallVector<std::uint64_t>{0, 1}));
}

// Without a length the identifier decides. The three ids differ only in bits 4 and 5: 0x10 gives 2
// bytes, 0x20 gives 4 and 0x30 gives 8. A length that is written wins, so d has 3 bytes although
// its id is 0x30 as well.
TEST(Sections, FrameLengthFollowsTheIdentifierWhenMissing) {
    const auto parsed = parseText("Frames { a: 0x10, M { } b: 0x20, M { } c: 0x30, M { } d: 0x30, M, 3 { s, 0; } }");
    ASSERT_EQ(parsed.code(), 0) << parsed.error;
    const auto& frames = *parsed.model->frames;
    EXPECT_EQ(frames.at("a")->length, 2u);
    EXPECT_EQ(frames.at("b")->length, 4u);
    EXPECT_EQ(frames.at("c")->length, 8u);
    EXPECT_EQ(frames.at("d")->length, 3u);
    EXPECT_EQ(frames.at("d")->signalOffsets->at("s"), 0u);
}

// An event-triggered frame has parts that may be left out, and what follows the colon, a name or a
// number, tells the forms apart.
TEST(Sections, EventTriggeredSporadicAndDiagnosticFrames) {
    const auto parsed = parseText(
        "Event_triggered_frames { E1: Res, 0x06, F1, F2; E2: 7, F3; E3: 8; }\n"
        "Sporadic_frames { S: F1, F2; }\n"
        "Diagnostic_frames { MasterReq: 0x3c { B0, 0; B1, 8; } }");
    ASSERT_EQ(parsed.code(), 0) << parsed.error;
    const ToLinDB& db = *parsed.model;
    const ToEventTriggeredFrame& e1 = *db.eventTriggeredFrames->at("E1");
    EXPECT_STREQ(e1.collisionTable, "Res");
    EXPECT_EQ(e1.id, 6u);
    EXPECT_EQ(names(e1.frameNames.get()), "F1,F2");
    // Here the number comes straight after the colon, so there is no collision table and its text
    // is empty, not null.
    EXPECT_STREQ(db.eventTriggeredFrames->at("E2")->collisionTable, "");
    // An entry may stop after its id. The list of frames then exists without names.
    EXPECT_EQ(db.eventTriggeredFrames->at("E3")->frameNames->names.size(), 0u);
    EXPECT_EQ(names(db.sporadicFrames->at("S")->frameNames.get()), "F1,F2");
    EXPECT_EQ(db.diagnosticFrames->at("MasterReq")->id, 0x3Cu);
    EXPECT_EQ(db.diagnosticFrames->at("MasterReq")->signalOffsets->size(), 2u);
}

// The third and fourth measures, header length and response tolerance, come as a pair or not at
// all.
TEST(Sections, MasterWithTwoOrFourMeasures) {
    const auto two = parseText("Nodes { Master: M, 5 ms, 0.1 ms; Slaves: S1, S2; }");
    ASSERT_EQ(two.code(), 0) << two.error;
    const ToMaster& m2 = *two.model->nodes->master;
    EXPECT_DOUBLE_EQ(m2.timeBase.value, 5);
    EXPECT_STREQ(m2.timeBase.unit, "ms");
    EXPECT_DOUBLE_EQ(m2.jitter.value, 0.1);
    // With two measures these defaults apply: 48 bits for the header and 40 percent for the
    // tolerance.
    EXPECT_EQ(m2.maxHeaderLength, 48u);
    EXPECT_DOUBLE_EQ(m2.responseTolerance, 40.0);
    EXPECT_EQ(names(two.model->nodes->slaves.get()), "S1,S2");
    // The header length is stored as a whole number, and 40.7 is cut to 40, not rounded up. The
    // list of slaves may be empty.
    const auto four = parseText("NODES { Master: M, 5 ms, 0.1 ms, 40.7 bits, 30 %; Slaves: ; }");
    ASSERT_EQ(four.code(), 0) << four.error;
    EXPECT_EQ(four.model->nodes->master->maxHeaderLength, 40u);
    EXPECT_DOUBLE_EQ(four.model->nodes->master->responseTolerance, 30);
    // Zeros right after the decimal point must keep their weight. Reading the digits behind it as
    // a plain number would turn 0.0098 into the same value as 0.98.
    const auto leadingZeros = parseText("Nodes { Master: M, 0.0098 ms, 0.0123456789 ms; Slaves: ; }");
    ASSERT_EQ(leadingZeros.code(), 0) << leadingZeros.error;
    EXPECT_DOUBLE_EQ(leadingZeros.model->nodes->master->timeBase.value, 0.0098);
    EXPECT_DOUBLE_EQ(leadingZeros.model->nodes->master->jitter.value, 0.0123456789);
}

// A name list may end with or without a semicolon, and a configuration may hold no nodes.
TEST(Sections, CompositesAndTheirDuplicates) {
    const auto parsed = parseText(
        "composite { configuration C1 { N1 { a, b } N2 { c; } } configuration C2 { } }");
    ASSERT_EQ(parsed.code(), 0) << parsed.error;
    const ToCompositeMap& composites = *parsed.model->composites;
    ASSERT_EQ(composites.size(), 2u);
    EXPECT_EQ(composites.at("C1")->at("N1")->names.size(), 2u);
    // A repeated configuration name is an error, unlike a repeated signal or schedule table, and
    // the message names the second one.
    const auto twice = parseText("composite { configuration C1 { } configuration C1 { } }");
    EXPECT_EQ(twice.code(), kLdfDuplicateIdent);
    EXPECT_EQ(twice.error, "DUPLICATED IDENT: \"C1\"   Zeile=1");
}

// Six entries are kept out of seven. The unknown one is skipped up to its own semicolon, past the
// semicolon inside its braces, and leaves no gap in the list.
TEST(Sections, EncodingTypesSkipUnknownEntriesAndClampNegativeBounds) {
    const auto parsed = parseText(
        "Signal_encoding_types { E {\n"
        "  logical_value, 0, \"off\"; logical_value, 1;\n"
        "  physical_value, -5, 200, 0.5, -20, \"\xC2\xB0" "C\";\n"
        "  physical_value, 0, - 1, 1, 0;\n"
        "  something, { 1 ; 2 }, 3;\n"
        "  bcd_value; ascii_value;\n"
        "} }");
    ASSERT_EQ(parsed.code(), 0) << parsed.error;
    const ToSETList& list = *parsed.model->signalEncodingTypes->at("E");
    // The casts below go by position and are not checked at run time, so the number of entries has
    // to be right before they are used.
    ASSERT_EQ(list.items.size(), 6u);
    const auto& logical = static_cast<const ToSETLogicalValue&>(*list.items[0]);
    EXPECT_STREQ(logical.text, "off");
    // A logical value without a text gives an empty string, not a null pointer.
    EXPECT_STREQ(static_cast<const ToSETLogicalValue&>(*list.items[1]).text, "");
    const auto& physical = static_cast<const ToSETPhysicalRange&>(*list.items[2]);
    // Both bounds are unsigned. A negative lower bound becomes 0, so -5 turns into 0, and a
    // negative upper bound becomes 0xFFFF, as "- 1" does below even with a blank after the sign.
    // The offset is a floating-point number and keeps its minus.
    EXPECT_EQ(physical.minValue, 0u);
    EXPECT_EQ(physical.maxValue, 200u);
    EXPECT_DOUBLE_EQ(physical.scale, 0.5);
    EXPECT_DOUBLE_EQ(physical.offset, -20);
    // The literal is written in two pieces because a hexadecimal escape would otherwise take the C
    // as one more digit.
    EXPECT_STREQ(physical.text, "\xC2\xB0" "C");
    EXPECT_EQ(static_cast<const ToSETPhysicalRange&>(*list.items[3]).maxValue, 0xFFFFu);
    EXPECT_EQ(list.items[4]->kind, kSetBcd);
    EXPECT_EQ(list.items[5]->kind, kSetAscii);
    // The text of a logical value must be quoted. The entry fails without a code of its own, which
    // ends as the internal error.
    const auto unquoted = parseText("Signal_encoding_types { E { logical_value, 0, off; } }");
    EXPECT_EQ(unquoted.code(), kLdfInternal);
}

// Node A lists its configurable frames with ids, once with "=" and once with ":", while B and C
// give names only. Node A also appears twice, to show how the two blocks combine.
TEST(Sections, NodeAttributesBothConfigurableFrameFormsAndRepeats) {
    const auto parsed = parseText(
        "Node_attributes {\n"
        "  A { LIN_protocol = \"2.0\"; configured_NAD = 0x20; product_id = 0x2345, 0x4553, 1;\n"
        "      response_error = Err; P2_min = 150 ms; ST_min = 50 ms; Lin_Protocol = 9;\n"
        "      configurable_frames { F1 = 0x10; F2 : 2 , } }\n"
        "  B { LIN_protocol = 2.1; initial_NAD = 1; product_id = 1, 2;\n"
        "      fault_state_signals = s1, s2; N_As_timeout = 1000 ms;\n"
        "      configurable_frames { F1; F2; } }\n"
        "  C { configurable_frames { F1 F2 } }\n"
        "  A { P2_min = 100 ms; }\n"
        "}");
    ASSERT_EQ(parsed.code(), 0) << parsed.error;
    const auto& attributes = *parsed.model->nodeAttributes;
    const ToNodeAttributes& a = *attributes.at("A");
    // The line "Lin_Protocol = 9", written in another case, does not overwrite the protocol.
    EXPECT_STREQ(a.protocol.text, "2.0");
    EXPECT_EQ(*a.configuredNad, 0x20u);
    EXPECT_EQ(a.productId->supplierId, 0x2345);
    EXPECT_EQ(*a.productId->variant, 1u);
    EXPECT_STREQ(a.responseError, "Err");
    EXPECT_DOUBLE_EQ(a.p2Min->value, 100);  // the later block wins
    EXPECT_DOUBLE_EQ(a.stMin->value, 50);   // and the earlier one's rest stays
    // The form that was used fills its own list and leaves the other null, so code that reads the
    // attributes has to test both.
    ASSERT_TRUE(a.configurableFramesWithIds);
    EXPECT_FALSE(a.configurableFrames);
    ASSERT_EQ(a.configurableFramesWithIds->items.size(), 2u);
    EXPECT_STREQ(a.configurableFramesWithIds->items[1]->name, "F2");
    EXPECT_EQ(a.configurableFramesWithIds->items[1]->value, 2u);
    const ToNodeAttributes& b = *attributes.at("B");
    // The variant is the optional third number of product_id, and it stays unset when only two are
    // given.
    EXPECT_FALSE(b.productId->variant);
    EXPECT_EQ(names(b.faultStateSignals.get()), "s1,s2");
    EXPECT_EQ(names(b.configurableFrames.get()), "F1,F2");
    EXPECT_FALSE(b.configurableFramesWithIds);
    // Separators between the plain names may be missing altogether.
    EXPECT_EQ(names(attributes.at("C")->configurableFrames.get()), "F1,F2");
    const auto open = parseText("Node_attributes { A { LIN_protocol = \"2.0\";");
    EXPECT_EQ(open.code(), kLdfUnexpectedEnd);
}

// One table holds the commands in both short and long forms. The kinds are checked in the order of
// the file, and the casts further down rely on that check.
TEST(Sections, ScheduleTablesWithEveryCommand) {
    const auto parsed = parseText(
        "Schedule_tables {\n"
        " T {\n"
        "  F1 delay 10 ms; F2 delay 10ms; assignframeid delay 5,5 ms;\n"
        "  AssignNAD {1, 2, 3, 4} delay 1 ms; AssignNAD {LSM} delay 1 ms;\n"
        "  AssignFrameId {LSM, F1} delay 1 ms; UnassignFrameId {LSM, F1} delay 1 ms;\n"
        "  AssignFrameIdRange {LSM, 0} delay 1 ms; AssignFrameIdRange {LSM, 0, 1, 2, 3, 4} delay 1 ms;\n"
        "  ConditionalChangeNAD {0x17, 0, 0x20, 0xFF, 0x00, 0x18} delay 1 ms;\n"
        "  DataDump {LSM, 1, 2, 3, 4, 5} delay 1 ms; SaveConfiguration {LSM} delay 1 ms;\n"
        "  FreeFormat {1 2 3 4 5 6 7 8} delay 1 ms;\n"
        " }\n"
        " T { } Empty { }\n"
        "}");
    ASSERT_EQ(parsed.code(), 0) << parsed.error;
    const auto& tables = parsed.model->scheduleTables->items;
    // Tables are kept in a list and not by name, so the second T is an entry of its own next to
    // the first. Empty tables are kept too.
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_STREQ(tables[1]->name, "T");
    EXPECT_TRUE(tables[2]->items.empty());
    const auto& entries = tables[0]->items;
    std::vector<int> kinds;
    for (const ToSTCommand* command : entries) kinds.push_back(command->GetKind());
    // The third entry has kind 1, the same as a plain frame: command keywords keep their case, so
    // "assignframeid" is taken for a frame name. AssignNAD has two kinds, 4 for the form with four
    // numbers and 6 for the form with a node name. The kinds do not follow the order of the
    // commands in the text.
    EXPECT_EQ(kinds, (std::vector<int>{1, 1, 1, 4, 6, 2, 3, 10, 10, 7, 8, 9, 5}));
    EXPECT_STREQ(entries[1]->text, "F2");
    EXPECT_STREQ(entries[1]->delay.unit, "ms");
    // The delay is written "5,5 ms", with a comma as its decimal point.
    EXPECT_DOUBLE_EQ(entries[2]->delay.value, 5.5);
    EXPECT_STREQ(entries[2]->text, "assignframeid");
    const auto& range = static_cast<const ToSTCommandAssignFrameIdRange&>(*entries[8]);
    // Of the five numbers after the node the first, 0, is the index, and the other four are the
    // ids, so the last of them is 4. The entry before this one shows that the ids may be left out.
    EXPECT_EQ(range.pidCount, 4u);
    EXPECT_EQ(range.pids[3], 4u);
    const auto& free = static_cast<const ToSTCommandFreeFormat&>(*entries[12]);
    // The eight bytes are written without commas here, and the last of them is 8.
    EXPECT_EQ(free.data[7], 8u);
    EXPECT_STREQ(static_cast<const ToSTCommand_NodeName&>(*entries[4]).nodeName, "LSM");

    struct Bad {
        const char* entry;
        std::int32_t code;
        const char* token;
    };
    // AssignFrameIdRange takes at most four ids, so the fifth breaks it. AssignNAD with three
    // numbers fits neither of its forms and is reported at its first number, not at the place
    // where the fourth is due. FreeFormat with seven bytes fails at the brace that comes too
    // early, and the entry without a semicolon fails at the brace that closes the table.
    const Bad bad[] = {
        {"AssignFrameIdRange {LSM, 0, 1, 2, 3, 4, 5} delay 1 ms;", kLdfInternal, "5"},
        {"AssignNAD {1, 2, 3} delay 1 ms;", kLdfUnexpectedToken, "1"},
        {"FreeFormat {1, 2, 3, 4, 5, 6, 7} delay 1 ms;", kLdfUnexpectedToken, "}"},
        {"F1 delay 10 ms", kLdfUnexpectedToken, "}"},
        {"F1 10 ms;", kLdfUnexpectedToken, "10"},
    };
    for (const Bad& b : bad) {
        const auto failed = parseText(std::string("Schedule_tables { T { ") + b.entry + " } }");
        EXPECT_EQ(failed.code(), b.code) << b.entry;
        // The message of the internal error names no token, so the "5" in the first row is not
        // compared.
        if (b.code == kLdfUnexpectedToken) {
            EXPECT_NE(failed.error.find(std::string("Token=\"") + b.token + "\""), std::string::npos) << failed.error;
        }
    }
}

// A number larger than the width its field is stored in is refused at its
// token (row and column in the report); the largest value is taken.
TEST(Sections, NumbersBeyondTheirFieldAreRefusedAtTheirToken) {
    // The texts are built by plain function pointers, so the lambdas in the table cannot capture
    // anything and get the number as an argument.
    struct Case {
        const char* field;
        std::string (*text)(const std::string& value);
        const char* largest;
        const char* beyond;
        // The token the report names when not the number itself: a form
        // the grammar tried first and gave up.
        const char* token = nullptr;
    };
    // Largest and beyond are neighbours in most rows, such as 255 and 256 for a byte or 65535 and
    // 65536 for 16 bits. The frame id stops at 2147483647, the signed 32-bit limit, while the
    // event-triggered id uses all 32 bits. Hexadecimal and decimal values are mixed because the
    // limit applies to the number and not to its digits.
    const Case cases[] = {
        {"frame id", [](const std::string& v) { return "Frames {\n F: " + v + ", M, 1 { }\n}"; }, "2147483647",
         "2147483648"},
        {"event-triggered frame id",
         [](const std::string& v) { return "Event_triggered_frames {\n E: " + v + ", F;\n}"; }, "0xFFFFFFFF",
         "0x100000000"},
        {"configured NAD",
         [](const std::string& v) { return "Node_attributes {\n A { configured_NAD = " + v + "; }\n}"; }, "0xFF",
         "256"},
        {"supplier id",
         [](const std::string& v) { return "Node_attributes {\n A { product_id = " + v + ", 1; }\n}"; }, "65535",
         "0x10000"},
        {"function id",
         [](const std::string& v) { return "Node_attributes {\n A { product_id = 1, " + v + "; }\n}"; }, "0xFFFF",
         "65536"},
        {"variant",
         [](const std::string& v) { return "Node_attributes {\n A { product_id = 1, 2, " + v + "; }\n}"; }, "255",
         "256"},
        {"message id",
         [](const std::string& v) {
             // The frame with an id is tried and given up because of the number. The parse then
             // stands behind the name, so the report points to "=" and not to the value.
             return "Node_attributes {\n A { configurable_frames { F = " + v + "; } }\n}";
         },
         "0xFFFF", "0x10000", "="},
        {"AssignNAD initial NAD",
         [](const std::string& v) { return "Schedule_tables { T {\n AssignNAD {" + v + ", 1, 2, 3} delay 1 ms; } }"; },
         "255", "256"},
        {"AssignNAD supplier id",
         [](const std::string& v) { return "Schedule_tables { T {\n AssignNAD {1, " + v + ", 2, 3} delay 1 ms; } }"; },
         "65535", "65536", "1"},
        {"ConditionalChangeNAD byte",
         [](const std::string& v) {
             return "Schedule_tables { T {\n ConditionalChangeNAD {1, 2, 3, " + v + ", 5, 6} delay 1 ms; } }";
         },
         "0xFF", "0x100"},
        {"FreeFormat byte",
         [](const std::string& v) {
             return "Schedule_tables { T {\n FreeFormat {1 2 3 4 5 6 7 " + v + "} delay 1 ms; } }";
         },
         "255", "300"},
        {"AssignFrameIdRange index",
         [](const std::string& v) { return "Schedule_tables { T {\n AssignFrameIdRange {LSM, " + v + "} delay 1 ms; } }"; },
         "255", "256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The largest value goes first, which shows that the surrounding text is valid and that
        // the refusal below comes from the number alone.
        const auto taken = parseText(c.text(c.largest));
        EXPECT_EQ(taken.code(), 0) << taken.error;
        const auto refused = parseText(c.text(c.beyond));
        EXPECT_EQ(refused.code(), kLdfUnexpectedToken);
        // Without a token of its own the row expects the report to name the refused number just as
        // it was written.
        const std::string token = c.token ? c.token : c.beyond;
        // Searching backwards from position 0 succeeds only if the message starts with this text.
        // The field stands after the first line break in every row, hence row 2, and the column is
        // left open because it differs from row to row.
        EXPECT_EQ(refused.error.rfind("UNEXPECTED TOKEN: Token=\"" + token + "\" Row=2 Column=", 0), 0u)
            << refused.error;
    }
}

// The section is a bare list of numbers in braces, kept in the order of the file.
TEST(Sections, DynamicFrames) {
    const auto parsed = parseText("dynamic_frames { 58, 59 }");
    ASSERT_EQ(parsed.code(), 0) << parsed.error;
    EXPECT_EQ(parsed.model->dynamicFrames->items, (ToSmallVector<std::uint64_t>{58, 59}));
}

}  // namespace

namespace {

// A setting that is not accepted comes out of the parse as an exception and not as a result code,
// which is why thrownCode is used here although the LDF text itself is valid.
TEST(ImportLocale, ABadLocaleSettingEndsTheParseWithItsStatus) {
    keltest::ScopedEnv bad("KELVORN_USE_SYSTEM_LOCALE", std::string("2"));
    EXPECT_EQ(ldftest::thrownCode([] { ldftest::parseText("Signals { }"); }), kelvornErrDbLocaleSetting);
}

TEST(ImportLocale, SideFileLocaleIsUsedAndTextsStayUtf8) {
    keltest::TempDir dir;
    const std::string path = dir.file("bus.ldf");
    keltest::writeFile(path, "Signal_encoding_types { E { physical_value, 0, 1, 1, 0, \"\xC2\xB0" "C\"; } }");
    // The side file is found by adding ".import.json" to the full path of the LDF file, so it has
    // to stand in the same folder.
    keltest::writeFile(path + ".import.json", "{\"locale\": \"C\"}");
    kelvornldf::ToParseResult result;
    std::unique_ptr<kelvornldf::ToLinDB> model;
    kelvornldf::parseLdfFile(path.c_str(), model, nullptr, result);
    ASSERT_TRUE(model);
    const auto& range =
        static_cast<const kelvornldf::ToSETPhysicalRange&>(*model->signalEncodingTypes->at("E")->items[0]);
    // The two bytes of the degree sign arrive unchanged, although the "C" locale knows only ASCII:
    // the locale does not convert the texts.
    EXPECT_STREQ(range.text, "\xC2\xB0" "C");
    keltest::writeFile(path + ".import.json", "{\"locale\": \"xx_NOWHERE.bad\"}");
    // An unknown locale name must stop the parse with an exception instead of falling back to a
    // default. Only the base class is checked, not a particular status.
    EXPECT_THROW(kelvornldf::parseLdfFile(path.c_str(), model, nullptr, result), std::exception);
}

}  // namespace
