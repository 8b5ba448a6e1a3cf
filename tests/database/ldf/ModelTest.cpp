// The LIN model: version numbers, copy-out, seconds, and the dump text.
#include <gtest/gtest.h>

#include <cstring>

#include "database/importlog/ToLogFile.h"
#include "database/ldf/LdfModel.h"
#include "tests/database/ldf/LdfTestSupport.h"

namespace {

using namespace kelvornldf;

// Version numbers are decided on first use: a numeric text is read, any
// other text gives 2.0, whichever number is asked first.
TEST(Versions, NumbersAreDecidedOnceOnFirstUse) {
    struct Case {
        const char* text;
        std::uint64_t major, minor;
    };
    // Major and minor are whole numbers on either side of the point, so "2.10" has minor 10, not
    // 1, and a minor missing after the point is 0. A text that cannot be read falls back as a
    // whole: the twenty-digit major does not fit 64 bits, so its readable minor 1 is dropped too
    // and 2.0 results.
    const Case cases[] = {{"2.1", 2, 1},        {"2.10", 2, 10},          {"1.", 1, 0}, {"J2602_1_1.0", 2, 0},
                          {"ISO17987:2015", 2, 0}, {"a.1", 2, 0},          {"", 2, 0},   {"99999999999999999999.1", 2, 0}};
    for (const Case& c : cases) {
        // Two fresh objects are needed for each text, because the first question settles both
        // numbers and a second order of calls on the same object would test nothing.
        ToLinProtocolVersion majorFirst;
        majorFirst.text = c.text;
        EXPECT_EQ(majorFirst.GetMajor(), c.major) << c.text;
        EXPECT_EQ(majorFirst.GetMinor(), c.minor) << c.text;
        ToLinLanguageVersion minorFirst;
        minorFirst.text = c.text;
        EXPECT_EQ(minorFirst.GetMinor(), c.minor) << c.text;
        EXPECT_EQ(minorFirst.GetMajor(), c.major) << c.text;
    }
    ToLinProtocolVersion decided;
    decided.text = "2.1";
    // This call fixes the minor along with the major. The text changed afterwards is not read
    // again, so the minor stays 1 where "x" would have given 0.
    decided.GetMajor();
    decided.text = "x";
    EXPECT_EQ(decided.GetMinor(), 1u);
    ToLinVersion copy;
    copy.CopyFrom(decided);
    // Both "2.1" and the fallback give major 2, so the copied flag is what shows that the decision
    // travelled with the copy and will not be made again from the text "x".
    EXPECT_TRUE(copy.decided);
    EXPECT_EQ(copy.GetMajor(), 2u);
}

// The size is in bytes, and three 64-bit items need 24.
TEST(CopyTo, NeedsRoomForEveryElementAndZeroesTheBuffer) {
    ToULongVector vector;
    vector.items = {1, 2, 3};
    std::uint64_t buffer[3] = {9, 9, 9};
    // With 16 bytes the copy fails, yet the two elements that the size covers are cleared first,
    // while the third, outside it, keeps its 9. A caller loses the old contents of the buffer even
    // when the answer is false.
    EXPECT_FALSE(vector.CopyTo(16, buffer));
    EXPECT_EQ(buffer[0], 0u);
    EXPECT_EQ(buffer[1], 0u);
    EXPECT_EQ(buffer[2], 9u);
    EXPECT_TRUE(vector.CopyTo(24, buffer));
    EXPECT_EQ(buffer[2], 3u);
    // No room and no buffer are both refused without a write.
    EXPECT_FALSE(vector.CopyTo(0, buffer));
    EXPECT_FALSE(vector.CopyTo(24, nullptr));
    ToULongVector empty;
    // An empty vector has nothing to fit, so copying it succeeds.
    EXPECT_TRUE(empty.CopyTo(8, buffer));
}

// The unit is compared with its case, so "MS" fails like the unrelated "s". Ten milliseconds give
// 10 / 1000 = 0.01, and a refused unit leaves the output at the caller's value, here -1.
TEST(NumberUnit, OnlyMillisecondsConvert) {
    double seconds = -1;
    EXPECT_TRUE(ToNumberUnit("ms", 10).ToSeconds(seconds));
    EXPECT_DOUBLE_EQ(seconds, 0.01);
    seconds = -1;
    EXPECT_FALSE(ToNumberUnit("MS", 10).ToSeconds(seconds));
    EXPECT_FALSE(ToNumberUnit("s", 10).ToSeconds(seconds));
    EXPECT_DOUBLE_EQ(seconds, -1);
}

TEST(Commands, NewFreeFormatHoldsEightZeroBytes) {
    ToSTCommandFreeFormat command;
    // This must hold before the loop runs, since the loop reads data up to count.
    ASSERT_EQ(command.count, 8u);
    for (std::size_t i = 0; i < command.count; ++i) EXPECT_EQ(command.data[i], 0u);
    EXPECT_STREQ(command.text, "FreeFormat");
}

std::string dumpOf(const ToLinDB& db) {
    keltest::TempDir dir;
    const std::string path = dir.file("dump.txt");
    {
        // The inner block ends the log's lifetime before the file is read back, so text that the
        // log still holds cannot be missing from the result.
        ToLogFile log(0, path.c_str(), false, 256);
        db.Dump(log);
    }
    return keltest::readFile(path);
}

// Versions that were never given appear as empty quotes, the speed shows its default, and sections
// without entries leave no heading at all.
TEST(Dump, FreshModelWritesFourLines) {
    EXPECT_EQ(dumpOf(ToLinDB()),
              "LIN_description_file\n"
              "LIN_protocol_version: \"\";\n"
              "LIN_language_version: \"\";\n"
              "LINSpeed = 19.2 kbps;\n");
}

// The text below touches every section that the dump writes, with sections and names out of the
// dump's order, so that the expected text shows what is sorted and what keeps its place.
TEST(Dump, WholeModelText) {
    // Signal d is defined twice on purpose: the repeat adds its initial value to the first one,
    // which the dump then shows as the list {0, 1}.
    const auto parsed = ldftest::parseText(
        "LIN_description_file; LIN_protocol_version = \"2.1\"; LIN_language_version = \"2.1\";\n"
        "Nodes { Master: M, 5 ms, 0.1 ms; Slaves: S1, S2; }\n"
        "Diagnostic_addresses { S1: 1; }\n"
        "composite { configuration C { N { a, b } } }\n"
        "Signals { z: 8, 0, M, S1; a: 16, {1, 2}, S1, M; d: 1, 0, M; d: 1, 1, M; }\n"
        "Diagnostic_signals { D0: 8, 0; }\n"
        "dynamic_frames { 58, 59 }\n"
        "Frames { F: 0x01, M, 2 { z, 0; a, 8; } }\n"
        "Sporadic_frames { SF: F; }\n"
        "Event_triggered_frames { E: Res, 6, F; }\n"
        "Diagnostic_frames { MasterReq: 0x3c { D0, 0; } }\n"
        "Node_attributes { S1 { LIN_protocol = \"2.1\"; configured_NAD = 1; product_id = 1, 2, 3;\n"
        "  response_error = z; fault_state_signals = z; P2_min = 50 ms;\n"
        "  configurable_frames { F = 0x10; } }\n"
        "  S2 { product_id = 4, 5; configurable_frames { F; } } }\n"
        "Schedule_tables { T { F delay 10 ms; AssignNAD {S1} delay 5 ms; FreeFormat {1,2,3,4,5,6,7,8} delay 1 ms;\n"
        "  AssignFrameIdRange {S1, 0, 1} delay 1 ms; DataDump {S1, 1, 2, 3, 4, 5} delay 1 ms;\n"
        "  ConditionalChangeNAD {1, 2, 3, 4, 5, 6} delay 1 ms; AssignNAD {1, 2, 3, 4} delay 1 ms;\n"
        "  UnassignFrameId {S1, F} delay 1 ms; } Empty { } }\n"
        "Signal_groups { G: 16 { z, 0; } }\n"
        "Signal_encoding_types { E { logical_value, 0, \"off\"; physical_value, 0, 10, 0.5, 1, \"V\"; bcd_value; } "
        "N { } }\n"
        "Signal_representation { E: z, a; }\n");
    // The model is dereferenced below and is null after a failed parse, so the test has to stop
    // here with the parser's message.
    ASSERT_EQ(parsed.code(), 0) << parsed.error;
    // Sections come in the dump's own order, with composites ahead of the diagnostic addresses.
    // Signals are sorted by name, also inside a frame, where a at offset 8 precedes z at 0.
    // Schedule entries and representation lists keep the order of the file, as in "E: z, a".
    // Numbers are written in decimal, so 0x3c turns into 60. Some things differ from the input:
    // configured_NAD is not written, physical_value appears as physical_range, delays get six
    // decimals, and an empty table or encoding type is a bare name.
    EXPECT_EQ(dumpOf(*parsed.model),
              "LIN_description_file\n"
              "LIN_protocol_version: \"2.1\";\n"
              "LIN_language_version: \"2.1\";\n"
              "LINSpeed = 19.2 kbps;\n"
              "Nodes {\n"
              "  Master: M, 5 ms, 0.1 ms;\n"
              "  Slaves: S1, S2;\n"
              "}\n"
              "composite {\n"
              "  configuration C { \n"
              "    N { a, b }\n"
              "  }\n"
              "}\n"
              "Diagnostic_addresses {\n"
              "  S1 : 1;\n"
              "}\n"
              "Signals {\n"
              "  a: 16, {1, 2}, S1, M;\n"
              "  d: 1, {0, 1}, M;\n"
              "  z: 8, 0, M, S1;\n"
              "}\n"
              "Diagnostic_signals {\n"
              "  D0:8,0;\n"
              "}\n"
              "dynamic_frames { 58, 59 }\n"
              "Frames {\n"
              "  F: 1, M, 2 {\n"
              "    a , 8;\n"
              "    z , 0;\n"
              "  } \n"
              "}\n"
              "Sporadic_frames {\n"
              "  SF  : F;\n"
              "}\n"
              "Event_triggered_frames {\n"
              "  E: Res, 6, F;\n"
              "}\n"
              "Diagnostic_frames {\n"
              "  MasterReq: 60 {\n"
              "   {\n"
              "    D0 , 0;\n"
              "  } \n"
              "}\n"
              "Node_attributes {\n"
              "  S1 {\n"
              "    LIN_protocol = \"2.1\";\n"
              "    product_id = 1, 2, 3;\n"
              "    response_error = z;\n"
              "    fault_state_signals = z;\n"
              "    P2_min = 50 ms;\n"
              "    configurable_frames {\n"
              "      F = 16;\n"
              "    }\n"
              "  }\n"
              "  S2 {\n"
              "    LIN_protocol = \"\";\n"
              "    product_id = 4, 5;\n"
              "    configurable_frames {\n"
              "      F;\n"
              "    }\n"
              "  }\n"
              "}\n"
              "Schedule_tables {\n"
              "  T {\n"
              "    F delay 10.000000 ms;\n"
              "    AssignNAD { S1 } delay 5.000000 ms;\n"
              "    FreeFormat { 1, 2, 3, 4, 5, 6, 7, 8 } delay 1.000000 ms;\n"
              "    AssignFrameIdRange { S1, 0, 1 } delay 1.000000 ms;\n"
              "    DataDump { S1, 1, 2, 3, 4, 5 } delay 1.000000 ms;\n"
              "    ConditionalChangeNAD { 1, 2, 3, 4, 5, 6 } delay 1.000000 ms;\n"
              "    AssignNAD { 1, 2, 3, 4 } delay 1.000000 ms;\n"
              "    UnassignFrameId { S1, F } delay 1.000000 ms;\n"
              "  }\n"
              "  Empty\n"
              "}\n"
              "Signal_groups {\n"
              "  G: 16 {\n"
              "    z , 0;\n"
              "  }\n"
              "}\n"
              "Signal_encoding_types {\n"
              "  E {\n"
              "    logical_value, 0, \"off\";\n"
              "    physical_range, 0, 10,   0.500000,   1.000000, \"V\";\n"
              "    bcd_value;\n"
              "  }\n"
              "  N\n"
              "}\n"
              "Signal_representation {\n"
              "  E: z, a;\n"
              "}\n");
}

}  // namespace
