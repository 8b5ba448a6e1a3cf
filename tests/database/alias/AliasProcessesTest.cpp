#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "AliasTestSupport.h"

using namespace kelvorndb::alias;
using aliastest::AliasStoreTest;
using aliastest::codeOf;

namespace {

// Runs `work` in a child process that starts with a fresh alias store;
// returns the child's exit status (0 when `work` returned 0).
pid_t spawn(const std::function<int32_t()>& work) {
    pid_t pid = ::fork();
    if (pid == 0) {
        releaseAliasStore();
        ::_exit(work() == 0 ? 0 : 1);
    }
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What an independent XML reader finds in the alias file: root tag, magnum,
// number of aliases and their sorted names.
std::string inspectWithPython(const std::string& file) {
    const std::string script =
        "import sys, xml.etree.ElementTree as ET\n"
        "root = ET.parse(sys.argv[1]).getroot()\n"
        "aliases = root.findall('KEL-Vorn_Alias')\n"
        "print(root.tag, root.get('magnum'), len(aliases), ','.join(sorted(a.get('alias') for a in aliases)))\n";
    keltest::writeFile(file + ".py", script);
    int status = -1;
    std::string out = keltest::runCommand("/usr/bin/python3 '" + file + ".py' '" + file + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

TEST_F(AliasStoreTest, ConcurrentProcessesEachAddOneAlias) {
    constexpr int kProcesses = 8;
    std::vector<std::string> paths;
    std::string expectedNames;
    for (int i = 0; i < kProcesses; ++i) {
        paths.push_back(database("bus" + std::to_string(i) + ".xml"));
        expectedNames += (i ? ",P" : "P") + std::to_string(i);
    }
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i)
        children.push_back(spawn([&, i] { return add("P" + std::to_string(i), paths[i]); }));
    for (pid_t child : children) EXPECT_EQ(waitFor(child), 0);

    EXPECT_EQ(inspectWithPython(aliasFile()),
              "KEL-Vorn_Alias_List " + std::to_string(kProcesses) + " " + std::to_string(kProcesses) + " " +
                  expectedNames);
}

TEST_F(AliasStoreTest, SecondProcessSeesTheAliasOfTheFirst) {
    // This process reads the store first, so its list is current and empty.
    ASSERT_EQ(add("Parent", database("parent.xml")), 0);
    const std::string childPath = database("child.xml");
    ASSERT_EQ(waitFor(spawn([&] { return add("Child", childPath, 125000); })), 0);

    char path[256];
    uint64_t baud = 0;
    ASSERT_EQ(codeOf([&] { databaseGet64("child", sizeof path, path, &baud, nullptr); }), 0);
    EXPECT_EQ(std::string(path), childPath);
    EXPECT_EQ(baud, 125000u);

    // And the other way round: a child sees what this process removed.
    aliasRemove("Child");
    const int32_t childSees = waitFor(spawn([] {
        char buffer[8];
        return codeOf([&] { databaseGet64("Child", sizeof buffer, buffer, nullptr, nullptr); }) ==
                       kelvornErrAliasUnknown
                   ? 0
                   : 1;
    }));
    EXPECT_EQ(childSees, 0);
    EXPECT_EQ(inspectWithPython(aliasFile()), "KEL-Vorn_Alias_List 3 1 Parent");
}
