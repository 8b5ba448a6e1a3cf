// Databases imported from DBC, LDF and FIBEX files, saved as FIBEX and read
// again by our FIBEX reader in a fresh cache folder (the save marks the
// cache fresh for the saved file, so reopening in place would serve the
// cache, not the file). What our writer saves reads back without a warning
// and equal to what was saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "FibexDbView.h"
#include "database/dbc/db/DbcDbFixture.h"
#include "database/fibex/writer/FibexDocumentCheck.h"
#include "support/SharedData.h"

namespace {

using fibexwdb::Dump;

std::vector<std::string> corpusFiles(const std::string& folder, const std::string& extension) {
    std::vector<std::string> files;
    const std::string path = keltest::sharedCorpusDir() + "/" + folder;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.path().extension() == extension) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

class FibexRoundTrip : public dbcdb::DbcDbTest {
protected:
    // Imports `source` and saves it as FIBEX to `saved`; the database.
    tDbObjectRef importAndSave(const std::string& source, const std::string& saved) {
        int32_t code = 0;
        const tDbObjectRef database = open(source, &code);
        EXPECT_NE(database, 0u) << source << " 0x" << std::hex << code;
        if (!database) return 0;
        EXPECT_EQ(save(database, saved), 0) << source;
        fibexwtest::expectWellFormedWithResolvingIds(saved);
        return database;
    }
    // `path` imported into a cache folder of its own.
    tDbObjectRef reimport(const std::string& path) {
        const std::string cache = file("cache-" + std::to_string(++caches_));
        keltest::writeFile(cache + "/.keep", "");
        SetDatabaseCacheDir(cache.c_str());
        int32_t code = 0;
        const tDbObjectRef database = open(path, &code);
        EXPECT_NE(database, 0u) << path << " 0x" << std::hex << code;
        EXPECT_EQ(code, 0) << path << " re-imports with 0x" << std::hex << code;
        return database;
    }
    int caches_ = 0;
};

// Nothing of a cluster is lost by design; the list is where a lossy value
// would be named, with its reason.
const std::vector<std::string> kClusterLossy = {};

// The FIBEX reader takes a description's text without the white space
// around it (DBC comments may end in blanks or line breaks).
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The frames, signals (layout, scaling, value range, multiplexing) and ECUs
// of every cluster as "key=value" lines.
Dump dumpContent(tDbObjectRef database) {
    Dump dump;
    dbcdb::Reader r;
    for (tDbObjectRef cluster : r.refs(database, qvPropDatabase_ClstRefs)) {
        const std::string prefix = r.text(cluster, qvPropClst_Name) + ".";
        const dbcdb::ClusterRec c = dbcdb::readCluster(r, cluster);
        for (const dbcdb::FrameRec& f : c.frames) {
            const std::string frame = prefix + "frame." + f.name + ".";
            dump[frame + "comment"] = trimmed(f.comment);
            dump[frame + "id"] = std::to_string(f.id) + (f.extended ? "x" : "");
            dump[frame + "payload"] = std::to_string(f.payload);
            dump[frame + "timing"] = std::to_string(f.timingType) + "/" + std::to_string(f.txTime);
            dump[frame + "can_io_mode"] = std::to_string(f.canIoMode);
            dump[frame + "application_protocol"] = std::to_string(f.appProtocol);
            for (const dbcdb::SignalRec& s : f.signals) {
                const std::string signal = frame + s.name + ".";
                dump[signal + "unit"] = s.unit;
                dump[signal + "comment"] = trimmed(s.comment);
                dump[signal + "layout"] = std::to_string(s.startBit) + "/" + std::to_string(s.numBits) + "/" +
                                          std::to_string(s.byteOrder) + "/" + std::to_string(s.dataType);
                dump[signal + "scaling"] = std::to_string(s.factor) + "/" + std::to_string(s.offset) + "/" +
                                           std::to_string(s.minimum) + "/" + std::to_string(s.maximum);
                dump[signal + "default"] = std::to_string(s.defaultValue);
                dump[signal + "mux"] = std::to_string(s.isDataMux) + "/" + std::to_string(s.isDynamic) + "/" +
                                       std::to_string(s.muxValue);
            }
        }
        for (const dbcdb::EcuRec& e : c.ecus) {
            const std::string ecu = prefix + "ecu." + e.name + ".";
            dump[ecu + "comment"] = trimmed(e.comment);
            std::string tx, rx;
            for (const std::string& f : e.tx) tx += f + ",";
            for (const std::string& f : e.rx) rx += f + ",";
            dump[ecu + "tx"] = tx;
            dump[ecu + "rx"] = rx;
        }
    }
    return dump;
}

// What a FIBEX save loses by design in frames, signals and ECUs, besides
// the white space around comments (see trimmed).
const std::vector<std::string> kContentLossy = {};

// DBC multiplexing our writer must carry: a switch with multiplexed
// signals, a switch whose frame has no multiplexed signal, a big-endian
// switch, and multiplexed signals under a multiplexed switch.
const std::string kDbcHead = "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: Engine Gateway\n\n";
const std::vector<std::pair<std::string, std::string>> kMultiplexDbcs = {
    {"switch_and_pages", "BO_ 640 Motor_1: 8 Engine\n"
                         " SG_ Page M : 0|2@1+ (1,0) [0|3] \"\" Gateway\n"
                         " SG_ Torque m0 : 8|8@1+ (0.5,-10) [-10|117.5] \"Nm\" Gateway\n"
                         " SG_ Speed m1 : 8|16@1+ (0.25,0) [0|16383] \"rpm\" Gateway\n"
                         " SG_ Plain : 32|8@1+ (1,0) [0|255] \"\" Gateway\n"},
    {"switch_only", "BO_ 640 Motor_1: 8 Engine\n"
                    " SG_ Page M : 0|2@1+ (1,0) [0|3] \"\" Gateway\n"
                    " SG_ Plain : 16|8@1+ (1,0) [0|255] \"\" Gateway\n"},
    {"big_endian_switch", "BO_ 640 Motor_1: 8 Engine\n"
                          " SG_ Page M : 7|4@0+ (1,0) [0|15] \"\" Gateway\n"
                          " SG_ Low m0 : 8|8@1+ (1,0) [0|255] \"\" Gateway\n"
                          " SG_ High m1 : 15|8@0- (1,0) [-128|127] \"\" Gateway\n"},
    {"multiplexed_switch", "BO_ 640 Motor_1: 8 Engine\n"
                           " SG_ Page M : 0|2@1+ (1,0) [0|3] \"\" Gateway\n"
                           " SG_ SubPage m0M : 8|4@1+ (1,0) [0|15] \"\" Gateway\n"
                           " SG_ Value m1 : 16|8@1+ (1,0) [0|255] \"\" Gateway\n"},
};

// Every corpus DBC, LDF and FIBEX file, and the multiplexing DBCs above.
// The corpus FIBEX files were written by another tool without VERSION and
// with a channel without ID; both are added so that they import.
std::vector<std::pair<std::string, std::string>> roundTripSources(const std::function<std::string(
                                                                      const std::string&, const std::string&)>& write) {
    std::vector<std::pair<std::string, std::string>> sources;
    for (const std::string& path : corpusFiles("dbc", ".dbc")) sources.emplace_back(path, path);
    for (const std::string& path : corpusFiles("ldf", ".ldf")) sources.emplace_back(path, path);
    for (const std::string& path : corpusFiles("fibex", ".xml")) {
        std::string text = keltest::readFile(path);
        text.insert(text.find("<fx:FIBEX ") + 10, "VERSION=\"3.1.0\" ");
        const std::size_t channel = text.find("<fx:CHANNEL>");
        if (channel != std::string::npos) text.replace(channel, 12, "<fx:CHANNEL ID=\"CANCHANNEL01\">");
        sources.emplace_back(path, write("source-" + std::filesystem::path(path).filename().string(), text));
    }
    for (const char* fixture : {"can.xml", "canfd.xml", "flexray.xml"}) {
        const std::string path = std::string(KEL_SOURCE_DIR "/tests/database/fibex/fixtures/") + fixture;
        sources.emplace_back(path, write(std::string("source-") + fixture, keltest::readFile(path)));
    }
    for (const auto& [name, body] : kMultiplexDbcs)
        sources.emplace_back(name, write(name + ".dbc", kDbcHead + body + "\n"));
    return sources;
}

TEST_F(FibexRoundTrip, WhatTheWriterSavesReadsBackCleanAndEqual) {
    KEL_REQUIRE_SHARED_DATA();
    int compared = 0;
    const auto sources =
        roundTripSources([this](const std::string& name, const std::string& text) { return write(name, text); });
    for (const auto& [label, source] : sources) {
        SCOPED_TRACE(label);
        const std::string saved = file("saved-" + std::to_string(compared) + ".xml");
        const tDbObjectRef original = importAndSave(source, saved);
        if (!original) continue;
        const Dump clustersBefore = fibexwdb::dumpClusters(original);
        const Dump contentBefore = dumpContent(original);
        EXPECT_FALSE(clustersBefore.empty());
        const tDbObjectRef again = reimport(saved);
        if (!again) continue;
        ++compared;
        EXPECT_EQ(fibexwdb::without(fibexwdb::dumpClusters(again), kClusterLossy),
                  fibexwdb::without(clustersBefore, kClusterLossy));
        EXPECT_EQ(fibexwdb::differences(fibexwdb::without(dumpContent(again), kContentLossy),
                                        fibexwdb::without(contentBefore, kContentLossy)),
                  "");
    }
    EXPECT_EQ(compared, static_cast<int>(sources.size())) << "every source is saved and read back";
}

}  // namespace
