// The deliverable exports exactly the names of its list.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "support/NetNamespace.h"

namespace exportstest {
namespace {

TEST(ExportList, LibraryExportsExactlyTheListedNames) {
    std::string output;
    ASSERT_EQ(keltest::RunProgram({"/usr/bin/nm", "-D", "--defined-only", KEL_BINARY_DIR "/lib/libkelvrnipstack.so.1"},
                                  &output),
              0)
        << output;
    std::set<std::string> exported;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string value, type, name;
        if (fields >> value >> type >> name) exported.insert(name);
    }
    std::set<std::string> listed;
    std::ifstream list(KEL_SOURCE_DIR "/ipstack/api/exports/exports.txt");
    for (std::string name; std::getline(list, name);)
        if (!name.empty() && name[0] != '#') listed.insert(name);
    EXPECT_EQ(exported, listed);
    EXPECT_GE(listed.size(), 64u);
}

}  // namespace
}  // namespace exportstest
