#pragma once
// FIBEX writer tests: an in-memory database filled row by row, the document
// written into the test's folder and checked (well-formed, IDs resolving).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FibexDocumentCheck.h"
#include "database/fibex/writer/FibexWriter.h"
#include "database/objects/ModelFixture.h"
#include "database/propread/ClassReaders.h"
#include "support/TestSupport.h"

namespace fibexwtest {

class FibexWriterTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        kelvorndb::registerPropertyReaders();
    }

    // Writes the document to `name` in the test folder; its status code.
    int32_t writeDocument(const std::string& name = "bus.xml") {
        cEnsStatus status;
        kelvornfxw::writeFibexDocument(db_, path(name), status);
        return status.GetCode();
    }
    // Writes and checks the document; its text.
    std::string document() {
        EXPECT_EQ(writeDocument(), 0);
        expectWellFormedWithResolvingIds(path("bus.xml"));
        return keltest::readFile(path("bus.xml"));
    }
    std::string path(const std::string& name) const { return dir_.file(name); }
    // The names in the test folder.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A CAN cluster (both bit flags set) and its row id.
    uint32_t canCluster(const std::string& name = "Body", const std::string& extra = "", const std::string& values = "") {
        return insert("INSERT INTO tClusters(name,protocol,speedL,bitOrderDecr,bitCountingSAW" + extra +
                      ") VALUES('" + name + "',0,500000,1,1" + values + ")");
    }

    keltest::TempDir dir_;
};

// Lines of `text` between the first line containing `from` and the next
// line containing `to` (both included), without indentation.
inline std::string section(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t start = text.find(from);
    if (start == std::string::npos) return "<no " + from + ">";
    const std::size_t end = text.find(to, start);
    if (end == std::string::npos) return "<no " + to + ">";
    std::string out;
    std::size_t lineStart = text.rfind('\n', start);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    const std::size_t stop = text.find('\n', end);
    const std::string piece = text.substr(lineStart, (stop == std::string::npos ? text.size() : stop) - lineStart);
    std::size_t pos = 0;
    while (pos < piece.size()) {
        std::size_t nl = piece.find('\n', pos);
        if (nl == std::string::npos) nl = piece.size();
        std::string line = piece.substr(pos, nl - pos);
        line.erase(0, line.find_first_not_of(' '));
        out += line + "\n";
        pos = nl + 1;
    }
    return out;
}

}  // namespace fibexwtest
