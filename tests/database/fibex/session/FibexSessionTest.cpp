// Mode-12 sessions on FIBEX files: the FlexRay fixture on channels A and B
// against values computed from its codings, and the FIBEX python3-canmatrix
// writes of corpus DBC files against sessions on the DBC files themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>

#include "database/fibex/public/CanmatrixFibex.h"
#include "api/support/ApiTestEnvironment.h"
#include "plugin/conversion/ConversionTestSupport.h"
#include "support/SharedData.h"
#include "support/TestSupport.h"

namespace {

using namespace conversiontest;
using namespace fibexpublic;

std::vector<uint8_t> signalsToFrames(const cConversionSessionRef& session, const std::vector<double>& values,
                                     std::size_t frameCount, uint32_t& bytes) {
    std::vector<uint8_t> out(frameCount * (16 + 256));
    bytes = 0;
    EXPECT_EQ(qvConvertSignalsToFramesSinglePoint(session.Ref(), values.data(), static_cast<uint32_t>(8 * values.size()),
                                                  out.data(), static_cast<uint32_t>(out.size()), &bytes),
              0);
    out.resize(bytes);
    return out;
}

std::vector<double> framesToSignals(const cConversionSessionRef& session, const std::vector<uint8_t>& frames,
                                    std::size_t signalCount) {
    std::vector<double> values(signalCount, -1);
    std::vector<uint64_t> stamps(signalCount, 0);
    EXPECT_EQ(qvConvertFramesToSignalsSinglePoint(session.Ref(), frames.data(), static_cast<uint32_t>(frames.size()),
                                                  values.data(), static_cast<uint32_t>(8 * signalCount), stamps.data(),
                                                  static_cast<uint32_t>(8 * signalCount)),
              0);
    return values;
}

// The signals of tests/database/fibex/fixtures/flexray_ab.xml as its
// FRAMES, PDUS and CODINGS give them: every PDU sits at bit 0 of its frame,
// every signal is unsigned little-endian.
struct tFlexSignal {
    const char* frame;
    const char* name;
    uint32_t bit, bits;
    double factor, offset;
};
constexpr tFlexSignal kFlexSignals[] = {
    {"EngineFrame", "Rpm", 0, 16, 0.25, 0},    // C16
    {"EngineFrame", "Temp", 16, 8, 1, -40},    // C8
    {"BrakeFrame", "Pressure", 0, 16, 0.25, 0},  // C16
};
constexpr std::size_t kFlexSignalCount = std::size(kFlexSignals);

struct tFlexFrame {
    const char* name;
    uint32_t slot, bytes, channels, baseCycle;
    bool sync;  // a controller's SYNC key slot
};
// EngineFrame: slot 5 on A and B in every cycle; BrakeFrame: slot 7 on A
// from cycle 1 every second cycle, BrakeEcu's sync slot. Both frames have
// an IDENTIFIER, which sets the payload preamble.
constexpr tFlexFrame kFlexFrames[] = {{"EngineFrame", 5, 8, 3, 0, false}, {"BrakeFrame", 7, 2, 1, 1, true}};
constexpr uint8_t kFlagSync = 0x02, kFlagPreamble = 0x04;
constexpr uint8_t kTypeFlexRay = 0x20;

uint64_t rawOf(const tFlexSignal& s, double value) { return static_cast<uint64_t>(std::llround((value - s.offset) / s.factor)); }

// The frames that carry `values` (one per signal of kFlexSignals).
std::vector<tFrame> expectedFlexFrames(const std::vector<double>& values) {
    std::vector<tFrame> frames;
    for (const tFlexFrame& f : kFlexFrames) {
        tFrame frame;
        frame.identifier = f.slot;
        frame.type = kTypeFlexRay;
        frame.flags = static_cast<uint8_t>(f.channels << 4 | (f.sync ? kFlagSync : 0) | kFlagPreamble);
        frame.info = static_cast<uint8_t>(f.baseCycle);
        frame.payload.assign(f.bytes, 0);
        for (std::size_t i = 0; i < kFlexSignalCount; ++i) {
            const tFlexSignal& s = kFlexSignals[i];
            if (std::string(s.frame) != f.name) continue;
            const uint64_t raw = rawOf(s, values[i]);
            for (uint32_t b = 0; b < s.bits; ++b)
                if (raw >> b & 1) frame.payload[(s.bit + b) / 8] |= static_cast<uint8_t>(1u << ((s.bit + b) % 8));
        }
        frames.push_back(frame);
    }
    return frames;
}

std::string flexSignalList() {
    std::string list;
    for (const tFlexSignal& s : kFlexSignals) list += std::string(list.empty() ? "" : ",") + s.frame + "." + s.name;
    return list;
}

class FlexRayFibexSession : public testing::Test {
protected:
    void SetUp() override {
        fibex_ = dir_.file("flexray_ab.xml");
        std::filesystem::copy_file(KEL_SOURCE_DIR "/tests/database/fibex/fixtures/flexray_ab.xml", fibex_);
        apitest::CreateProductFolder(1);
    }
    keltest::TempDir dir_;
    std::string fibex_;
};

// Signals to frames: both frames, keyed by slot, channels and base cycle,
// with the raw values the codings give.
TEST_F(FlexRayFibexSession, SignalsBecomeTheFixtureFrames) {
    cConversionSessionRef session(fibex_, flexSignalList());
    ASSERT_GE(session.Status(), 0) << std::hex << session.Status();
    const std::vector<double> values = {1234.5, 85, 100.25};
    uint32_t bytes = 0;
    const std::vector<uint8_t> out = signalsToFrames(session, values, std::size(kFlexFrames), bytes);
    const std::vector<tFrame> frames = UnpackFrames(out.data(), bytes);
    const std::vector<tFrame> expected = expectedFlexFrames(values);
    ASSERT_EQ(frames.size(), expected.size());
    // Rpm 1234.5 is raw 0x134A, Temp 85 raw 125, Pressure 100.25 raw 401.
    EXPECT_EQ(expected[0].payload, (std::vector<uint8_t>{0x4A, 0x13, 0x7D, 0, 0, 0, 0, 0}));
    EXPECT_EQ(expected[1].payload, (std::vector<uint8_t>{0x91, 0x01}));
    for (const tFrame& want : expected) {
        const auto got = std::find_if(frames.begin(), frames.end(),
                                      [&](const tFrame& f) { return f.identifier == want.identifier; });
        ASSERT_NE(got, frames.end()) << "slot " << want.identifier;
        EXPECT_EQ(got->type, want.type) << "slot " << want.identifier;
        EXPECT_EQ(got->flags, want.flags) << "slot " << want.identifier;
        EXPECT_EQ(got->info, want.info) << "slot " << want.identifier;
        EXPECT_EQ(got->payload, want.payload) << "slot " << want.identifier;
    }
}

// Frames to signals: frames built from the codings decode to the values,
// at the limits of each coding too; a BrakeFrame slot in a cycle the frame
// does not use is another frame and leaves its signal alone.
TEST_F(FlexRayFibexSession, FixtureFramesBecomeSignals) {
    cConversionSessionRef session(fibex_, flexSignalList());
    ASSERT_GE(session.Status(), 0) << std::hex << session.Status();
    const std::vector<std::vector<double>> cases = {
        {1234.5, 85, 100.25}, {0, -40, 0}, {16383.75, 215, 16383.75}, {0.25, 0, 8191.5}};
    for (const std::vector<double>& values : cases) {
        SCOPED_TRACE(testing::PrintToString(values));
        std::vector<tFrame> frames = expectedFlexFrames(values);
        std::vector<double> back = framesToSignals(session, PackFrames(frames), kFlexSignalCount);
        for (std::size_t i = 0; i < kFlexSignalCount; ++i) EXPECT_DOUBLE_EQ(back[i], values[i]) << kFlexSignals[i].name;

        // Cycle 3 carries BrakeFrame too (base 1, repetition 2); cycle 2 does not.
        tFrame brake = frames[1];
        brake.info = 3;
        brake.payload = {0x10, 0x00};  // Pressure 4
        back = framesToSignals(session, PackFrames({brake}), kFlexSignalCount);
        EXPECT_DOUBLE_EQ(back[2], 4.0);
        brake.info = 2;
        brake.payload = {0x20, 0x00};
        back = framesToSignals(session, PackFrames({brake}), kFlexSignalCount);
        EXPECT_DOUBLE_EQ(back[2], 4.0);
    }
}

class CanmatrixFibexSession : public testing::TestWithParam<const char*> {};

// The signals the known differences of the canmatrix file leave alone:
// little-endian, unsigned, not multiplexed, in frames with standard
// identifiers; their values inside their range.
TEST_P(CanmatrixFibexSession, SameFramesAsTheDbc) {
    KEL_REQUIRE_SHARED_DATA();
    keltest::TempDir dir;
    const std::string dbc = dir.file(GetParam());
    std::filesystem::copy_file(keltest::sharedCorpusDir() + "/dbc/" + GetParam(), dbc);
    const std::string fibex = writeCanmatrixFibex(dbc, dir.file("canmatrix.xml"));
    ASSERT_FALSE(fibex.empty());
    apitest::CreateProductFolder(1);

    cEnsStatus opened;
    tDbObjectRef dbcDatabase = 0;
    dbaOpenDatabase(0, dbc.c_str(), &dbcDatabase, &opened);
    ASSERT_FALSE(opened.IsFatal()) << std::hex << opened.GetCode();
    showInvalidObjects(dbcDatabase);
    std::string list;
    std::vector<double> values;
    std::size_t frames = 0;
    for (const DbFrameView& frame : readDbFrames(dbcDatabase)) {
        if (frame.extended || frame.length > 8) continue;
        bool used = false;
        for (const DbSignalView& s : frame.signals) {
            if (s.byteOrder != 0 || s.dataType != 1 || s.multiplexed || s.bits > 32) continue;
            list += (list.empty() ? "" : ",") + frame.name + "." + s.name;
            // A raw value of a third of the range, as a physical value.
            const double raw = static_cast<double>((uint64_t{1} << s.bits) / 3);
            values.push_back(raw * s.factor + s.offset);
            used = true;
        }
        frames += used ? 1 : 0;
    }
    cEnsStatus closed;
    dbaCloseDatabase(0, dbcDatabase, 1, &closed);
    ASSERT_FALSE(values.empty());

    cConversionSessionRef onDbc(dbc, list);
    ASSERT_EQ(onDbc.Status(), 0) << std::hex << onDbc.Status();
    cConversionSessionRef onFibex(fibex, list);
    ASSERT_GE(onFibex.Status(), 0) << std::hex << onFibex.Status();
    uint32_t dbcBytes = 0, fibexBytes = 0;
    const std::vector<uint8_t> fromDbc = signalsToFrames(onDbc, values, frames, dbcBytes);
    const std::vector<uint8_t> fromFibex = signalsToFrames(onFibex, values, frames, fibexBytes);
    const std::vector<tFrame> expected = UnpackFrames(fromDbc.data(), dbcBytes);
    const std::vector<tFrame> actual = UnpackFrames(fromFibex.data(), fibexBytes);
    ASSERT_EQ(actual.size(), expected.size());
    ASSERT_EQ(expected.size(), frames);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].identifier, expected[i].identifier) << i;
        EXPECT_EQ(actual[i].payload, expected[i].payload) << "frame " << expected[i].identifier;
    }
    const std::vector<double> back = framesToSignals(onFibex, fromFibex, values.size());
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_DOUBLE_EQ(back[i], values[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CanmatrixFibexSession,
                         testing::Values("toyota_iQ_2009_can.dbc", "cantools_abs.dbc", "tesla_can.dbc"));

}  // namespace
