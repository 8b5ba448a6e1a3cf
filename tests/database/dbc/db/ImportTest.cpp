// DBC and KCD files opened through dbaOpenDatabase: what the import writes,
// read back through the exported property functions.
#include <gtest/gtest.h>

#include <algorithm>

#include "DbcDbFixture.h"

namespace {

using dbcdb::ClusterRec;
using dbcdb::FrameRec;
using dbcdb::SignalRec;

// Holds a small DBC text that exercises extended IDs, multiplexing, attributes, value tables and
// float signals, and the tests that import it. Each test writes its input into the fixture's
// folder, opens it as a database and checks what the property functions return. The first two
// tests share this text, so changing a line here can affect both. Others use short texts of their
// own for layout faults, KCD input, rejected files and character conversion.
const char* const kFixture =
    "VERSION \"\"\n\nNS_ :\n\tCM_\n\nBS_:\n\n"
    "BU_: A Gateway\n\n"
    "BO_ 100 A: 8 Gateway\n"
    " SG_ Speed : 0|16@1+ (0.1,0) [0|6553.5] \"km/h\" A,Gateway,A\n"
    " SG_ Mode M : 16|4@1+ (1,0) [0|15] \"\" A\n"
    " SG_ Low m1 : 24|8@1- (1,-10) [-10|245] \"\" Gateway\n"
    " SG_ High m2 : 24|8@1+ (1,0) [0|0] \"\" Gateway\n\n"
    "BO_ 2147483848 Ext: 64 A\n"
    " SG_ F : 0|32@1- (1,0) [0|0] \"\" Vector__XXX\n\n"
    "CM_ \"cluster comment\";\n"
    "CM_ BU_ Gateway \"gw\";\n"
    "CM_ BO_ 100 \"frame comment\";\n"
    "CM_ SG_ 100 Speed \"speed comment\";\n"
    "BA_DEF_ \"BusType\" STRING;\n"
    "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\";\n"
    "BA_DEF_ BO_ \"CANFD_BRS\" ENUM \"0\",\"1\";\n"
    "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 10000;\n"
    "BA_DEF_ BO_ \"GenMsgDelayTime\" INT 0 10000;\n"
    "BA_DEF_ SG_ \"GenSigStartValue\" FLOAT 0 100000;\n"
    "BA_DEF_DEF_ \"BusType\" \"CAN FD\";\n"
    "BA_ \"GenMsgCycleTime\" BO_ 100 50;\n"
    "BA_ \"VFrameFormat\" BO_ 2147483848 15;\n"
    "BA_ \"CANFD_BRS\" BO_ 2147483848 1;\n"
    "BA_ \"GenMsgDelayTime\" BO_ 2147483848 20;\n"
    "BA_ \"GenSigStartValue\" SG_ 100 Speed 100;\n"
    "VAL_ 100 Mode 2 \"two\" 1 \"one\" ;\n"
    "SIG_VALTYPE_ 2147483848 F : 1;\n";

// The result points into f.signals, so it is valid only while that frame record lives unchanged.
// No match gives null, which callers assert on before use.
const SignalRec* findSignal(const FrameRec& f, const std::string& name) {
    for (const SignalRec& s : f.signals)
        if (s.name == name) return &s;
    return nullptr;
}

class DbcImport : public dbcdb::DbcDbTest {};

TEST_F(DbcImport, FixtureIsReadIntoTheDatabase) {
    tDbObjectRef db = open(write("fixture.dbc", kFixture));
    ASSERT_NE(db, 0u);
    dbcdb::Reader r;
    ClusterRec c = dbcdb::readCluster(r, dbcdb::onlyCluster(r, db));
    // Streams the failing code and property in hex; checked before any value, since a failed read
    // leaves a default that could pass for real data.
    ASSERT_EQ(r.firstError, 0) << std::hex << r.firstError << " reading 0x" << r.firstErrorProperty;

    EXPECT_EQ(c.comment, "cluster comment");
    ASSERT_EQ(c.frames.size(), 2u);
    const FrameRec& a = c.frames[0];
    EXPECT_EQ(a.name, "A");
    EXPECT_EQ(a.id, 100u);
    EXPECT_EQ(a.extended, 0);
    EXPECT_EQ(a.payload, 8u);
    EXPECT_EQ(a.comment, "frame comment");
    EXPECT_EQ(a.timingType, 0u);  // cyclic
    // GenMsgCycleTime is 50 in milliseconds, and the database stores seconds: 50 / 1000 = 0.05.
    EXPECT_DOUBLE_EQ(a.txTime, 0.05);
    // The BusType default is "CAN FD", yet this frame has neither a VFrameFormat nor a CANFD_BRS
    // value of its own and stays at mode 0.
    EXPECT_EQ(a.canIoMode, 0u);

    const SignalRec* speed = findSignal(a, "Speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->startBit, 0u);
    EXPECT_EQ(speed->numBits, 16u);
    // The plus sign in "@1+" means unsigned, code 1.
    EXPECT_EQ(speed->dataType, 1u);
    EXPECT_DOUBLE_EQ(speed->factor, 0.1);
    EXPECT_DOUBLE_EQ(speed->maximum, 6553.5);
    EXPECT_EQ(speed->unit, "km/h");
    EXPECT_EQ(speed->comment, "speed comment");
    // The start value in the file is raw and the stored default is physical: 100 * 0.1 + 0 = 10.
    // The tolerance allows for 0.1 not being exact in binary.
    EXPECT_NEAR(speed->defaultValue, 10.0, 1e-9);
    const SignalRec* mode = findSignal(a, "Mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(mode->isDataMux);
    const SignalRec* low = findSignal(a, "Low");
    ASSERT_NE(low, nullptr);
    EXPECT_TRUE(low->isDynamic);
    // The "m1" after the name gives the selector value at which Low is present; Mode, marked "M",
    // is the selector.
    EXPECT_EQ(low->muxValue, 1u);
    // "@1-" is signed, code 0.
    EXPECT_EQ(low->dataType, 0u);
    EXPECT_DOUBLE_EQ(low->offset, -10);
    const SignalRec* high = findSignal(a, "High");
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->muxValue, 2u);

    const FrameRec& ext = c.frames[1];
    // DBC marks an extended ID by setting bit 31: 2147483848 - 2147483648 = 200. The bit moves
    // into the extended flag and must not remain in the ID.
    EXPECT_EQ(ext.id, 200u);
    EXPECT_EQ(ext.extended, 1);
    EXPECT_EQ(ext.payload, 64u);
    // The fixture gives this frame VFrameFormat 15 and CANFD_BRS 1. The 15 lies beyond the two
    // names in the enumeration and must not make the import fail.
    EXPECT_EQ(ext.canIoMode, 2u);   // CAN FD with bit-rate switching
    EXPECT_EQ(ext.timingType, 1u);  // event
    // This frame has a delay time and no cycle time: 20 ms becomes 0.02 s with event timing.
    EXPECT_DOUBLE_EQ(ext.txTime, 0.02);
    ASSERT_EQ(ext.signals.size(), 1u);
    // The SIG_VALTYPE_ line overrides the "-" of the signal line, which alone would give 0 for
    // signed.
    EXPECT_EQ(ext.signals[0].dataType, 2u);

    // ECU A is named like frame A: it becomes A_ecu.
    ASSERT_EQ(c.ecus.size(), 2u);
    // Vector__XXX, named as receiver of Ext, stands for "no node" and creates no third ECU.
    EXPECT_EQ(c.ecus[0].name, "A_ecu");
    EXPECT_EQ(c.ecus[0].tx, (std::vector<std::string>{"Ext"}));
    // Speed lists A twice and Mode lists it again, but the frame must appear once in the ECU's
    // receive list.
    EXPECT_EQ(c.ecus[0].rx, (std::vector<std::string>{"A"}));
    EXPECT_EQ(c.ecus[1].name, "Gateway");
    EXPECT_EQ(c.ecus[1].comment, "gw");
    EXPECT_EQ(c.ecus[1].tx, (std::vector<std::string>{"A"}));
    // Gateway sends frame A and also receives signals in it, so the same frame stands in both of
    // its lists.
    EXPECT_EQ(c.ecus[1].rx, (std::vector<std::string>{"A"}));
}

TEST_F(DbcImport, AttributesEnumerationsAndValueTables) {
    tDbObjectRef db = open(write("attr.dbc", kFixture));
    ASSERT_NE(db, 0u);
    dbcdb::Reader r;
    tDbObjectRef cluster = dbcdb::onlyCluster(r, db);
    auto frames = r.refs(cluster, qvPropClst_FrmRefs);
    ASSERT_EQ(frames.size(), 2u);

    // The mode chooses what is asked: 0 the attribute's value, 1 the names of its enumeration, 3
    // the value table of a signal. The size is fetched first, and with a size of 0 the second call
    // is skipped and isDefault stays as it was.
    auto attribute = [](tDbObjectRef ref, uint32_t mode, const char* name, uint8_t* isDefault) {
        cEnsStatus status;
        uint32_t size = 0;
        dbaGetDBCAttributeSize(ref, mode, name, &size, &status);
        std::string text(size, '\0');
        if (size) dbaGetDBCAttribute(ref, mode, name, size, text.data(), isDefault, &status);
        if (status.IsFatal()) return std::string("<error>");
        // Going through c_str cuts the text at its terminator, which would otherwise count in the
        // comparison with a literal.
        return std::string(text.c_str());
    };
    // Starts at a value that is neither 0 nor 1, so the first check below proves that the call
    // wrote the flag.
    uint8_t isDefault = 9;
    EXPECT_EQ(attribute(frames[0], 0, "GenMsgCycleTime", &isDefault), "50");
    EXPECT_EQ(isDefault, 0);
    EXPECT_EQ(attribute(cluster, 0, "BusType", &isDefault), "CAN FD");
    // BusType has a default but no BA_ line in the fixture, so the value comes from the default
    // and the flag is set. GenMsgCycleTime has its own value on frame 100 and gives 0.
    EXPECT_EQ(isDefault, 1);
    EXPECT_EQ(attribute(cluster, 1, "VFrameFormat", &isDefault), "");  // an enumeration of frames only
    EXPECT_EQ(attribute(frames[0], 1, "VFrameFormat", &isDefault), "StandardCAN,ExtendedCAN");
    tDbObjectRef mode = 0;
    for (tDbObjectRef s : r.refs(frames[0], qvPropFrm_SigRefs))
        if (r.text(s, qvPropSig_Name) == "Mode") mode = s;
    ASSERT_NE(mode, 0u);
    // The file lists 2 before 1; the result comes in ascending order of value, as value and name
    // pairs.
    EXPECT_EQ(attribute(mode, 3, "", &isDefault), "1,one,2,two");
}

// The payload is one byte, bits 0 to 7. Wide starts at 4 with 8 bits and reaches bit 11; Narrow
// uses bits 0 to 3 and fits.
TEST_F(DbcImport, SignalsOutsideThePayloadAreImportedButFlagged) {
    tDbObjectRef db = open(write("outside.dbc",
                                 "BO_ 1 Short: 1 X\n SG_ Wide : 4|8@1+ (1,0) [0|0] \"\" X\n"
                                 " SG_ Narrow : 0|4@1+ (1,0) [0|0] \"\" X\n"));
    ASSERT_NE(db, 0u);
    dbcdb::Reader r;
    // Fetches the lists anew on each call, because what they contain depends on the showInvalid
    // switch. Sorting makes the check independent of list order.
    auto signalNames = [&] {
        std::vector<std::string> names;
        for (tDbObjectRef f : r.refs(dbcdb::onlyCluster(r, db), qvPropClst_FrmRefs))
            for (tDbObjectRef s : r.refs(f, qvPropFrm_SigRefs)) names.push_back(r.text(s, qvPropSig_Name));
        std::sort(names.begin(), names.end());
        return names;
    };
    // Sessions see only the signal that fits.
    EXPECT_EQ(signalNames(), (std::vector<std::string>{"Narrow"}));
    // The switch acts on a database that is already open: the next listing includes Wide without a
    // new import.
    showInvalid(db);
    ASSERT_EQ(signalNames(), (std::vector<std::string>{"Narrow", "Wide"}));
    for (tDbObjectRef f : r.refs(dbcdb::onlyCluster(r, db), qvPropClst_FrmRefs)) {
        for (tDbObjectRef s : r.refs(f, qvPropFrm_SigRefs)) {
            const std::string name = r.text(s, qvPropSig_Name);
            // The property is read as unsigned but holds a signed status, where negative means a
            // fault. Without the cast the test for less than zero could never be true.
            const int32_t config = static_cast<int32_t>(r.value<uint32_t>(s, qvPropSig_ConfigStatus));
            if (name == "Wide") {
                EXPECT_LT(config, 0);
            } else {
                EXPECT_EQ(config, 0);
            }
        }
    }
}

// 65540 is 65536 + 4. Cut to 16 bits it would become 4, and bits 4 to 11 fit an 8-byte frame, so a
// bad signal would look valid. The import must hold it at 65535 instead.
TEST_F(DbcImport, StartBitsBeyond16BitsStayOutsideThePayload) {
    tDbObjectRef db = open(write("far.dbc", "BO_ 1 M: 8 X\n SG_ Far : 65540|8@1+ (1,0) [0|0] \"\" X\n"));
    ASSERT_NE(db, 0u);
    // Needed to see the signal at all, as it lies outside the payload.
    showInvalid(db);
    dbcdb::Reader r;
    auto frames = r.refs(dbcdb::onlyCluster(r, db), qvPropClst_FrmRefs);
    ASSERT_EQ(frames.size(), 1u);
    auto signals = r.refs(frames[0], qvPropFrm_SigRefs);
    ASSERT_EQ(signals.size(), 1u);
    EXPECT_EQ(r.value<uint32_t>(signals[0], qvPropSig_StartBit), 0xFFFFu);  // not 4
    EXPECT_LT(static_cast<int32_t>(r.value<uint32_t>(signals[0], qvPropSig_ConfigStatus)), 0);
}

TEST_F(DbcImport, KcdFileOpens) {
    const std::string path = write("car.kcd",
                                   "<kelcan_config>\n<message name=\"Motor Data\">\n<id extended=\"1\">291</id>\n"
                                   "<bytes>4</bytes>\n<comment>kcd comment</comment>\n"
                                   "<channel name=\"rpm\">\n<bitfield start=\"0\" bits=\"16\" order=\"0\" type=\"1\"/>\n"
                                   "<linear_scaling factor=\"0.25\" offset=\"0\" min=\"0\" max=\"16383\" default=\"0\" unit=\"rpm\"/>\n"
                                   "</channel>\n</message>\n</kelcan_config>\n");
    tDbObjectRef db = open(path);
    ASSERT_NE(db, 0u);
    dbcdb::Reader r;
    ClusterRec c = dbcdb::readCluster(r, dbcdb::onlyCluster(r, db));
    ASSERT_EQ(c.frames.size(), 1u);
    // The space in "Motor Data" is replaced by an underscore in the object name.
    EXPECT_EQ(c.frames[0].name, "Motor_Data");
    // In KCD the extended flag is an attribute of its own, so the number is taken as it stands,
    // with no marker bit to remove.
    EXPECT_EQ(c.frames[0].id, 291u);
    EXPECT_EQ(c.frames[0].extended, 1);
    EXPECT_EQ(c.frames[0].comment, "kcd comment");
    ASSERT_EQ(c.frames[0].signals.size(), 1u);
    EXPECT_DOUBLE_EQ(c.frames[0].signals[0].factor, 0.25);
    EXPECT_EQ(c.frames[0].signals[0].unit, "rpm");
}

TEST_F(DbcImport, UnreadableFilesFailToOpen) {
    // Each input breaks at a different point: XML elements left open, an attribute definition with
    // an empty name, and text given as start value for a FLOAT attribute.
    struct Case {
        const char* name;
        const char* content;
    } cases[] = {
        {"bad.kcd", "<kelcan_config>\n<message name=\"M\">\n"},
        {"bad.dbc", "BO_ 1 M: 8 X\nBA_DEF_ BO_ \"\" INT 0 0;\n"},
        {"startvalue.dbc", "BO_ 1 M: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n"
                           "BA_DEF_ SG_ \"GenSigStartValue\" FLOAT 0 1;\nBA_ \"GenSigStartValue\" SG_ 1 S \"abc\";\n"},
    };
    for (const Case& c : cases) {
        int32_t code = 0;
        // Failure must show both ways: no reference is returned and the status code is negative.
        EXPECT_EQ(open(write(c.name, c.content), &code), 0u) << c.name;
        EXPECT_LT(code, 0) << c.name;
    }
    int32_t code = 0;
    // file only builds the path and writes nothing, so this file does not exist.
    EXPECT_EQ(open(file("missing.dbc"), &code), 0u);
    EXPECT_LT(code, 0);
}

// A KCD file the reader cannot use is a format error, never an internal
// failure or an empty success.
TEST_F(DbcImport, UnusableKcdFilesGiveTheFormatError) {
    // The first has the right root element but no messages, after a leading XML comment; the
    // second is well-formed XML with a different root element.
    const char* const files[] = {
        "<!-- c -->\n<kelcan_config></kelcan_config>\n",
        "<NetworkDefinition>\n<Bus name=\"B\">\n<Message id=\"0x10\" name=\"M\"/>\n</Bus>\n</NetworkDefinition>\n",
    };
    int n = 0;
    for (const char* content : files) {
        int32_t code = 0;
        // The counter gives each text its own file, net1.kcd and net2.kcd.
        EXPECT_EQ(open(write("net" + std::to_string(++n) + ".kcd", content), &code), 0u) << content;
        // Asks for the exact code, where the test above accepts any negative one.
        EXPECT_EQ(code, kelvornErrFileOpen) << content;
    }
}

TEST_F(DbcImport, Cp1252CommentImportsAsText) {
    // Removes the variable for this test, so a setting on the machine cannot change how the bytes
    // are decoded. It must be in place before the file is opened.
    keltest::ScopedEnv env("KELVORN_USE_SYSTEM_LOCALE", std::nullopt);
    // The literals are split because a hex escape takes in all hex digits that follow: "\xDFe" and
    // "\xB0C" would each be read as one number. The byte DF must become C3 9F in UTF-8, and B0
    // must become C2 B0.
    tDbObjectRef db = open(write("cp.dbc", "BO_ 1 M: 8 X\nCM_ BO_ 1 \"Au\xDF" "entemperatur \xB0" "C\";\n"));
    ASSERT_NE(db, 0u);
    dbcdb::Reader r;
    auto frames = r.refs(dbcdb::onlyCluster(r, db), qvPropClst_FrmRefs);
    ASSERT_EQ(frames.size(), 1u);
    // Stored as UTF-8, read back in the tests' UTF-8 locale.
    EXPECT_EQ(r.text(frames[0], qvPropFrm_Comment), "Au\xC3\x9F" "entemperatur \xC2\xB0" "C");
}

}  // namespace
