// The release 3 corpus file, patched to be convertible, against what
// cantools reads of the original.
//
// Intended differences, with their reasons:
// - Names: our signals are named after the system signal (cantools takes
//   the I-SIGNAL's name), and the selector of a multiplexed PDU is our
//   multiplexer "selector" (cantools names it "<frame>_selector1").
// - The alternatives' own mappings of the selector signal stay signals of
//   their sub-frames with us; cantools folds them into its selector.
// - Limits: the schema-3 coding takes limits only from a DATA-CONSTR-REF,
//   which this file has none of, so every signal has the range of its bit
//   length; cantools reads the data type's LOWER-LIMIT/UPPER-LIMIT
//   ("Movement") or has none.
// - No value tables where cantools has choices ("Position": its text-table
//   scales give a 1:1 scaling and a report line).
// - No ECUs: the ECU-INSTANCEs have no connectors to the cluster.
// - The PDUs' LENGTH is read in bits: 3 and 10 are refused with a report
//   line; the frames' lengths come from FRAME-LENGTH and do not change.
#include <gtest/gtest.h>

#include "OracleSupport.h"
#include "kelvornStatus.h"

using namespace arxmltest;
using nlohmann::json;

namespace {

// Minimum and maximum of an unsigned signal without constraints.
std::pair<double, double> bitLengthRange(const OurSignal& s) {
    const double raw = std::ldexp(1.0, s.length) - 1.0;
    const double a = s.offset, b = raw * s.factor + s.offset;
    return {std::min(a, b), std::max(a, b)};
}

class ArxmlCorpusOracle : public OracleFixture {};

TEST_F(ArxmlCorpusOracle, PatchedSystem323MatchesCantools) {
    const std::string original = corpus("system-3.2.3.arxml");
    const std::string patched = dir_.file("patched.arxml");
    patchAr3(original, patched);
    const json theirs = cantoolsView(original);
    ASSERT_TRUE(theirs.is_object());
    const std::string text = keltest::readFile(patched);
    ASSERT_EQ(convert(text), expectedGeneratedStatus(text)) << std::hex << status_.GetCode();

    std::map<std::string, OurFrame> ours = ourFrames();
    ASSERT_EQ(theirs["frames"].size(), 2u);
    ASSERT_EQ(ours.size(), 2u);
    std::size_t compared = 0;
    for (const json& frame : theirs["frames"]) {
        const std::string name = frame["name"];
        SCOPED_TRACE(name);
        ASSERT_EQ(ours.count(name), 1u);
        OurFrame& our = ours[name];
        EXPECT_EQ(our.identifier, frame["id"].get<long long>());
        EXPECT_EQ(our.extended, frame["extended"].get<bool>());
        EXPECT_EQ(our.length, frame["length"].get<int>());
        if (frame["cycle_time"].is_null()) {
            EXPECT_EQ(our.timingType, 1);  // event-driven
        } else {
            EXPECT_EQ(our.timingType, 4);  // cyclic, with an event-controlled timing
            EXPECT_DOUBLE_EQ(our.cycle * 1000.0, frame["cycle_time"].get<double>());
        }
        for (const json& signal : frame["signals"]) {
            const bool selector = signal["multiplexer"].get<bool>();
            const std::string ourName = selector ? "selector" : signal["system"].get<std::string>();
            SCOPED_TRACE(ourName);
            const auto found = std::find_if(our.signals.begin(), our.signals.end(),
                                            [&](const OurSignal& s) { return s.name == ourName; });
            ASSERT_NE(found, our.signals.end());
            const OurSignal s = *found;
            our.signals.erase(found);
            EXPECT_EQ(s.start, signal["start"].get<int>());
            EXPECT_EQ(s.length, signal["length"].get<int>());
            EXPECT_EQ(s.bigEndian, signal["big_endian"].get<bool>());
            EXPECT_EQ(s.encoding == 0, signal["signed"].get<bool>());
            EXPECT_DOUBLE_EQ(s.factor, signal["scale"].get<double>());
            EXPECT_DOUBLE_EQ(s.offset, signal["offset"].get<double>());
            EXPECT_EQ(s.unit, signal["unit"].get<std::string>());
            EXPECT_EQ(s.multiplexer, selector);
            const std::vector<long long> ids = signal["multiplexer_ids"].get<std::vector<long long>>();
            EXPECT_EQ(s.switchCode, ids.empty() ? -1 : ids.front());
            ++compared;
            if (selector) continue;  // the multiplexer has a bit length, no limits
            // Limits: the bit-length range, which holds cantools' limits.
            const auto [low, high] = bitLengthRange(s);
            EXPECT_DOUBLE_EQ(s.minimum, low);
            EXPECT_DOUBLE_EQ(s.maximum, high);
            if (!signal["minimum"].is_null()) {
                EXPECT_GE(signal["minimum"].get<double>(), low);
            }
            if (!signal["maximum"].is_null()) {
                EXPECT_LE(signal["maximum"].get<double>(), high);
            }
        }
        // What is left is the alternatives' selector mappings.
        for (const OurSignal& rest : our.signals) {
            EXPECT_EQ(rest.name, "MultiplexedSelector");
            EXPECT_NE(rest.switchCode, -1);
        }
    }
    EXPECT_EQ(compared, 12u);
    EXPECT_EQ(count("tECUs"), 0);
    EXPECT_TRUE(logged("invalid <LENGTH> value (need to be above 0 and multiple of 8)"));
}

TEST_F(ArxmlCorpusOracle, OriginalWithoutSystemIsRefused) {
    EXPECT_EQ(convert(keltest::readFile(corpus("system-3.2.3.arxml"))), kelvornErrFileOpen);
    EXPECT_TRUE(logged("Cannot find \"<SYSTEM>\" element."));
    EXPECT_EQ(count("tClusters"), 0);
}

}  // namespace

