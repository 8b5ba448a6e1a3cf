// Mode-12 sessions on the FIBEX python3-canmatrix writes of corpus DBC
// files: the frames a session on the DBC itself gives, and the values back.
#include <gtest/gtest.h>

#include <filesystem>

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
