// Every corpus DBC read into the model and compared with what the
// independent reader (python3-canmatrix) sees in the same file.
#include <gtest/gtest.h>

#include "CanmatrixView.h"
#include "DbcTestSupport.h"

namespace {

using dbctest::FrameView;
using dbctest::SignalView;

// The caller supplies mux because a multiplexer switch has to be marked -2, while other signals
// pass on their own muxValue.
SignalView fromModel(const kelvorndc::CDbChannel& s, int mux) {
    SignalView v;
    v.name = s.name;
    v.start = s.startBit;
    v.length = s.bitLength;
    v.little = s.byteOrder == kelvorndc::kLittleEndian;
    v.isSigned = s.dataType == kelvorndc::kTypeSigned;
    v.isFloat = s.dataType == kelvorndc::kTypeFloat;
    v.factor = s.factor;
    v.offset = s.offset;
    v.minimum = s.minimum;
    v.maximum = s.maximum;
    v.unit = s.getUnit();
    v.mux = mux;
    return v;
}

// Flattens each message into one signal list: plain signals, then for each multiplexer its switch
// followed by the signals it selects. The order is free, since compareFrames pairs signals by
// name.
std::vector<FrameView> modelFrames(const kelvorndc::CDbAccess& db) {
    std::vector<FrameView> frames;
    for (const kelvorndc::CDbMessage& m : db.messages) {
        FrameView f{m.name, m.getIdentifier(), m.extended != 0, m.payloadLength, {}};
        for (const auto& s : m.signals) f.signals.push_back(fromModel(s, s.muxValue));
        for (const auto& mux : m.multiplexers) {
            // The switch is copied into a temporary channel so that it takes the same path as a
            // signal. Fields not set here keep their defaults; compareSignal stops at mux -2
            // before it looks at factor, offset, range or unit, but it does compare isFloat.
            kelvorndc::CDbChannel sw;
            sw.name = mux.name;
            sw.startBit = mux.switchStartBit;
            sw.bitLength = mux.switchBitLength;
            sw.byteOrder = mux.switchByteOrder;
            SignalView v = fromModel(sw, -2);
            v.isSigned = false;  // not kept by the multiplexer
            v.unit.clear();
            f.signals.push_back(v);
            for (const auto& s : mux.signals) f.signals.push_back(fromModel(s, s.muxValue));
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

class CorpusOracle : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusOracle, ModelMatchesIndependentReader) {
    // Has to come before the path is used: without the shared data the only parameter is a
    // placeholder, not a file.
    KEL_REQUIRE_SHARED_DATA();
    const std::string path = GetParam();
    const std::string out = dbctest::canmatrixJson(path);
    ASSERT_FALSE(out.empty()) << "the independent reader failed on " << path;
    std::vector<FrameView> theirs = dbctest::oracleFrames(out);
    // Two empty lists would compare as equal, so an empty oracle view must fail here.
    ASSERT_FALSE(theirs.empty()) << path;

    auto db = kelvorndc::openDbcKcdFile(path, true);
    ASSERT_TRUE(db) << path;
    dbctest::compareFrames(modelFrames(*db), theirs, dbctest::baseName(path));
}

// Names must stay unique after punctuation becomes '_': "a-b.dbc" and "a_b.dbc" would both give
// "a_b_dbc", which GoogleTest rejects.
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusOracle, ::testing::ValuesIn(dbctest::corpusFiles()), dbctest::corpusTestName);

}  // namespace
