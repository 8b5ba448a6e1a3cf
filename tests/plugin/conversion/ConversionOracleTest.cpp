// Every frame of several DBC files encoded and decoded with random values by
// a mode-12 session and by canmatrix: the same frames and the same values.
//
// Differences by design, left out of the comparison:
// - Frames canmatrix cannot encode on their own (extended multiplexing) or
//   whose signals overlap: skipped by the oracle, listed in its plan.
// - Dynamic signals of a multiplexer value that is not current: the session
//   answers the value last seen (held), canmatrix nothing.
// - Payload bits outside every signal: the session keeps the frame's default
//   payload, canmatrix writes zeros; values are compared, not padding bits.
// - Values stay inside each signal's range: the session saturates, canmatrix
//   wraps.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "ConversionTestSupport.h"
#include "support/SharedData.h"
#include "support/TestSupport.h"

namespace conversiontest {
namespace {

bool SameValue(double a, double b) {
    if (a == b) return true;
    return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
}

struct tDatabaseCase {
    const char* corpusFile;  // null: a generated DBC
    int seed;
};

void PrintTo(const tDatabaseCase& c, std::ostream* os) {
    *os << (c.corpusFile ? c.corpusFile : "generated") << "/" << c.seed;
}

class ConversionOracle : public testing::TestWithParam<tDatabaseCase> {};

TEST_P(ConversionOracle, SameFramesAndValuesAsCanmatrix) {
    const tDatabaseCase& c = GetParam();
    keltest::TempDir dir;
    const std::string database = dir.file("db.dbc");
    if (c.corpusFile) {
        KEL_REQUIRE_SHARED_DATA();
        std::filesystem::copy_file(keltest::sharedCorpusDir() + "/dbc/" + c.corpusFile, database);
    } else {
        RunOracle("fixture " + std::to_string(c.seed) + " " + database);
    }
    RunOracle("plan " + database + " " + std::to_string(c.seed) + " " + dir.file("plan.txt"));
    const tPlan plan = ReadPlan(dir.file("plan.txt"));
    ASSERT_FALSE(plan.frames.empty());
    for (const std::string& skipped : plan.skipped) RecordProperty("skipped", skipped);

    std::string list;
    for (const tPlannedSignal& s : plan.signals) list += (list.empty() ? "" : ",") + s.frame + "." + s.name;
    cConversionSessionRef session(database, list);
    ASSERT_GE(session.Status(), 0) << std::hex << session.Status();
    const size_t n = plan.signals.size();

    // Frames canmatrix encoded, decoded by the session.
    std::vector<tFrame> frames;
    std::map<std::string, uint64_t> stampOf;
    for (size_t i = 0; i < plan.frames.size(); ++i) {
        const tPlannedFrame& p = plan.frames[i];
        tFrame f;
        f.timestamp = 1000 + i;
        f.identifier = p.identifier | (p.extended ? 0x20000000u : 0u);
        f.type = p.length > 8 ? 0x10 : 0x00;
        f.payload = p.payload;
        frames.push_back(f);
        stampOf[p.name] = f.timestamp;
    }
    const std::vector<uint8_t> buffer = PackFrames(frames);
    std::vector<double> values(n, -12345.0);
    std::vector<uint64_t> stamps(n, 7);
    ASSERT_EQ(qvConvertFramesToSignalsSinglePoint(session.Ref(), buffer.data(), static_cast<uint32_t>(buffer.size()),
                                                  values.data(), static_cast<uint32_t>(8 * n), stamps.data(),
                                                  static_cast<uint32_t>(8 * n)),
              0);
    size_t compared = 0;
    for (size_t i = 0; i < n; ++i) {
        const tPlannedSignal& s = plan.signals[i];
        if (!s.active) continue;
        ++compared;
        EXPECT_TRUE(SameValue(values[i], s.value))
            << s.frame << "." << s.name << ": session " << values[i] << ", canmatrix " << s.value;
        EXPECT_EQ(stamps[i], stampOf[s.frame]) << s.frame << "." << s.name;
    }
    EXPECT_GT(compared, 0u);
    RecordProperty("frames", static_cast<int>(plan.frames.size()));
    RecordProperty("signals compared", static_cast<int>(compared));

    // Values encoded by the session, decoded by canmatrix.
    std::vector<double> input(n);
    for (size_t i = 0; i < n; ++i) input[i] = plan.signals[i].value;
    std::vector<uint8_t> out(plan.frames.size() * (16 + 2048));
    uint32_t bytes = 0;
    ASSERT_EQ(qvConvertSignalsToFramesSinglePoint(session.Ref(), input.data(), static_cast<uint32_t>(8 * n),
                                                  out.data(), static_cast<uint32_t>(out.size()), &bytes),
              0);
    const std::vector<tFrame> ours = UnpackFrames(out.data(), bytes);
    ASSERT_EQ(ours.size(), plan.frames.size());
    std::ostringstream lines;
    for (size_t i = 0; i < ours.size(); ++i) {
        const tPlannedFrame& p = plan.frames[i];
        EXPECT_EQ(ours[i].identifier, p.identifier | (p.extended ? 0x20000000u : 0u)) << p.name;
        EXPECT_EQ(ours[i].payload.size(), p.length) << p.name;
        lines << (ours[i].identifier & 0x1FFFFFFFu) << ' ' << ((ours[i].identifier >> 29) & 1) << ' '
              << ToHex(ours[i].payload) << '\n';
    }
    keltest::writeFile(dir.file("ours.txt"), lines.str());
    std::istringstream decoded(RunOracle("decode " + database + " " + dir.file("ours.txt")));
    std::map<std::string, double> theirs;
    for (std::string kind, frame, name, value; decoded >> kind;) {
        ASSERT_EQ(kind, "V") << "canmatrix does not know a frame the session wrote";
        decoded >> frame >> name >> value;
        theirs[frame + "." + name] = std::strtod(value.c_str(), nullptr);
    }
    for (const tPlannedSignal& s : plan.signals) {
        if (!s.active) continue;
        const auto it = theirs.find(s.frame + "." + s.name);
        ASSERT_NE(it, theirs.end()) << s.frame << "." << s.name;
        EXPECT_TRUE(SameValue(it->second, s.value))
            << s.frame << "." << s.name << ": written " << s.value << ", canmatrix reads " << it->second;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CorpusAndGenerated, ConversionOracle,
    testing::Values(tDatabaseCase{"cantools_abs.dbc", 1}, tDatabaseCase{"cantools_floating_point.dbc", 2},
                    tDatabaseCase{"cantools_signed.dbc", 3}, tDatabaseCase{"tesla_can.dbc", 4},
                    tDatabaseCase{"vw_mqb.dbc", 5}, tDatabaseCase{"acura_ilx_2016_nidec.dbc", 6},
                    tDatabaseCase{"toyota_iQ_2009_can.dbc", 7}, tDatabaseCase{"cantools_multiplex_choices.dbc", 8},
                    tDatabaseCase{"cantools_j1939.dbc", 9}, tDatabaseCase{"cantools_motohawk_fd.dbc", 10},
                    tDatabaseCase{nullptr, 11}, tDatabaseCase{nullptr, 12}, tDatabaseCase{nullptr, 13}));

}  // namespace
}  // namespace conversiontest
