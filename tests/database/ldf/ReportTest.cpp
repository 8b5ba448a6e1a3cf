// The import report and its configuration file "kelvornldf-cfg.xml".
#include <gtest/gtest.h>

#include <string>

#include "database/ldf/ToReportX12.h"
#include "database/open/DbFolders.h"
#include "tests/database/ldf/LdfTestSupport.h"

namespace {

using kelvornldf::ToReportX12;

// A configuration folder of its own for each test.
class Report : public ::testing::Test {
protected:
    // The folder member is built before this body runs, so its path exists when it is set. The
    // override has to be in place before a test creates its report, which looks for the
    // configuration in that folder.
    Report() { kelvorndb::setFolderOverride(kelvorndb::DbFolder::Config, dir_.path().c_str()); }
    // The override is taken back before the member folder goes away, so no later test is pointed
    // at the folder of a finished one.
    ~Report() override { kelvorndb::setFolderOverride(kelvorndb::DbFolder::Config, nullptr); }

    // Writes the configuration with `logFile` and the given categories body.
    void configure(const std::string& logFile, const std::string& categories, const std::string& prefix = "cfg") {
        // The same prefix is used for the namespace declaration and the element names, and the
        // categories text must use it as well. The values go in as raw XML without escaping.
        keltest::writeFile(dir_.file("kelvornldf-cfg.xml"),
                           "<?xml version=\"1.0\"?>\n<" + prefix + ":CONFIGURATION xmlns:" + prefix + "=\"" +
                               kelvornldf::kLdfConfigNamespace + "\">\n<" + prefix + ":LogFile>" + logFile + "</" +
                               prefix + ":LogFile>\n<" + prefix + ":CATEGORIES>" + categories + "</" + prefix +
                               ":CATEGORIES>\n</" + prefix + ":CONFIGURATION>\n");
    }
    std::string file(const std::string& name) const { return dir_.file(name); }

    keltest::TempDir dir_;
};

// The elements are tied to the prefix "cfg". Two switches differ from plain "true" on purpose,
// "TRUE" for the default warning and "true " with a blank for debug, and both count as off.
const char* kAllOn =
    "<cfg:CatInfo Enabled=\"true\"><cfg:SubInfoDefault Enabled=\"true\"/><cfg:SubInfoVORNDb Enabled=\"true\"/></cfg:CatInfo>"
    "<cfg:CatWarn Enabled=\"true\"><cfg:SubWarnNiceToHave Enabled=\"true\"/><cfg:SubWarnDefault Enabled=\"TRUE\"/></cfg:CatWarn>"
    "<cfg:CatErr Enabled=\"true\"><cfg:SubErrDefault Enabled=\"true\"/></cfg:CatErr>"
    "<cfg:CatDebug Enabled=\"true \"><cfg:SubDebug0 Enabled=\"true\"/></cfg:CatDebug>";

TEST_F(Report, NoConfigurationLogsNothing) {
    ToReportX12 report(file("bus.ldf").c_str());
    EXPECT_EQ(report.CategoryMask(), 0u);
    EXPECT_FALSE(report.Print(0, 0, "x"));
}

TEST_F(Report, CategoriesAndSubSwitchesAsConfigured) {
    configure(file("log.txt"), kAllOn);
    ToReportX12 report(file("bus.ldf").c_str());
    // One bit stands for one category, starting with information at bit 0, then warnings and
    // errors: 1 + 2 + 4 = 7.
    EXPECT_EQ(report.CategoryMask(), 0x7u);  // "true " leaves debug off
    // Information has its sub-switches at bits 0 and 2, which makes 5.
    EXPECT_EQ(report.SubSwitches(0), 0x5u);
    EXPECT_EQ(report.SubSwitches(1), 0x2u);  // "TRUE" is not "true"
    EXPECT_EQ(report.SubSwitches(2), 0x1u);
    EXPECT_TRUE(report.IsEnabled(0, 2));
    EXPECT_FALSE(report.IsEnabled(1, 0));
    // Category 9 and sub-switch 9 do not exist and must simply read as off.
    EXPECT_FALSE(report.IsEnabled(9, 0));
    EXPECT_FALSE(report.IsEnabled(0, 9));
}

TEST_F(Report, AnyPrefixOfTheNamespaceWorks) {
    configure(file("log.txt"), "<x:CatErr Enabled=\"true\"><x:SubErrDefault Enabled=\"true\"/></x:CatErr>", "x");
    ToReportX12 report(file("bus.ldf").c_str());
    EXPECT_TRUE(report.IsEnabled(2, 0));
}

// Without a log file the category switches do not matter, although kAllOn turns three of them on.
TEST_F(Report, EmptyLogFileSwitchesEverythingOff) {
    configure("", kAllOn);
    ToReportX12 report(file("bus.ldf").c_str());
    EXPECT_EQ(report.CategoryMask(), 0u);
}

TEST_F(Report, UseLdfFileNameNeedsAnLdfExtension) {
    configure("UseLDFFileName", kAllOn);
    // The log name is the whole source path with ".txt" added, and the extension may be in either
    // case. The extension must match in full: ".ldf2" gives no log path, and with it the category
    // mask stays 0.
    const std::pair<std::string, std::string> cases[] = {
        {"/x/Bus.LDF", "/x/Bus.LDF.txt"}, {"/x/bus.ldf", "/x/bus.ldf.txt"}, {"/x/bus.ldf2", ""}, {"/x/bus", ""}};
    for (const auto& [source, log] : cases) {
        ToReportX12 report(source.c_str());
        EXPECT_EQ(report.LogPath(), log) << source;
        EXPECT_EQ(report.CategoryMask() != 0, !log.empty()) << source;
    }
}

TEST_F(Report, LinesCarryCategorySubSwitchAndTheWholeMessage) {
    configure(file("log.txt"), kAllOn);
    // The message is long enough to show that a line is not cut at some small fixed length.
    const std::string longText(300, 'm');
    {
        ToReportX12 report(file("bus.ldf").c_str());
        EXPECT_TRUE(report.Print(0, 0, "Start reading \"%s\" ...", "/data/bus.ldf"));
        // Sub-switch 0 of the warnings is off, so Print returns false and no line may turn up in
        // the file.
        EXPECT_FALSE(report.Print(1, 0, "dropped"));
        // The indent puts two blanks in front of the lines that follow, as the expected text
        // shows.
        report.Indent(2);
        EXPECT_TRUE(report.Print(1, 1, "%s", longText.c_str()));
    }
    EXPECT_EQ(keltest::readFile(file("log.txt")),
              "0,0,'Start reading \"/data/bus.ldf\" ...'\n  1,1,'" + longText + "'\n");
    {
        // A new report on the same file starts it afresh, so the lines of the first one are gone
        // afterwards.
        ToReportX12 second(file("bus.ldf").c_str());
        second.Print(2, 0, "again");
    }
    EXPECT_EQ(keltest::readFile(file("log.txt")), "2,0,'again'\n");
}

// A configuration that is not well-formed XML has the same effect as none, and the constructor
// must not throw over it.
TEST_F(Report, MalformedConfigurationIsIgnored) {
    keltest::writeFile(file("kelvornldf-cfg.xml"), "<cfg:CONFIGURATION");
    ToReportX12 report(file("bus.ldf").c_str());
    EXPECT_EQ(report.CategoryMask(), 0u);
}

}  // namespace
