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
    ASSERT_EQ(convert(keltest::readFile(patched)), 0) << std::hex << status_.GetCode();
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
