/*
 * Lays out an error log named after the running program and reads back the rows added to it. The
 * environment forces the layout before the first test, and the cached static path keeps the header
 * from being written again. Rows are located by file size alone, as fixed 128-byte lines after the
 * header.
 */
#include "tests/api/support/ErrorLogFixture.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "tests/api/support/ApiTestEnvironment.h"

namespace apitest {

namespace {

namespace fs = std::filesystem;

constexpr size_t kLine = 128;
// Seven header lines, two with text and five blank: 7 * 128 = 896.
constexpr size_t kFirstRow = 896;

std::string Line(const std::string& text) {
    std::string line = text;
    // Pads or cuts to 126 characters; the space and newline make 128.
    line.resize(kLine - 2, ' ');
    return line + " \n";
}

class cErrorLogEnvironment : public testing::Environment {
public:
    void SetUp() override { ErrorLogPath(); }
};

[[maybe_unused]] testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new cErrorLogEnvironment);

}  // namespace

const std::string& ErrorLogPath() {
    static const std::string path = [] {
        const std::string program = fs::read_symlink("/proc/self/exe").filename().string();
        const std::string file = apitest::LogFolder() + "/kelVrnErr_" + program + ".log";
        std::string header = Line("Current Row: 0000      Max Num Rows: 001000");
        header += Line("(1111) - Log Options");
        for (int i = 0; i < 5; ++i) header += Line("");
        keltest::writeFile(file, header);
        return file;
    }();
    return path;
}

size_t ErrorLogRows() {
    const size_t size = keltest::readFile(ErrorLogPath()).size();
    return size > kFirstRow ? (size - kFirstRow) / kLine : 0;
}

std::string LastErrorLogRow() {
    const std::string content = keltest::readFile(ErrorLogPath());
    return content.size() > kFirstRow ? content.substr(content.size() - kLine) : std::string();
}

}  // namespace apitest
