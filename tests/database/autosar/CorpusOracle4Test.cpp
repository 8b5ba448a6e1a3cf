// The release 4 corpus file, patched to be convertible, against what
// cantools reads of the original.
//
// Intended differences, with their reasons:
// - Names: signals are named after the system signal; the selector is our
//   multiplexer "selector"; the alternatives' mappings of the selector
//   signal stay signals of their sub-frames.
// - Signals without a system signal (message1_SeqCounter, message1_CRC,
//   signal3, signal5), and Signal2 whose SYSTEM-SIGNAL-REF is relative to a
//   BASE, are not converted.
// - Message3 carries a SECURED-I-PDU and OneToContainThemAll a
//   CONTAINER-I-PDU, AlarmStatus an NM-PDU: no signals of theirs. Message4's PDU has no
//   PDU-TRIGGERING on the channel, so it is not placed.
// - Message1 declares CAN FD for reception only (CAN-FRAME-RX-BEHAVIOR),
//   which is not read: its frame mode is 0.
// - No ECUs (the file has no connectors) and no value tables.
// - Signal6's category SCALE_LINEAR_AND_TEXTTABLE is unknown: 1:1 scaling.
// - Limits: ours hold cantools' limits (compu-scale limits are not read).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "OracleSupport.h"
#include "kelvornStatus.h"

using namespace arxmltest;
using nlohmann::json;

namespace {

class ArxmlCorpus4Oracle : public OracleFixture {};

TEST_F(ArxmlCorpus4Oracle, OriginalWithoutFibexElementsIsRefused) {
    EXPECT_EQ(convert(keltest::readFile(corpus("system-4.2.arxml"))), kelvornErrFileOpen);
    EXPECT_EQ(status_.GetComponent(), 14u);
    EXPECT_TRUE(logged("Cannot find \"<FIBEX-ELEMENTS>\" element."));
    EXPECT_EQ(count("tClusters"), 0);
}

TEST_F(ArxmlCorpus4Oracle, PatchedSystem42MatchesCantools) {
    const std::string original = corpus("system-4.2.arxml");
    const std::string patched = dir_.file("patched.arxml");
    patchAr3(original, patched);
    const json theirs = cantoolsView(original);
    ASSERT_TRUE(theirs.is_object());
    // Message4's PDU is not triggered on the channel: a warning.
    ASSERT_EQ(convert(keltest::readFile(patched)), kelvornWarnDbImport) << std::hex << status_.GetCode();
    EXPECT_TRUE(logged("Found \"<FIBEX-ELEMENTS>\"."));

    // Cluster: BAUDRATE, and CAN FD from CAN-FD-BAUDRATE.
    EXPECT_EQ(column("SELECT name || '|' || speedL || '|' || canFDmode || '|' || canFDspeedL FROM tClusters"),
              std::vector<std::string>{"Cluster0|500000|1|2000000"});
    // Frame CAN FD mode from CAN-FRAME-TX-BEHAVIOR; Message1 declares CAN FD for reception only.
    EXPECT_EQ(column("SELECT name || '|' || canIoMode FROM tTrigs WHERE canIoMode <> 0 ORDER BY name"),
              (std::vector<std::string>{"Message2|1", "MultiplexedMessage|1"}));

    // Signals cantools has that we do not: I-SIGNALs without a system
    // signal, a system signal referenced relative to a BASE, and the
    // payloads of a secured PDU, an NM-PDU and a PDU no PDU-TRIGGERING names.
    const std::set<std::string> notConverted = {
        "message1_SeqCounter", "message1_CRC",  "signal5",         "signal3",
        "Signal2",             "message3_CRC",  "message3_SeqCounter", "Message3_Freshness",
        "Message3_Authenticator", "Signal2_1C", "Signal2_SM", "FireAlarm"};
    std::map<std::string, OurFrame> ours = ourFrames();
    ASSERT_EQ(theirs["frames"].size(), 8u);
    ASSERT_EQ(ours.size(), 8u);
    std::size_t compared = 0, skipped = 0, theirSignals = 0;
    for (const json& frame : theirs["frames"]) {
        const std::string name = frame["name"];
        SCOPED_TRACE(name);
        ASSERT_EQ(ours.count(name), 1u);
        OurFrame& our = ours[name];
        EXPECT_EQ(our.identifier, frame["id"].get<long long>());
        EXPECT_EQ(our.extended, frame["extended"].get<bool>());
        EXPECT_EQ(our.length, frame["length"].get<int>());
        if (!frame["cycle_time"].is_null()) {
            // Message2: the TRUE timing's 200 ms wins over the FALSE one's 0.1 s.
            EXPECT_DOUBLE_EQ(our.cycle * 1000.0, frame["cycle_time"].get<double>());
        }
        for (const json& signal : frame["signals"]) {
            ++theirSignals;
            const bool selector = signal["multiplexer"].get<bool>();
            const std::string ourName = selector ? "selector" : signal["system"].get<std::string>();
            SCOPED_TRACE(ourName);
            if (notConverted.count(ourName)) {
                EXPECT_TRUE(std::none_of(our.signals.begin(), our.signals.end(),
                                         [&](const OurSignal& s) { return s.name == ourName; }));
                ++skipped;
                continue;
            }
            const auto found = std::find_if(our.signals.begin(), our.signals.end(),
                                            [&](const OurSignal& s) { return s.name == ourName; });
            ASSERT_NE(found, our.signals.end());
            const OurSignal s = *found;
            our.signals.erase(found);
            EXPECT_EQ(s.start, signal["start"].get<int>());
            EXPECT_EQ(s.length, signal["length"].get<int>());
            EXPECT_EQ(s.bigEndian, signal["big_endian"].get<bool>());
            EXPECT_EQ(s.multiplexer, selector);
            const std::vector<long long> ids = signal["multiplexer_ids"].get<std::vector<long long>>();
            EXPECT_EQ(s.switchCode, ids.empty() ? -1 : ids.front());
            ++compared;
            if (selector) continue;
            EXPECT_EQ(s.encoding == 0, signal["signed"].get<bool>());
            if (ourName == "Signal6") {
                // SCALE_LINEAR_AND_TEXTTABLE (written with underscores) is no
                // known category: a 1:1 scaling.
                EXPECT_DOUBLE_EQ(s.factor, 1.0);
                EXPECT_EQ(s.unit, "wp");
                continue;
            }
            EXPECT_DOUBLE_EQ(s.factor, signal["scale"].get<double>());
            EXPECT_DOUBLE_EQ(s.offset, signal["offset"].get<double>());
            if (!signal["minimum"].is_null()) {
                EXPECT_LE(s.minimum, signal["minimum"].get<double>());
            }
            if (!signal["maximum"].is_null()) {
                EXPECT_GE(s.maximum, signal["maximum"].get<double>());
            }
        }
        // What is left is the alternatives' selector mappings.
        for (const OurSignal& rest : our.signals) {
            EXPECT_EQ(rest.name, "MultiplexedMessageSelector");
            EXPECT_NE(rest.switchCode, -1);
        }
    }
    EXPECT_EQ(theirSignals, 22u);
    EXPECT_EQ(skipped, notConverted.size() + 1);  // Signal2 is in two frames
    EXPECT_EQ(compared, 9u);
    // No connectors in the file: no ECUs. No value tables.
    EXPECT_EQ(count("tECUs"), 0);
    EXPECT_TRUE(logged("failed creating tPDUInst for that reference"));
}

}  // namespace

