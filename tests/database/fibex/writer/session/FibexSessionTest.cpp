// A mode-12 session on the FIBEX file saved from a corpus DBC converts the
// frames a session on the DBC file converts, to the same values.
#include <gtest/gtest.h>

#include <filesystem>

#include "ConversionTestSupport.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornDB.h"
#include "support/SharedData.h"
#include "support/TestSupport.h"
#include "tests/api/support/ApiTestEnvironment.h"

namespace {

using namespace conversiontest;

// Saves the database of `dbc` as `xml`; the save's status code.
int32_t saveAsFibex(const std::string& dbc, const std::string& xml) {
    cEnsStatus status;
    tDbObjectRef database = 0;
    dbaOpenDatabase(0, dbc.c_str(), &database, &status);
    if (status.IsFatal()) return status.GetCode();
    // The save's own status (an import may warn of what it left out).
    cEnsStatus saved;
    dbaSaveDatabase(database, xml.c_str(), &saved);
    cEnsStatus closeStatus;
    dbaCloseDatabase(0, database, 1, &closeStatus);
    return saved.GetCode();
}

// Converts the plan's frames; the values in signal-list order.
std::vector<double> convert(tSessionRef session, const tPlan& plan) {
    std::vector<tFrame> frames;
    for (const tPlannedFrame& p : plan.frames) {
        tFrame f;
        f.identifier = p.identifier | (p.extended ? 0x20000000u : 0u);
        f.type = p.length > 8 ? 0x10 : 0x00;
        f.payload = p.payload;
        frames.push_back(f);
    }
    const std::vector<uint8_t> buffer = PackFrames(frames);
    std::vector<double> values(plan.signals.size(), -12345.0);
    EXPECT_EQ(qvConvertFramesToSignalsSinglePoint(session, buffer.data(), static_cast<uint32_t>(buffer.size()),
                                                  values.data(), static_cast<uint32_t>(8 * values.size()), nullptr,
                                                  0),
              0);
    return values;
}

class FibexSession : public testing::TestWithParam<const char*> {};

TEST_P(FibexSession, ConvertsWhatTheDbcSessionConverts) {
    KEL_REQUIRE_SHARED_DATA();
    keltest::TempDir dir;
    const std::string dbc = dir.file("db.dbc");
    const std::string xml = dir.file("db.xml");
    std::filesystem::copy_file(keltest::sharedCorpusDir() + "/dbc/" + GetParam(), dbc);
    apitest::CreateProductFolder(1);  // the database cache
    ASSERT_EQ(saveAsFibex(dbc, xml), 0);
    RunOracle("plan " + dbc + " 1 " + dir.file("plan.txt"));
    const tPlan plan = ReadPlan(dir.file("plan.txt"));
    ASSERT_FALSE(plan.signals.empty());
    std::string list;
    for (const tPlannedSignal& s : plan.signals) list += (list.empty() ? "" : ",") + s.frame + "." + s.name;

    cConversionSessionRef fromDbc(dbc, list);
    ASSERT_GE(fromDbc.Status(), 0) << std::hex << fromDbc.Status();
    cConversionSessionRef fromFibex(xml, list);
    ASSERT_GE(fromFibex.Status(), 0) << std::hex << fromFibex.Status();
    EXPECT_EQ(convert(fromFibex.Ref(), plan), convert(fromDbc.Ref(), plan));
}

INSTANTIATE_TEST_SUITE_P(Corpus, FibexSession,
                         testing::Values("cantools_abs.dbc", "cantools_multiplex_choices.dbc", "vw_mqb.dbc"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = std::filesystem::path(info.param).stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
