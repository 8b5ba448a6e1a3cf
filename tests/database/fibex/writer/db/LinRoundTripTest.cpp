// LIN clusters imported from LDF files, saved as FIBEX and read again by our
// FIBEX reader: schedules and their entries, event-triggered and sporadic
// frames, the master flag, the time base and the protocol versions.
//
// Lossy by design, left out of the comparison:
// - node-configuration entries (not written to FIBEX);
// - node attributes (NADs, supplier and function ids, P2min, STmin), frames'
//   signals and codings: compared by the DBC round trip, not here.
#include <gtest/gtest.h>

#include <filesystem>

#include "database/dbc/db/DbcDbFixture.h"
#include "database/fibex/writer/FibexDocumentCheck.h"
#include "database/ldf/db/LinView.h"

namespace {

using ldfdb::json;

json survivingLinView(json view) {
    json kept;
    kept["tick"] = view["tick"];
    for (auto& [name, node] : view["nodes"].items()) {
        kept["nodes"][name]["master"] = node["master"];
        kept["nodes"][name]["protocol"] = node["protocol"];
    }
    kept["schedules"] = json::array();
    for (json& table : view["schedules"]) {
        json entries = json::array();
        for (json& entry : table["entries"])
            if (entry["type"] != 3) entries.push_back(entry);
        kept["schedules"].push_back({{"name", table["name"]}, {"entries", entries}});
    }
    return kept;
}

class FibexLinRoundTrip : public dbcdb::DbcDbTest {};

TEST_F(FibexLinRoundTrip, CorpusLdfSchedulesAndNodesReadBack) {
    KEL_REQUIRE_SHARED_DATA();
    bool compared = false;
    int cache = 0;
    for (const std::string& source : ldfdb::corpusLdfFiles()) {
        SCOPED_TRACE(source);
        SetDatabaseCacheDir(file("cache").c_str());
        const tDbObjectRef original = open(source);
        ASSERT_NE(original, 0u);
        const json before = survivingLinView(ldfdb::readLinCluster(ldfdb::onlyCluster(original)));
        const std::string saved = file(std::filesystem::path(source).stem().string() + ".xml");
        ASSERT_EQ(save(original, saved), 0);
        fibexwtest::expectWellFormedWithResolvingIds(saved);
        const std::string folder = file("cache-" + std::to_string(++cache));
        keltest::writeFile(folder + "/.keep", "");
        SetDatabaseCacheDir(folder.c_str());
        int32_t code = 0;
        const tDbObjectRef again = open(saved, &code);
        ASSERT_NE(again, 0u);
        EXPECT_EQ(code, 0) << saved << " re-imports with a warning";
        const json after = survivingLinView(ldfdb::readLinCluster(ldfdb::onlyCluster(again)));
        compared = true;
        EXPECT_EQ(after.dump(1), before.dump(1));
    }
    EXPECT_TRUE(compared) << "no corpus file was saved and read back";
}

}  // namespace