namespace {

// The folder policy: the patched copy split into two files of one folder
// and read with "UseAllARXMLFromFolder" (policy 0) gives, table by table and
// row by row, the database the single file gives.
TEST_F(ArxmlCorpus4Oracle, PatchedCopySplitOverAFolderGivesTheSameDatabase) {
    const std::string single = dir_.file("single/system.arxml");
    keltest::writeFile(single, "");
    patchAr3(corpus("system-4.2.arxml"), single);
    ASSERT_EQ(convertFiles(single, 1), kelvornWarnDbImport) << std::hex << status_.GetCode();
    const std::vector<std::string> expected = dumpTables();
    ASSERT_GT(expected.size(), 50u);

    const std::string first = dir_.file("folder/a.arxml"), second = dir_.file("folder/b.arxml");
    keltest::writeFile(first, "");
    runOracle("split_arxml.py", "'" + single + "' '" + first + "' '" + second + "'");
    freshDatabase();
    ASSERT_EQ(convertFiles(second, 0), kelvornWarnDbImport) << std::hex << status_.GetCode();
    EXPECT_TRUE(logged("file[1]; \"" + second + "\""));
    EXPECT_EQ(dumpTables(), expected);
    // Either file alone lacks what the other holds.
    freshDatabase();
    convertFiles(first, 1);
    EXPECT_NE(dumpTables(), expected);
}

}  // namespace