// A DBC written as release 3 by canmatrix, patched, against cantools'
// reading of the DBC itself (cantools cannot read such files back).
//
// Intended differences, with their reasons (what the generated file lacks):
// - canmatrix writes no base type, data constraint or unit: every signal is
//   unsigned with the range of its bit length and no unit.
// - canmatrix writes multiplexed frames as plain PDUs: no multiplexer and
//   no sub-frames (the multiplexed signals overlap in the frame).
// - canmatrix writes no timing: every PDU is event-driven.
// - canmatrix names each frame "FRAME_" followed by the DBC name.
TEST_F(ArxmlCorpusOracle, GeneratedFromCantoolsAbsMatchesTheDbc) {
    const std::string dbc = std::string(KEL_SHARED_DIR) + "/corpus/dbc/cantools_abs.dbc";
    const std::string generated = dir_.file("generated.arxml");
    const std::string patched = dir_.file("patched.arxml");
    runOracle("generate_arxml.py", "'" + dbc + "' '" + generated + "'");
    patchAr3(generated, patched);
    const json theirs = cantoolsView(dbc);
    ASSERT_TRUE(theirs.is_object());
    const std::string text = keltest::readFile(patched);
    ASSERT_EQ(convert(text), expectedGeneratedStatus(text)) << std::hex << status_.GetCode();

    std::map<std::string, OurFrame> ours = ourFrames();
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
        EXPECT_EQ(our.timingType, 1);
        ASSERT_EQ(our.signals.size(), frame["signals"].size());
        for (const json& signal : frame["signals"]) {
            const std::string signalName = signal["name"];
            SCOPED_TRACE(signalName);
            const auto found = std::find_if(our.signals.begin(), our.signals.end(),
                                            [&](const OurSignal& s) { return s.name == signalName; });
            ASSERT_NE(found, our.signals.end());
            expectSameLayoutAndScaling(*found, signal);
            EXPECT_EQ(found->encoding, 1);
            const auto [low, high] = bitLengthRange(*found);
            EXPECT_DOUBLE_EQ(found->minimum, low);
            EXPECT_DOUBLE_EQ(found->maximum, high);
            EXPECT_EQ(found->unit, "");
            EXPECT_FALSE(found->multiplexer);
            EXPECT_EQ(found->switchCode, -1);
            ++compared;
        }
    }
    EXPECT_EQ(compared, 89u);
}
