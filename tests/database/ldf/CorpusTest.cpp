// Every corpus LDF parses, and what it holds equals what the independent
// reader ldfparser reads of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "database/ldf/LdfModel.h"
#include "database/ldf/LdfParse.h"
#include "support/SharedData.h"
#include "tests/database/ldf/LdfTestSupport.h"

namespace {

namespace fs = std::filesystem;
using kelvornldf::ToLinDB;

// Parses each LDF file of the shared corpus and compares the model with what ldfparser makes of
// the same file. One Python run reads all files and prints a JSON object per file; the model is
// turned into JSON of the same shape, and the two are compared as text. Names are sorted on the
// way, so differences in map order do not count. Two further tests compare a dump with a stored
// golden file and the row of a syntax error with the one ldfparser reports.
std::vector<std::string> corpusFiles() {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(std::string(KEL_SHARED_DIR) + "/corpus/ldf")) {
        if (entry.path().extension() == ".ldf") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// ldfparser's reading of each file, keyed by path.
std::map<std::string, nlohmann::json> oracle(const std::vector<std::string>& files) {
    std::string command = "PYTHONPATH='" + std::string(KEL_SHARED_DIR) + "/oracles/python' /usr/bin/python3 '" +
                          KEL_SOURCE_DIR + "/tests/database/ldf/oracle/ldf_counts.py'";
    for (const std::string& file : files) command += " '" + file + "'";
    int status = -1;
    // Error output is merged in so that a failure shows its cause; the loop below therefore has to
    // skip lines that are not JSON.
    const std::string output = keltest::runCommand(command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << output;
    std::map<std::string, nlohmann::json> read;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // With exceptions turned off, a line that does not parse gives a discarded value, which is
        // not an object.
        const auto json = nlohmann::json::parse(line, nullptr, false);
        if (json.is_object()) read[json["path"].get<std::string>()] = json;
    }
    return read;
}

// The decimal number right after `marker` in `text`; empty when none.
std::string numberAfter(const std::string& text, const std::string& marker) {
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) return {};
    std::size_t end = at + marker.size();
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return text.substr(at + marker.size(), end - at - marker.size());
}

template <class Map>
std::vector<std::string> keys(const Map& map) {
    std::vector<std::string> names;
    for (const auto& entry : map) names.emplace_back(entry.first);
    std::sort(names.begin(), names.end());
    return names;
}

// The keys must match those the Python script prints, since the dumps are compared whole. Missing
// nodes give an empty master and no slaves.
nlohmann::json ours(const ToLinDB& db) {
    std::vector<std::string> slaves;
    if (db.nodes && db.nodes->slaves) {
        for (const char* name : db.nodes->slaves->names) slaves.emplace_back(name);
    }
    std::sort(slaves.begin(), slaves.end());
    // Starts as an array so that a file without schedule tables gives [] and not null. Tables are
    // not sorted, so their order is compared too, each as a pair of name and entry count.
    nlohmann::json tables = nlohmann::json::array();
    for (const auto* table : db.scheduleTables->items) tables.push_back({table->name, table->items.size()});
    return {{"master", db.nodes && db.nodes->master ? db.nodes->master->name : ""},
            {"slaves", slaves},
            {"signals", keys(*db.signals)},
            {"frames", keys(*db.frames)},
            {"event_triggered_frames", keys(*db.eventTriggeredFrames)},
            {"sporadic_frames", keys(*db.sporadicFrames)},
            {"schedule_tables", tables}};
}

TEST(Corpus, EveryFileParsesWithWhatLdfparserReads) {
    KEL_REQUIRE_SHARED_DATA();
    const std::vector<std::string> files = corpusFiles();
    // With no files the loop would check nothing and the test would pass.
    ASSERT_FALSE(files.empty());
    const auto expected = oracle(files);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        kelvornldf::ToParseResult result;
        std::unique_ptr<ToLinDB> model;
        std::string error;
        kelvornldf::parseLdfFile(file.c_str(), model, nullptr, result, &error);
        ASSERT_EQ(result.Code(), 0) << error;
        ASSERT_TRUE(model);
        EXPECT_TRUE(model->descriptionFileSeen);
        ASSERT_EQ(expected.count(file), 1u);
        nlohmann::json theirs = expected.at(file);
        ASSERT_FALSE(theirs.contains("error")) << theirs["error"];
        // The path only served to match the result to its file, and our side has no such key.
        theirs.erase("path");
        EXPECT_EQ(ours(*model).dump(1), theirs.dump(1));
    }
}

// The dump of a corpus file, checked line by line against the file.
TEST(Corpus, DumpOfTheLin22ExampleMatchesItsGolden) {
    KEL_REQUIRE_SHARED_DATA();
    keltest::TempDir dir;
    const std::string dump = dir.file("lin22.dump");
    const std::string source = std::string(KEL_SHARED_DIR) + "/corpus/ldf/lin22.ldf";
    std::string error;
    ASSERT_EQ(kelvornldf::parseLdfAndDump(source.c_str(), dump.c_str(), &error).Code(), 0) << error;
    EXPECT_EQ(keltest::readFile(dump),
              keltest::readFile(std::string(KEL_SOURCE_DIR) + "/tests/database/ldf/golden/lin22.dump"));
}

TEST(Corpus, SyntaxErrorFailsAtTheRowLdfparserNames) {
    const std::string file = std::string(KEL_SOURCE_DIR) + "/tests/database/ldf/fixtures/syntax_error.ldf";
    const auto expected = oracle({file});
    ASSERT_EQ(expected.count(file), 1u);
    const std::string theirError = expected.at(file).value("error", "");
    const std::string theirRow = numberAfter(theirError, "at line ");
    // Without this check, two messages lacking a row would compare as equal empty texts.
    ASSERT_FALSE(theirRow.empty()) << theirError;

    const auto parsed = ldftest::parseText(keltest::readFile(file));
    EXPECT_EQ(parsed.code(), kelvornldf::kLdfUnexpectedToken);
    EXPECT_EQ(numberAfter(parsed.error, "Row="), theirRow) << parsed.error;
}

}  // namespace