namespace {

// DBC files whose signal names are unique, written as release 4 by
// canmatrix, patched (FIBEX-ELEMENTS, the channel's COMM-CONNECTORS), against
// cantools' reading of the DBC itself (cantools cannot read canmatrix's
// release 4 files).
//
// Intended differences, with their reasons (what the generated file lacks):
// - canmatrix's base types have no BASE-TYPE-ENCODING, which reads as
//   signed: every signal is signed.
// - canmatrix writes no data constraint: the limits are the bit length's.
// - canmatrix writes multiplexed frames as plain PDUs (no selector, no
//   sub-frames).
// - canmatrix names each frame "FRAME_" followed by the DBC name.
// - canmatrix makes an ECU of the DBC's placeholder node "Vector__XXX",
//   which cantools drops: it is left out of our receivers.
// - An ECU that sends and receives a frame gets two FRAME-PORTs of one
//   SHORT-NAME (OUT, then IN) in one connector. A SHORT-NAME path names one
//   element, the later one here, so the ECU only receives the frame.
// - canmatrix refers to units from the I-SIGNAL's network representation,
//   not from the COMPU-METHOD, where the reader reads them: no unit.
class ArxmlGenerated4 : public OracleFixture, public testing::WithParamInterface<const char*> {
protected:
    // Frame name -> "sender,...|receiver,..." of the ECUs' TX and RX triggers.
    std::map<std::string, std::string> ourTraffic() {
        std::map<std::string, std::string> result;
        const auto ecus = [](const char* table) {
            return std::string("IFNULL((SELECT GROUP_CONCAT(name) FROM (SELECT DISTINCT e.name FROM ") + table +
                   " x JOIN tConnectors c ON c.ROWID=x.idCon JOIN tECUs e ON e.ROWID=c.idECU WHERE x.idTrig=t.ROWID "
                   "AND e.name<>'Vector__XXX' ORDER BY e.name)),'')";
        };
        for (const std::string& row :
             column("SELECT t.name||'|'||" + ecus("tTxTrigs") + "||'|'||" + ecus("tRxTrigs") + " FROM tTrigs t")) {
            const std::size_t bar = row.find('|');
            result[row.substr(0, bar)] = row.substr(bar + 1);
        }
        return result;
    }
};

// The names, comma-separated, leaving out those in `except`.
std::string joined(const json& names, const json& except = json::array()) {
    std::string text;
    for (const json& name : names)
        if (std::find(except.begin(), except.end(), name) == except.end())
            text += (text.empty() ? "" : ",") + name.get<std::string>();
    return text;
}

TEST_P(ArxmlGenerated4, MatchesCantoolsReadingOfTheDbc) {
    const std::string dbc = std::string(KEL_SHARED_DIR) + "/corpus/dbc/" + GetParam();
    const std::string generated = dir_.file("generated.arxml");
    const std::string patched = dir_.file("patched.arxml");
    runOracle("generate_arxml.py", "'" + dbc + "' '" + generated + "' 4.1.0");
    patchAr3(generated, patched);
    const json theirs = cantoolsView(dbc);
    ASSERT_TRUE(theirs.is_object());
    const std::string text = keltest::readFile(patched);
    ASSERT_EQ(convert(text), expectedGeneratedStatus(text)) << std::hex << status_.GetCode();

    std::map<std::string, OurFrame> ours = ourFrames();
    const std::map<std::string, std::string> traffic = ourTraffic();
    ASSERT_EQ(ours.size(), theirs["frames"].size());
    std::size_t compared = 0;
    for (const json& frame : theirs["frames"]) {
        const std::string name = "FRAME_" + frame["name"].get<std::string>();
        SCOPED_TRACE(name);
        ASSERT_EQ(ours.count(name), 1u);
        const OurFrame& our = ours[name];
        EXPECT_EQ(our.identifier, frame["id"].get<long long>());
        EXPECT_EQ(our.extended, frame["extended"].get<bool>());
        EXPECT_EQ(our.length, frame["length"].get<int>());
        ASSERT_EQ(traffic.count(name), 1u);
        EXPECT_EQ(traffic.at(name), joined(frame["senders"], frame["receivers"]) + "|" + joined(frame["receivers"]));
        ASSERT_EQ(our.signals.size(), frame["signals"].size());
        for (const json& signal : frame["signals"]) {
            const std::string signalName = signal["name"];
            SCOPED_TRACE(signalName);
            const auto found = std::find_if(our.signals.begin(), our.signals.end(),
                                            [&](const OurSignal& s) { return s.name == signalName; });
            ASSERT_NE(found, our.signals.end());
            expectSameLayoutAndScaling(*found, signal);
            EXPECT_EQ(found->encoding, 0);  // no BASE-TYPE-ENCODING
            EXPECT_EQ(found->unit, "");
            EXPECT_FALSE(found->multiplexer);
            ++compared;
        }
    }
    EXPECT_GT(compared, 0u);
}

INSTANTIATE_TEST_SUITE_P(Corpus, ArxmlGenerated4,
                         testing::Values("cantools_abs.dbc", "cantools_j1939.dbc", "cantools_motohawk_fd.dbc"));

}  // namespace
