// Small LDF texts imported through the exports: what the conversion writes
// for names, speeds, codings, node-configuration requests and run modes, and
// how a failing import ends, with the last line of its report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <sstream>

#include "LinView.h"
#include "database/dbc/db/DbcDbFixture.h"

namespace {

using ldfdb::json;

// One LDF text: header, the nodes, and the given sections.
std::string ldf(const std::string& sections, const std::string& slaves = "S1",
                const std::string& header = "LIN_description_file;\n") {
    // The pieces are pasted in unchecked, so a test can break the text on purpose: an empty header
    // drops the description statement, an empty slaves string leaves an empty list. The slaves
    // string may hold several names separated by commas. The result has one fixed speed, 19.2
    // kbps, which the speed test replaces by searching for it.
    return header +
           "LIN_protocol_version = \"2.1\";\nLIN_language_version = \"2.1\";\nLIN_speed = 19.2 kbps;\n"
           "Nodes { Master: M, 5 ms, 0.1 ms; Slaves: " +
           slaves + "; }\n" + sections;
}

// Fixture for one or more imports per test. Each import writes its own LDF file, opens it and
// leaves its path and cluster behind, so a test can read the report or the database objects after
// looking at the JSON view.
class LdfConversion : public dbcdb::DbcDbTest {
protected:
    void SetUp() override {
        DbcDbTest::SetUp();
        // SetUp writes only a placeholder here, no kelvornldf-cfg.xml. A test that checks report
        // lines has to call logCategories before its import.
        keltest::writeFile(file("config/.keep"), "");
        SetDatabaseConfigDir(file("config").c_str());
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the config directory setting goes first, then the
        // base fixture is torn down.
        SetDatabaseConfigDir(nullptr);
        DbcDbTest::TearDown();
    }
    // Report lines of the categories given (the cfg:CATEGORIES body) go to
    // the LDF file's name with ".txt".
    void logCategories(const std::string& categories) {
        // The file name and the UseLDFFileName setting belong together with logLines, which looks
        // for the report beside the LDF file. The categories string lands unescaped inside
        // cfg:CATEGORIES, so it must be well-formed elements with their cfg: prefix. A later call
        // replaces the earlier choice.
        keltest::writeFile(file("config/kelvornldf-cfg.xml"),
                           "<?xml version=\"1.0\"?>\n<cfg:CONFIGURATION xmlns:cfg=\"urn:kelvorn:ldf-reader-config:1\">"
                           "<cfg:LogFile>UseLDFFileName</cfg:LogFile><cfg:CATEGORIES>" +
                               categories + "</cfg:CATEGORIES></cfg:CONFIGURATION>\n");
    }
    // Imports the text; the view of its cluster, or null with the status.
    json import(const std::string& text, int32_t* code = nullptr) {
        // The counter gives bus1.ldf, bus2.ldf and so on, so that imports in one test, as in the
        // loops over cases, do not share a file or a report.
        const std::string path = write("bus" + std::to_string(++files_) + ".ldf", text);
        // Set before the open, because tests of failing imports read the report through this path
        // as well.
        lastPath_ = path;
        int32_t status = 0;
        const tDbObjectRef database = open(path, &status);
        // Handed out before the early return, so the caller gets the status of a failed import
        // too. A successful import can also carry a status other than zero, such as a warning.
        if (code) *code = status;
        if (!database) return json();
        showInvalid(database);
        cluster_ = ldfdb::onlyCluster(database);
        return ldfdb::readLinCluster(cluster_);
    }
    std::vector<std::string> logLines() {
        // std::getline yields no extra empty line for a final newline, so back() is the last line
        // actually written. An empty report gives an empty vector, which callers check before
        // using front() or back().
        std::vector<std::string> lines;
        std::istringstream in(keltest::readFile(lastPath_ + ".txt"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Gives the bytes of one entry of the first schedule table with this name. An unknown table
    // gives an empty vector, which fails the comparison, while an entry index past the end throws
    // from at(). Callers therefore check the number of entries first.
    std::vector<uint8_t> requestBytes(const json& view, const std::string& table, std::size_t entry) {
        for (const json& t : view["schedules"])
            if (t["name"] == table) return t["entries"].at(entry)["bytes"].get<std::vector<uint8_t>>();
        return {};
    }

    int files_ = 0;
    std::string lastPath_;
    // Set by a successful import only. After a failed one it still holds the cluster of the import
    // before, or 0.
    tDbObjectRef cluster_ = 0;
};

// Needs both M and S1 as nodes: S1 sends F1 to M, and M sends F2 to S1. Tests that drop or repeat
// a node rely on this traffic in both directions.
const char* const kFrames = R"(
Signals { A: 8, 10, S1, M; B: 8, 255, S1, M; C: 16, 0, M, S1; }
Frames { F1: 0x10, S1, 2 { A, 0; B, 8; } F2: 0x11, M, 2 { C, 0; } }
)";

// The middle case tells rounding from truncation: 10.4166 kbps is 10416.6 bit/s, which must become
// 10417 and not 10416.
TEST_F(LdfConversion, SpeedsRoundToWholeBitRates) {
    const struct {
        const char* speed;
        uint32_t baud;
    } cases[] = {{"19.2", 19200}, {"10.4166", 10417}, {"9.6", 9600}};
    for (const auto& c : cases) {
        std::string text = ldf(kFrames);
        // The first "19.2" in the text is the LIN_speed value. The 4 is the length of the text
        // taken out; the new value may be longer or shorter.
        text.replace(text.find("19.2"), 4, c.speed);
        const json view = import(text);
        ASSERT_FALSE(view.is_null()) << c.speed;
        EXPECT_EQ(view["baud"], c.baud) << c.speed;
    }
}

TEST_F(LdfConversion, NamesStayUniqueAcrossFramesEcusAndTables) {
    // The slave, the frame and the schedule table are all called Motor. The frame keeps the plain
    // name, and the other two get a suffix.
    const json view = import(ldf(R"(
Signals { A: 8, 0, Motor, M; }
Frames { Motor: 0x10, Motor, 1 { A, 0; } }
Schedule_tables { Motor { Motor delay 10 ms; } }
)",
                                 "Motor"));
    ASSERT_FALSE(view.is_null());
    EXPECT_TRUE(view["frames"].contains("Motor"));
    EXPECT_TRUE(view["nodes"].contains("Motor_ecu"));
    // The publisher has to follow the renamed node; the plain name would now point at the frame.
    EXPECT_EQ(view["frames"]["Motor"]["publisher"], "Motor_ecu");
    EXPECT_EQ(view["schedules"][0]["name"], "Motor_st");
}

TEST_F(LdfConversion, EachNodeGetsOneTriggerPerFrameWhateverTheWaysToIt) {
    // F1 reaches its publisher and subscribers through two signals, F2's
    // one signal names M twice, F3 has one signal and one subscriber.
    const json view = import(ldf(R"(
Signals { A: 8, 0, S1, M, S2; B: 8, 0, S1, S2, M; C: 8, 0, S1, M, S2, M; D: 8, 0, S2, S1; }
Frames { F1: 0x10, S1, 2 { A, 0; B, 8; } F2: 0x11, S1, 1 { C, 0; } F3: 0x12, S2, 1 { D, 0; } }
)",
                                 "S1, S2"));
    ASSERT_FALSE(view.is_null());
    dbcdb::Reader r;
    std::map<std::string, std::string> triggers;  // "ECU TX|RX" -> frame names in turn
    for (tDbObjectRef e : r.refs(cluster_, qvPropClst_ECURefs)) {
        const std::string ecu = r.text(e, qvPropECU_Name);
        // A key comes into being only with its first frame, so a node without frames in one
        // direction has no entry. That is why the expected map has no "M TX".
        for (tDbObjectRef f : r.refs(e, qvPropECU_TxFrmRefs)) triggers[ecu + " TX"] += r.text(f, qvPropFrm_Name) + " ";
        for (tDbObjectRef f : r.refs(e, qvPropECU_RxFrmRefs)) triggers[ecu + " RX"] += r.text(f, qvPropFrm_Name) + " ";
    }
    // A failed read could otherwise pass for a missing trigger in the comparison below.
    ASSERT_EQ(r.firstError, 0);
    // Sorting makes the comparison independent of the order of the references. Duplicates are kept
    // on purpose: a second trigger for F1 would show as "F1 F1 F2 " and fail.
    for (auto& [key, frames] : triggers) {
        std::istringstream in(frames);
        std::vector<std::string> names{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
        std::sort(names.begin(), names.end());
        frames.clear();
        for (const std::string& name : names) frames += name + " ";
    }
    EXPECT_EQ(triggers, (std::map<std::string, std::string>{{"S1 TX", "F1 F2 "},
                                                            {"S1 RX", "F3 "},
                                                            {"S2 TX", "F3 "},
                                                            {"S2 RX", "F1 F2 "},
                                                            {"M RX", "F1 F2 "}}));
}

TEST_F(LdfConversion, CodingsClampToTheSignalsRawRangeAndShareSignedHalves) {
    const json view = import(ldf(R"(
Signals { U8: 8, 0, S1, M; U16: 16, 0, S1, M; S8: 8, 255, S1, M; S16: 16, 0, S1, M; W: 64, {0,0,0,0,0,0,0,0}, S1, M; }
Frames { F1: 0x10, S1, 5 { U8, 0; U16, 8; S8, 24; } F2: 0x11, S1, 2 { S16, 0; } F3: 0x12, S1, 8 { W, 0; } }
Signal_encoding_types {
  Tenth { physical_value, 0, 1000, 0.1, 0, "V"; }
  Signed { physical_value, 0, 127, 1, 0, ""; physical_value, 128, 255, 1, -256, ""; }
}
Signal_representation { Tenth: U8, U16; Signed: S8, S16; }
)"));
    ASSERT_FALSE(view.is_null());
    const json& s = view["signals"];
    // Tenth allows raw values up to 1000, but 8 bits end at 255, and 255 * 0.1 = 25.5. The 16-bit
    // signal can hold 1000, so its limit stays the encoding's own, 1000 * 0.1 = 100.
    EXPECT_DOUBLE_EQ(s["U8"]["max"], 25.5);
    EXPECT_DOUBLE_EQ(s["U16"]["max"], 100.0);
    EXPECT_EQ(s["U8"]["unit"], "V");
    // The two halves of Signed join into one range: raw 128 gives 128 - 256 = -128 at the bottom,
    // and raw 127 gives 127 at the top. On the 16-bit signal the same encoding is not read as
    // signed, which leaves 0 to 65535.
    EXPECT_DOUBLE_EQ(s["S8"]["min"], -128.0);
    EXPECT_DOUBLE_EQ(s["S8"]["max"], 127.0);
    // Signed where the signal has the encoding's width, raw unsigned elsewhere.
    EXPECT_NE(s["S8"]["data_type"], s["S16"]["data_type"]);
    EXPECT_EQ(s["S16"]["data_type"], s["U8"]["data_type"]);
    EXPECT_DOUBLE_EQ(s["S16"]["min"], 0.0);
    EXPECT_DOUBLE_EQ(s["S16"]["max"], 65535.0);
    // The raw default 255 of a signed encoding counts as unsigned.
    EXPECT_DOUBLE_EQ(s["S8"]["default"], 255.0);
    // A default encoding of 64 bits: the whole unsigned range.
    EXPECT_DOUBLE_EQ(s["W"]["max"], std::ldexp(1.0, 64));
}

TEST_F(LdfConversion, DefaultsAreRawInitialValuesScaled) {
    const json view = import(ldf(R"(
Signals { A: 8, 10, S1, M; B: 16, {1, 2}, S1, M; }
Frames { F1: 0x10, S1, 3 { A, 0; B, 8; } }
Signal_encoding_types { E { physical_value, 0, 255, 0.5, 1, ""; } }
Signal_representation { E: A, B; }
)"));
    ASSERT_FALSE(view.is_null());
    // Raw 10 with factor 0.5 and offset 1: 10 * 0.5 + 1 = 6.
    EXPECT_DOUBLE_EQ(view["signals"]["A"]["default"], 6.0);
    // The offset is not applied either: a scaled raw 0 would give 1.
    EXPECT_DOUBLE_EQ(view["signals"]["B"]["default"], 0.0);  // a byte array
}

// Node attributes of the slave S1 used by the node-configuration entries.
const char* const kConfiguredSlave = R"(
Node_attributes {
  S1 {
    LIN_protocol = "2.0";
    configured_NAD = 0x10;
    initial_NAD = 0x7F;
    product_id = 0x1234, 0x5678;
    configurable_frames { F1 = 0x0101; F2 = 0x0202; F3 = 0x0303; }
  }
}
)";

TEST_F(LdfConversion, NodeConfigurationEntriesCarryTheirRequestBytes) {
    // The ids of F1, F2 and F3 are picked for their parity bits, the top two bits of the last
    // AssignFrameId byte: 0x10 becomes 0x50, 0x3D becomes 0x7D and 0 becomes 0x80.
    const json view = import(ldf(std::string(R"(
Signals { A: 8, 0, S1, M; B: 8, 0, M, S1; C: 8, 0, S1, M; }
Frames { F1: 0x10, S1, 1 { A, 0; } F2: 0x3D, M, 1 { B, 0; } F3: 0x00, S1, 1 { C, 0; } }
)") + kConfiguredSlave + R"(
Schedule_tables {
  Config {
    AssignNAD { S1 } delay 10 ms;
    SaveConfiguration { S1 } delay 10 ms;
    AssignFrameId { S1, F1 } delay 10 ms;
    AssignFrameId { S1, F2 } delay 10 ms;
    AssignFrameId { S1, F3 } delay 10 ms;
    UnassignFrameId { S1, F1 } delay 10 ms;
    DataDump { S1, 1, 2, 3, 4, 5 } delay 10 ms;
    FreeFormat { 1, 2, 3, 4, 5, 6, 7, 8 } delay 10 ms;
    AssignFrameIdRange { S1, 1 } delay 10 ms;
    ConditionalChangeNAD { 0x10, 1, 2, 3, 4, 0x11 } delay 10 ms;
    DataDump { Nobody, 1, 2, 3, 4, 5 } delay 10 ms;
  }
}
)"));
    ASSERT_FALSE(view.is_null());
    using Bytes = std::vector<uint8_t>;
    // Two-byte values go out low byte first, so 0x1234 appears as 0x34, 0x12. AssignNAD is
    // addressed to the initial NAD 0x7F and ends with the configured NAD 0x10, while the other
    // requests to S1 start with 0x10. UnassignFrameId ends with 0x40 and not with F1's 0x50. In
    // the range request, 0x42 is 0x02 with its parity bit, 0x03 has both parity bits clear, and
    // the places left over are 0xFF.
    const Bytes expected[] = {
        {0x7F, 0x06, 0xB0, 0x34, 0x12, 0x78, 0x56, 0x10},  // AssignNAD
        {0x10, 0x01, 0xB6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // SaveConfiguration
        {0x10, 0x06, 0xB1, 0x34, 0x12, 0x01, 0x01, 0x50},  // AssignFrameId id 0x10
        {0x10, 0x06, 0xB1, 0x34, 0x12, 0x02, 0x02, 0x7D},  // id 0x3D
        {0x10, 0x06, 0xB1, 0x34, 0x12, 0x03, 0x03, 0x80},  // id 0
        {0x10, 0x06, 0xB1, 0x34, 0x12, 0x01, 0x01, 0x40},  // UnassignFrameId
        {0x10, 0x06, 0xB4, 1, 2, 3, 4, 5},                 // DataDump
        {1, 2, 3, 4, 5, 6, 7, 8},                          // FreeFormat
        {0x10, 0x06, 0xB7, 1, 0x42, 0x03, 0xFF, 0xFF},     // AssignFrameIdRange: message ids 0x02, 0x03
        {0x10, 0x06, 0xB3, 1, 2, 3, 4, 0x11},              // ConditionalChangeNAD
    };
    const json& table = view["schedules"][0];
    // Has to stop the test on a mismatch, since the loop below indexes the entries by the expected
    // count.
    ASSERT_EQ(table["entries"].size(), std::size(expected));  // the DataDump for no node is skipped
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(requestBytes(view, "Config", i), expected[i]) << "entry " << i;
    EXPECT_EQ(table["run_mode"], 1);
    EXPECT_EQ(table["priority"], 1);
    // AssignNAD gives the node its initial NAD.
    EXPECT_EQ(view["nodes"]["S1"]["initial_nad"], 0x7F);
}

// AssignNAD in the LIN 2.0 form {initial NAD, supplier, function, new NAD}
// finds its node by the new NAD; the bytes carry the entry's initial NAD and
// the node's product id and configured NAD.
TEST_F(LdfConversion, AssignNadOfFourNumbersFindsItsNodeByTheNewNad) {
    // Each skipped entry carries 0x10, the configured NAD of S1, in a place that must not count:
    // the first as its initial NAD, the last as its supplier. The first even has the right product
    // id. Only the middle entry has 0x10 as the new NAD.
    const json view = import(ldf(std::string(R"(
Signals { A: 8, 0, S1, M; }
Frames { F1: 0x10, S1, 1 { A, 0; } }
)") + kConfiguredSlave + R"(
Schedule_tables {
  Config {
    AssignNAD { 0x10, 0x1234, 0x5678, 0x22 } delay 10 ms;
    AssignNAD { 0x60, 0x1111, 0x2222, 0x10 } delay 10 ms;
    AssignNAD { 0x61, 0x10, 0x5678, 0x23 } delay 10 ms;
  }
}
)"));
    ASSERT_FALSE(view.is_null());
    // The first and the last name no node by their new NAD: skipped.
    ASSERT_EQ(view["schedules"][0]["entries"].size(), 1u);
    // The entry's own 0x1111 and 0x2222 do not show up: the product id comes from the attributes
    // of S1. Only 0x60 is taken from the entry.
    EXPECT_EQ(requestBytes(view, "Config", 0), (std::vector<uint8_t>{0x60, 0x06, 0xB0, 0x34, 0x12, 0x78, 0x56, 0x10}));
    // The entry's value wins over the initial_NAD of 0x7F in the node attributes.
    EXPECT_EQ(view["nodes"]["S1"]["initial_nad"], 0x60);
}

TEST_F(LdfConversion, RunModesFollowTheTablesRole) {
    // Ev names no collision table, so the import has to supply one, CollisionResolver0. Normal
    // holds frame entries only, and Save holds only a node-configuration entry.
    const json view = import(ldf(std::string(kFrames) + kConfiguredSlave + R"(
Event_triggered_frames { Ev: 0x20, F1; }
Schedule_tables {
  Normal { F1 delay 10 ms; Ev delay 20 ms; }
  Save { SaveConfiguration { S1 } delay 10 ms; }
}
)"));
    ASSERT_FALSE(view.is_null());
    // Keyed by name, so the test does not depend on where the added table stands among the others.
    std::map<std::string, json> tables;
    for (const json& t : view["schedules"]) tables[t["name"]] = t;
    EXPECT_EQ(tables["Normal"]["run_mode"], 0);
    EXPECT_EQ(tables["Save"]["run_mode"], 1);
    EXPECT_EQ(tables["Save"]["priority"], 1);
    // Checked before the lookups below, because operator[] of the map would insert an empty value
    // for a missing name.
    ASSERT_TRUE(tables.count("CollisionResolver0"));
    EXPECT_EQ(tables["CollisionResolver0"]["run_mode"], 1);
    // The resolver sends the event's frames with the first frame entry's delay.
    EXPECT_EQ(tables["CollisionResolver0"]["entries"][0]["frames"], json({"F1"}));
    EXPECT_EQ(tables["CollisionResolver0"]["entries"][0]["delay_ms"], 10.0);
    const json& event = tables["Normal"]["entries"][1];
    EXPECT_EQ(event["type"], 2);
    EXPECT_EQ(event["event_id"], 0x20);
    EXPECT_EQ(event["collision"], "CollisionResolver0");
}

TEST_F(LdfConversion, PredefinedDiagnosticFramesFollowTheSchedule) {
    // The text has no Diagnostic_frames section, and the schedule spells the name in another case.
    // The entry alone must bring in the frame, under the spelling MasterReq. SlaveResp stays out
    // because no entry names it.
    const json view = import(ldf(std::string(kFrames) + "Schedule_tables { Diag { masterREQ delay 10 ms; } }\n"));
    ASSERT_FALSE(view.is_null());
    ASSERT_TRUE(view["frames"].contains("MasterReq"));
    EXPECT_EQ(view["frames"]["MasterReq"]["id"], 60);
    EXPECT_EQ(view["frames"]["MasterReq"]["length"], 8);
    EXPECT_EQ(view["frames"]["MasterReq"]["signals"].size(), 8u);
    EXPECT_FALSE(view["frames"].contains("SlaveResp"));
}

TEST_F(LdfConversion, FailuresEndTheImportWithTheReportsLastLine) {
    // Both categories are needed: the start line is an info line, the other two are errors.
    // Warnings are not switched on, so they cannot upset the line count checked below.
    logCategories(
        "<cfg:CatInfo Enabled=\"true\"><cfg:SubInfoDefault Enabled=\"true\"/></cfg:CatInfo>"
        "<cfg:CatErr Enabled=\"true\"><cfg:SubErrDefault Enabled=\"true\"/></cfg:CatErr>");
    // The same opening as ldf() gives, but without the Nodes section, so that cases can leave out
    // or misshape that section.
    const std::string start =
        "LIN_description_file;\nLIN_protocol_version = \"2.1\";\nLIN_language_version = \"2.1\";\n"
        "LIN_speed = 19.2 kbps;\n";
    const std::string noNodes = start + kFrames;
    const std::string noSlaves = start + "Nodes { Master: M, 5 ms, 0.1 ms; }\n" + kFrames;
    // A missing or unusable part of the file has a line of its own, naming
    // it or where the reader stopped.
    const struct {
        const char* what;
        std::string text;
        int32_t status;
        // Null where the test does not pin the line; then only the first and last lines of the
        // report are checked.
        const char* ownLine;
    } cases[] = {
        {"no description statement", ldf(kFrames, "S1", ""), kelvornErrFileOpen,
         "2,0,'Missing or wrong spelling: \"LIN_description_file;\" statement'"},
        {"no node section", noNodes, kelvornErrFileOpen,
         "2,0,'Missing or wrong spelling: \"Master\" node of the \"Nodes\" section'"},
        {"no master line", start + "Nodes { Slaves: S1; }\n" + kFrames, kelvornErrFileOpen,
         "2,0,'Missing or wrong spelling: \"Master\" node of the \"Nodes\" section'"},
        {"no slave list", noSlaves, kelvornErrFileOpen,
         "2,0,'Missing or wrong spelling: \"Slaves\" list of the \"Nodes\" section'"},
        {"empty slave list, frames of a slave", ldf(kFrames, ""), kelvornErrFileOpen,
         "2,0,'Frame \"F2\": subscriber \"S1\" is not a node of the \"Nodes\" section.'"},
        {"frame of 9 bytes", ldf("Signals { A: 8, 0, S1, M; }\nFrames { F: 1, S1, 9 { A, 0; } }\n"), kelvornErrFileOpen,
         "2,0,'Frame \"F\": length 9 is outside 1 to 8 bytes.'"},
        {"publisher not a node", ldf("Signals { A: 8, 0, X, M; }\nFrames { F: 1, X, 1 { A, 0; } }\n"),
         kelvornErrFileOpen, "2,0,'Frame \"F\": publisher \"X\" is not a node of the \"Nodes\" section.'"},
        {"bit offset beyond 16 bits", ldf("Signals { A: 8, 0, S1, M; }\nFrames { F: 1, S1, 8 { A, 65536; } }\n"),
         kelvornErrFileOpen, "2,0,'Frame \"F\": signal \"A\" at bit offset 65536 lies beyond 65535.'"},
        {"time base not in ms", start + "Nodes { Master: M, 5 s, 0.1 ms; Slaves: S1; }\n" + kFrames,
         kelvornErrFileOpen, "2,0,'Master \"M\": the time base is not given in ms.'"},
        {"jitter not in ms", start + "Nodes { Master: M, 5 ms, 0.1 us; Slaves: S1; }\n" + kFrames,
         kelvornErrFileOpen, "2,0,'Master \"M\": the jitter is not given in ms.'"},
        {"delay not in ms", ldf(std::string(kFrames) + "Schedule_tables { T { F1 delay 10 s; } }\n"),
         kelvornErrFileOpen, nullptr},
        {"MasterReq taken by another id",
         ldf(std::string(kFrames) + "Diagnostic_frames { MasterReq: 0x3E { } }\nSchedule_tables { T { MasterReq delay 10 ms; } }\n"),
         kelvornErrInternal, "2,0,'Diagnostic frame \"MasterReq\" is defined with an id other than 60.'"},
    };
    for (const auto& c : cases) {
        int32_t code = 0;
        EXPECT_TRUE(import(c.text, &code).is_null()) << c.what;
        EXPECT_EQ(code, c.status) << c.what << " 0x" << std::hex << code;
        const std::vector<std::string> lines = logLines();
        ASSERT_FALSE(lines.empty()) << c.what;
        // A report line starts with its category, 0 for info, 1 for warnings and 2 for errors,
        // followed by the number of the sub-switch.
        EXPECT_EQ(lines.front(), "0,0,'Start reading \"" + lastPath_ + "\" ...'") << c.what;
        EXPECT_EQ(lines.back(), "2,0,'Failed reading \"" + lastPath_ + "\".'") << c.what;
        if (c.ownLine) {
            // Exactly three lines: the start, the one reason and the closing failure. A second
            // reason for the same fault would fail here.
            ASSERT_EQ(lines.size(), 3u) << c.what;
            EXPECT_EQ(lines[1], c.ownLine) << c.what;
        }
    }
}

TEST_F(LdfConversion, ANodeNamedTwiceIsLoggedAndWarns) {
    logCategories("<cfg:CatWarn Enabled=\"true\"><cfg:SubWarnDefault Enabled=\"true\"/></cfg:CatWarn>");
    // The later record of a name replaces the earlier one: the master's
    // frame is sent by the slave of that name.
    const struct {
        const char* slaves;
        const char* line;
    } cases[] = {
        {"M, S1", "1,0,'Node \"M\" is named twice in the \"Nodes\" section: its frames go to the slave \"M_ecu\".'"},
        {"S1, S1", "1,0,'Node \"S1\" is named twice in the \"Nodes\" section: its frames go to the slave \"S1_ecu\".'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slaves);
        int32_t code = 0;
        // kFrames has M and S1 each sending a frame, so whichever name is repeated has a frame
        // whose sender is in question.
        const json view = import(ldf(kFrames, c.slaves), &code);
        ASSERT_FALSE(view.is_null());
        // The import still delivers a database; the status alone tells the caller that the report
        // has something to read.
        EXPECT_EQ(code, kelvornWarnDbImportReported) << std::hex << code;
        const std::vector<std::string> lines = logLines();
        // Searched for anywhere in the report, since its position is not part of the test.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
    }
}

TEST_F(LdfConversion, ImportCallsAreLoggedByCategory) {
    // Database calls only: info sub-switch 2.
    logCategories("<cfg:CatInfo Enabled=\"true\"><cfg:SubInfoVORNDb Enabled=\"true\"/></cfg:CatInfo>");
    ASSERT_FALSE(import(ldf(std::string(kFrames) + kConfiguredSlave)).is_null());
    const std::vector<std::string> lines = logLines();
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 matches only at the start of the line. Checking every line shows that
    // no other category or sub-switch gets through.
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("0,2,'OK -- ", 0), 0u) << line;
    auto has = [&](const std::string& text) {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("Create \"CLUSTER\" object (Name=\"Cluster\") and link against the \"DATABASE\" with IOID=0."));
    EXPECT_TRUE(has("Create \"<Unknown Object Type>\" object (Name=\"[nameless]\")"));
    EXPECT_TRUE(has("Set \"IDIP_CLUSTER_SPEED_U32\" property"));
    EXPECT_TRUE(has("OK -- LinkToParent -- Link \"CODING\" object"));

    // Categories off: the same import, no log file.
    keltest::writeFile(file("config/kelvornldf-cfg.xml"), "");
    // This import writes a file with a new number, so the report of the import above cannot be
    // taken for its own.
    ASSERT_FALSE(import(ldf(kFrames)).is_null());
    EXPECT_FALSE(std::filesystem::exists(lastPath_ + ".txt"));
}

TEST_F(LdfConversion, SignalBeyondItsFrameIsImportedAndFlagged) {
    // A takes 8 bits from offset 4, that is bits 4 to 11, while a frame of 1 byte ends at bit 7.
    // Unlike an offset above 65535, this does not fail the import.
    const json view = import(ldf("Signals { A: 8, 0, S1, M; }\nFrames { F: 1, S1, 1 { A, 4; } }\n"));
    ASSERT_FALSE(view.is_null());
    // The offset is kept as written, not moved or cut to fit the frame.
    EXPECT_EQ(view["frames"]["F"]["signals"]["A"], 4);
    dbcdb::Reader r;
    const std::vector<tDbObjectRef> frames = r.refs(cluster_, qvPropClst_FrmRefs);
    ASSERT_EQ(frames.size(), 1u);
    const std::vector<tDbObjectRef> signals = r.refs(frames[0], qvPropFrm_SigRefs);
    ASSERT_EQ(signals.size(), 1u);
    // The error sits on the signal object itself, reached from the cluster through its frame, and
    // not in the status of the import.
    EXPECT_EQ(r.value<int32_t>(signals[0], qvPropSig_ConfigStatus), kelvornErrDbSignalOutsidePayload);
}

}  // namespace
