// Every corpus LDF opened through the exports and compared with what the
// independent reader (ldfparser) reads of the same file.
//
// Intended differences, skipped below with the reason:
// - MasterReq/SlaveResp: the import adds the diagnostic frames and their
//   signals as ordinary frames of ids 60/61 when a schedule names them;
//   ldfparser keeps them apart and lists their schedule entries as
//   master-request/slave-response entries.
// - Generated suffixes: an ECU or schedule table whose name a frame has taken
//   gets "_ecu"/"_st" (names are unique across frames, PDUs, ECUs, tables).
// - Signals without a physical encoding get a DefaultEncodingN (factor 1,
//   offset 0, the whole raw range); logical encodings are dropped.
// - An event-triggered frame without collision table gets a
//   CollisionResolverN table; ldfparser has no such table.
// - Node-configuration entries that name nothing the import can resolve
//   (no node with that configured NAD, a frame outside the node's LIN 2.0
//   configurable frames) are skipped with a report warning.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "LinView.h"
#include "database/dbc/db/DbcDbFixture.h"

namespace {

using ldfdb::json;

class LdfCorpusOracle : public dbcdb::DbcDbTest, public ::testing::WithParamInterface<std::string> {};

std::string ourName(const json& names, const std::string& theirs, const char* suffix) {
    if (names.contains(theirs)) return theirs;
    return theirs + suffix;
}

bool isDiagnosticId(const json& frame) { return frame["id"] == 60 || frame["id"] == 61; }

// The coding range the import gives an unsigned encoding on a signal.
std::pair<double, double> expectedRange(const json& physical, unsigned width) {
    const double scale = physical["scale"], offset = physical["offset"];
    const double top = (std::ldexp(1.0, static_cast<int>(width)) - 1) * scale + offset;
    const double lo = std::min(offset, top), hi = std::max(offset, top);
    double minimum = double(physical["min"]) * scale + offset, maximum = double(physical["max"]) * scale + offset;
    if (minimum != maximum) return {std::max(minimum, lo), std::min(maximum, hi)};
    return {lo, hi};
}

TEST_P(LdfCorpusOracle, ImportMatchesIndependentReader) {
    KEL_REQUIRE_SHARED_DATA();
    const std::string path = GetParam();
    const json theirs = ldfdb::ldfparserView(path);
    ASSERT_FALSE(theirs.is_null()) << "ldfparser failed on " << path;
    int32_t code = 0;
    const tDbObjectRef database = open(path, &code);
    ASSERT_NE(database, 0u) << path << " status 0x" << std::hex << code;
    const json ours = ldfdb::readLinCluster(ldfdb::onlyCluster(database));
    ASSERT_EQ(ours["read_error"], 0) << ours.dump(1);

    EXPECT_EQ(ours["baud"], theirs["baud"]);

    // Frames: ids, lengths, publisher, subscribers, signal offsets.
    std::size_t diagnostic = 0;
    for (const auto& [name, frame] : ours["frames"].items()) diagnostic += isDiagnosticId(frame);
    EXPECT_EQ(ours["frames"].size() - diagnostic, theirs["frames"].size());
    for (const auto& [name, t] : theirs["frames"].items()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(ours["frames"].contains(name));
        const json& o = ours["frames"][name];
        EXPECT_EQ(o["id"], t["id"]);
        EXPECT_EQ(o["length"], t["length"]);
        EXPECT_EQ(o["publisher"], ourName(ours["nodes"], t["publisher"], "_ecu"));
        std::vector<std::string> subscribers;
        for (const auto& s : t["subscribers"]) subscribers.push_back(ourName(ours["nodes"], s, "_ecu"));
        std::sort(subscribers.begin(), subscribers.end());
        EXPECT_EQ(o["subscribers"], json(subscribers));
        EXPECT_EQ(o["signals"], t["signals"]);
    }

    // Signals: sizes, codings, defaults.
    for (const auto& [name, t] : theirs["signals"].items()) {
        SCOPED_TRACE(name);
        if (!ours["signals"].contains(name)) {
            // A signal no frame carries is not imported.
            bool carried = false;
            for (const auto& [f, frame] : theirs["frames"].items()) carried |= frame["signals"].contains(name);
            EXPECT_FALSE(carried);
            continue;
        }
        const json& o = ours["signals"][name];
        const unsigned width = t["width"];
        EXPECT_EQ(o["width"], width);
        json physical = t["physical"];
        if (physical.is_null())
            physical = json{{"scale", 1.0}, {"offset", 0.0}, {"min", 0}, {"max", std::ldexp(1.0, width) - 1},
                            {"unit", ""}};
        EXPECT_DOUBLE_EQ(o["factor"], physical["scale"]);
        EXPECT_DOUBLE_EQ(o["offset"], physical["offset"]);
        EXPECT_EQ(o["unit"], physical["unit"]);
        const auto [minimum, maximum] = expectedRange(physical, width);
        EXPECT_DOUBLE_EQ(o["min"], minimum);
        EXPECT_DOUBLE_EQ(o["max"], maximum);
        if (!t["init"].is_null()) {
            EXPECT_DOUBLE_EQ(o["default"], double(t["init"]) * double(physical["scale"]) + double(physical["offset"]));
        }
    }

    // Nodes: master flag and time base, slave attributes.
    EXPECT_EQ(ours["nodes"].size(), theirs["nodes"].size());
    for (const auto& [name, t] : theirs["nodes"].items()) {
        SCOPED_TRACE(name);
        const std::string our = ourName(ours["nodes"], name, "_ecu");
        ASSERT_TRUE(ours["nodes"].contains(our));
        const json& o = ours["nodes"][our];
        EXPECT_EQ(o["master"], t["master"]);
        if (t["master"]) {
            EXPECT_NEAR(double(ours["tick"]), double(t["timebase"]), 1e-12);
            continue;
        }
        for (const char* key : {"configured_nad", "initial_nad", "supplier_id", "function_id"})
            EXPECT_EQ(o.value(key, json()), t.value(key, json())) << key;
        for (const char* key : {"p2_min", "st_min"}) {
            ASSERT_EQ(o.contains(key), t.contains(key)) << key;
            if (t.contains(key)) {
                EXPECT_NEAR(double(o[key]), double(t[key]), 1e-12) << key;
            }
        }
    }

    // Schedules: order, entry types, delays, frames, event ids, collision tables.
    std::map<std::string, json> ourTables;
    for (const json& table : ours["schedules"]) ourTables[table["name"]] = table;
    for (const json& t : theirs["schedules"]) {
        const std::string name = t["name"];
        SCOPED_TRACE(name);
        const std::string our = ourTables.count(name) ? name : name + "_st";
        ASSERT_TRUE(ourTables.count(our));
        const json o = ourTables[our];
        ourTables.erase(our);
        std::vector<json> ourEntries(o["entries"].begin(), o["entries"].end());
        std::size_t next = 0;
        for (const json& te : t["entries"]) {
            if (te["type"] == 3) {
                // Written when resolvable; then in order, with its delay.
                if (next < ourEntries.size() && ourEntries[next]["type"] == 3 &&
                    ourEntries[next]["delay_ms"] == te["delay_ms"])
                    ++next;
                continue;
            }
            ASSERT_LT(next, ourEntries.size());
            const json& oe = ourEntries[next++];
            EXPECT_EQ(oe["type"], te["type"]);
            EXPECT_EQ(oe["delay_ms"], te["delay_ms"]);
            EXPECT_EQ(oe["frames"], te["frames"]);
            if (te["type"] == 2) {
                EXPECT_EQ(oe["event_id"], te["event_id"]);
                const std::string collision = te["collision"];
                if (!collision.empty()) {
                    EXPECT_TRUE(oe["collision"] == collision || oe["collision"] == collision + "_st");
                } else {
                    EXPECT_EQ(oe["collision"].get<std::string>().rfind("CollisionResolver", 0), 0u);
                }
            }
        }
        EXPECT_EQ(next, ourEntries.size()) << o.dump(1);
    }
    for (const auto& [name, table] : ourTables) EXPECT_EQ(name.rfind("CollisionResolver", 0), 0u) << name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, LdfCorpusOracle, ::testing::ValuesIn(keltest::sharedFilesOrPlaceholder(ldfdb::corpusLdfFiles())),
                         ldfdb::corpusTestName);

}  // namespace
