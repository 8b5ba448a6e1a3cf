// Databases imported from DBC, LDF and FIBEX files, saved as FIBEX and read
// again by our FIBEX reader in a fresh cache folder (the save marks the
// cache fresh for the saved file, so reopening in place would serve the
// cache, not the file).
#include <gtest/gtest.h>

#include <filesystem>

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

// The frames, signals and ECUs of a cluster as "key=value" lines.
Dump dumpContent(const dbcdb::ClusterRec& c) {
    Dump dump;
    for (const dbcdb::FrameRec& f : c.frames) {
        const std::string frame = "frame." + f.name + ".";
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
        const std::string ecu = "ecu." + e.name + ".";
        dump[ecu + "comment"] = trimmed(e.comment);
        std::string tx, rx;
        for (const std::string& f : e.tx) tx += f + ",";
        for (const std::string& f : e.rx) rx += f + ",";
        dump[ecu + "tx"] = tx;
        dump[ecu + "rx"] = rx;
    }
    return dump;
}

// What a FIBEX save of a DBC import loses by design in frames, signals and
// ECUs, besides the white space around comments (see trimmed).
const std::vector<std::string> kDbcContentLossy = {};

TEST_F(FibexRoundTrip, CorpusDbcClustersReadBack) {
    KEL_REQUIRE_SHARED_DATA();
    for (const std::string& source : corpusFiles("dbc", ".dbc")) {
        SCOPED_TRACE(source);
        const std::string saved = file(std::filesystem::path(source).stem().string() + ".xml");
        const tDbObjectRef original = importAndSave(source, saved);
        if (!original) continue;
        const Dump before = fibexwdb::dumpClusters(original);
        const tDbObjectRef again = reimport(saved);
        if (!again) continue;
        EXPECT_EQ(fibexwdb::without(fibexwdb::dumpClusters(again), kClusterLossy),
                  fibexwdb::without(before, kClusterLossy));
    }
}

TEST_F(FibexRoundTrip, CorpusDbcFramesSignalsAndEcusReadBack) {
    KEL_REQUIRE_SHARED_DATA();
    bool compared = false;
    for (const std::string& source : corpusFiles("dbc", ".dbc")) {
        SCOPED_TRACE(source);
        const std::string saved = file(std::filesystem::path(source).stem().string() + ".xml");
        const tDbObjectRef original = importAndSave(source, saved);
        if (!original) continue;
        dbcdb::Reader r;
        const dbcdb::ClusterRec before = dbcdb::readCluster(r, dbcdb::onlyCluster(r, original));
        const tDbObjectRef again = reimport(saved);
        if (!again) continue;
        const dbcdb::ClusterRec after = dbcdb::readCluster(r, dbcdb::onlyCluster(r, again));
        compared = true;
        EXPECT_EQ(fibexwdb::differences(fibexwdb::without(dumpContent(after), kDbcContentLossy),
                                        fibexwdb::without(dumpContent(before), kDbcContentLossy)),
                  "");
    }
    EXPECT_TRUE(compared) << "no corpus file was saved and read back";
}

TEST_F(FibexRoundTrip, CorpusLdfClustersReadBack) {
    KEL_REQUIRE_SHARED_DATA();
    for (const std::string& source : corpusFiles("ldf", ".ldf")) {
        SCOPED_TRACE(source);
        const std::string saved = file(std::filesystem::path(source).stem().string() + ".xml");
        const tDbObjectRef original = importAndSave(source, saved);
        if (!original) continue;
        const Dump before = fibexwdb::dumpClusters(original);
        const tDbObjectRef again = reimport(saved);
        if (!again) continue;
        EXPECT_EQ(fibexwdb::without(fibexwdb::dumpClusters(again), kClusterLossy),
                  fibexwdb::without(before, kClusterLossy));
    }
}

// The reader's own fixtures and the corpus FIBEX files (their VERSION added:
// files of other tools leave it out, which ends an import at once).
TEST_F(FibexRoundTrip, FibexFilesReadBack) {
    std::vector<std::string> sources = {
        KEL_SOURCE_DIR "/tests/database/fibex/fixtures/can.xml",
        KEL_SOURCE_DIR "/tests/database/fibex/fixtures/canfd.xml",
        KEL_SOURCE_DIR "/tests/database/fibex/fixtures/flexray.xml",
    };
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        const std::string copy = write("source-" + std::filesystem::path(source).filename().string(),
                                       keltest::readFile(source));
        const std::string saved = file("saved-" + std::filesystem::path(source).filename().string());
        const tDbObjectRef original = importAndSave(copy, saved);
        if (!original) continue;
        const Dump before = fibexwdb::dumpClusters(original);
        EXPECT_FALSE(before.empty());
        const tDbObjectRef again = reimport(saved);
        if (!again) continue;
        EXPECT_EQ(fibexwdb::without(fibexwdb::dumpClusters(again), kClusterLossy),
                  fibexwdb::without(before, kClusterLossy));
    }
}

}  // namespace
