// The host program kelsim-sysconfig over the plug-in and the real bus API.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sysconfig/support/HostRun.h"

namespace {

using sysconfigtest::tHostRun;

// Joins the host's path and the arguments into one command line. The result holds the output lines
// and the exit status.
tHostRun Host(const std::string& arguments) {
    return sysconfigtest::RunHost(std::string(SYSCONFIG_HOST) + " " + arguments);
}

// The lines a run starts with when the plug-in loads. They are compared as text, so key order and
// spacing matter as much as the values.
const char* const kOpening[] = {
    R"({"call":"createVornSysApiExpert","hr":"0x00000000"})",
    R"({"call":"QueryInterface","hr":"0x00000000","interface":"IwzSysExpertPlugPlay"})",
    R"({"call":"QueryInterface","hr":"0x00000000","interface":"IwzSysExpertDiagnostic"})",
    R"({"call":"QueryInterface","hr":"0x00000000","interface":"IwzSysExpertFirmware"})",
    R"({"call":"Initialize","hr":"0x00000000"})",
};
// The count 0 says that the host gave back the last reference to the expert.
const char* const kClosing[] = {
    R"({"call":"Finalize","hr":"0x00000000"})",
    R"({"call":"Release","count":0})",
    R"({"check":"references","ok":true})",
};

TEST(HostProgram, NamesRunsTheWholeLifeCycle) {
    const tHostRun run = Host("--plugin " VORN_PLUGIN " names");
    std::vector<std::string> expected(std::begin(kOpening), std::end(kOpening));
    // hr 1 is S_FALSE, the success code for an empty list, so the exit status expected below is
    // still 0.
    expected.push_back(R"({"call":"SearchForItemNames","hr":"0x00000001","names":[]})");
    expected.push_back(R"({"call":"result","hr":"0x00000001"})");
    expected.insert(expected.end(), std::begin(kClosing), std::end(kClosing));
    // Compares the complete output, so an additional or misplaced line fails too.
    EXPECT_EQ(run.lines, expected);
    EXPECT_EQ(run.status, 0);
}

// The expected exit status is 0 for a success code, S_FALSE included, 1 for a failed call and 2
// for arguments the host cannot interpret.
TEST(HostProgram, CommandsOnAnEmptyModel) {
    struct Case {
        const char* arguments;
        const char* line;
        int status;
    };
    const Case cases[] = {
        {"items", R"({"call":"SearchForItemsAndProperties","hr":"0x00000001"})", 0},
        {"props X", R"({"call":"GetPropertiesOfItem","hr":"0x80040375"})", 1},
        {"props X 0x1003000", R"({"call":"PopulateOrRefreshProperties","hr":"0x80040375"})", 1},
        {"set X 0x1003000=1", R"({"call":"GetPropertiesOfItem","hr":"0x80040375"})", 1},
        {"rename X bench --force", R"({"call":"RenameAlias","hr":"0x80040375","conflict":0})", 1},
        {"selftest X",
         R"({"call":"DiagnosticSelfTest","hr":"0x80040375","message":"No item or device of that name or serial number."})",
         1},
        {"reset X", R"({"call":"PerformDeviceReset","hr":"0x80040375"})", 1},
        {"firmware X", R"({"call":"BeginFirmwareChange","hr":"0x80040375"})", 1},
        {"watch 0", R"({"call":"RegisterNotificationCallback","hr":"0x00000000","callback":null})", 0},
        {"props X notatag", R"({"error":"not a tag: notatag"})", 2},
        {"bogus", R"({"error":"unknown command or arguments: bogus"})", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // No --plugin is given here, so the host has to find the plug-in by itself.
        const tHostRun run = Host(c.arguments);
        EXPECT_TRUE(run.Has(c.line)) << run.Text();
        // References must balance after failed calls and rejected arguments too.
        EXPECT_TRUE(run.Has(R"({"check":"references","ok":true})")) << run.Text();
        EXPECT_EQ(run.status, c.status);
    }
}

TEST(HostProgram, UsageAndMissingPlugin) {
    EXPECT_EQ(Host("").status, 2);
    const tHostRun missing = Host("--plugin /nonexistent/libvorn.so.1 names");
    EXPECT_EQ(missing.status, 1);
    ASSERT_FALSE(missing.lines.empty());
    // rfind from position 0 tests only the start of the line; what follows the hr value is left
    // open.
    EXPECT_EQ(missing.lines[0].rfind(R"({"call":"dlopen","hr":"0x80004005")", 0), 0u) << missing.Text();
}

}  // namespace
