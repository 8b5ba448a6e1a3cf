// The reader's configuration file, the corpus files written by another
// tool, and imports through dbaOpenDatabase.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "FibexTestSupport.h"
#include "database/import/Importer.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "support/SharedData.h"

namespace {

using namespace fibextest;

// Checks how the configuration file steers the report, how files from another tool are received,
// and how the library call opens FIBEX sources. The configuration tests import one document that
// raises warnings of both sub-switches, and vary the log file name, the enabled categories or the
// configuration itself. The corpus test reads shared files first unchanged and then with a version
// added. The last test goes through dbaOpenDatabase and reads back a cluster property.
class FibexConfiguration : public FibexTest {
protected:
    // A CAN cluster without CAN FD values (warnings of sub-switch 1) and one
    // with an unknown protocol (a warning of sub-switch 0).
    std::string warningDocument() {
        return document(clustersAndChannels(
            cluster("C1", "Good", "CAN", channelRef("CH1")) + cluster("C2", "Bad", "TTCAN", channelRef("CH1")),
            channel("CH1")));
    }
};

TEST_F(FibexConfiguration, LogFileNames) {
    writeConfiguration("<cfg:LogFile>UseFIBEXFileName</cfg:LogFile>" + allCategories());
    // With UseFIBEXFileName the report lies beside the source and takes its full name plus .txt,
    // here bus.xml.txt.
    const std::string source = write("data/bus.xml", warningDocument());
    import(source);
    EXPECT_NE(keltest::readFile(source + ".txt").find("Discard"), std::string::npos);

    // Another spelling is a file name, relative to the working folder.
    const std::string previous = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it is changed just around the import and
    // set back before the result is read.
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    writeConfiguration("<cfg:LogFile>usefibexfilename</cfg:LogFile>" + allCategories());
    import(source);
    ASSERT_EQ(::chdir(previous.c_str()), 0);
    EXPECT_NE(keltest::readFile(dir_.file("usefibexfilename")).find("Discard"), std::string::npos);
}

TEST_F(FibexConfiguration, EnabledValuesSelectTheLines) {
    struct Case {
        const char* what;
        // A line appears if both its category and its sub-switch are on. The value all on a
        // category covers its sub-switches; true alone does not, so the second case gets no
        // success line. TRUE is not a value, and the third case stays without warnings although
        // its sub-switch is true.
        std::string categories;
        bool missingValues, semantic, success;
    } cases[] = {
        {"warnings true, only nice-to-have on",
         "<cfg:CATEGORIES><cfg:CatWarn Enabled=\"true\"><cfg:SubWarnDefault Enabled=\"false\"/>"
         "<cfg:SubWarnNiceToHave Enabled=\"all\"/></cfg:CatWarn></cfg:CATEGORIES>",
         true, false, false},
        {"warnings all, info true without sub-switches",
         "<cfg:CATEGORIES><cfg:CatWarn Enabled=\"all\"/><cfg:CatInfo Enabled=\"true\"/></cfg:CATEGORIES>", true, true,
         false},
        {"info default on, warnings TRUE (not a value)",
         "<cfg:CATEGORIES><cfg:CatWarn Enabled=\"TRUE\"><cfg:SubWarnDefault Enabled=\"true\"/></cfg:CatWarn>"
         "<cfg:CatInfo Enabled=\"true\"><cfg:SubInfoDefault Enabled=\"true\"/></cfg:CatInfo></cfg:CATEGORIES>",
         false, false, true},
        {"no categories: an empty report", "", false, false, false},
    };
    for (const Case& c : cases) {
        writeConfiguration("<cfg:LogFile>" + reportPath() + "</cfg:LogFile>" + c.categories);
        importText(warningDocument());
        const std::string lines = report();
        EXPECT_EQ(lines.find("1,1,'Unable to find or convert CAN FD Mode value") != std::string::npos, c.missingValues)
            << c.what;
        EXPECT_EQ(lines.find("1,0,'Discard") != std::string::npos, c.semantic) << c.what;
        EXPECT_EQ(lines.find("0,0,'Success: Read") != std::string::npos, c.success) << c.what;
        // The report path is the same for all cases, so this also shows that no lines of an
        // earlier import are left.
        if (!c.missingValues && !c.semantic && !c.success) {
            EXPECT_EQ(lines, "") << c.what;
        }
    }
}

TEST_F(FibexConfiguration, MissingOrBrokenConfigurationLeavesTheDefaults) {
    // Three ways to have no usable configuration: no file at all for the empty string, XML that
    // breaks off, and well-formed XML without the cfg prefix.
    for (const std::string& content :
         {std::string(), std::string("<cfg:CONFIGURATION"), std::string("<CONFIGURATION><LogFile>x</LogFile></CONFIGURATION>")}) {
        std::filesystem::remove(dir_.file("cfg/kelvornfx-cfg.xml"));
        // A report left by an earlier run would make the check for its absence fail. Removing a
        // file that does not exist is no error.
        std::filesystem::remove(reportPath());
        if (!content.empty()) keltest::writeFile(dir_.file("cfg/kelvornfx-cfg.xml"), content);
        EXPECT_EQ(importText(warningDocument()), kelvornWarnDbImport) << content;
        EXPECT_FALSE(std::filesystem::exists(reportPath())) << content;
        // The import itself works as usual: Good is stored and Bad, with its unknown protocol, is
        // discarded.
        EXPECT_EQ(count("tClusters"), 1) << content;
        exec("DELETE FROM tProject; DELETE FROM tClusters;");
    }
}

class FibexCorpus : public FibexTest {
protected:
    // Sorted because a directory iterator gives the files in no specified order.
    static std::vector<std::string> corpusFiles() {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(keltest::sharedCorpusDir() + "/fibex"))
            if (entry.path().extension() == ".xml") files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }
};

TEST_F(FibexCorpus, FilesWithoutVersionAreRefusedAndPatchedOnesKeepNoCluster) {
    KEL_REQUIRE_SHARED_DATA();
    const std::vector<std::string> files = corpusFiles();
    // Without this the loop could pass by running over an empty list.
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& file : files) {
        exec("DELETE FROM tProject; DELETE FROM tClusters;");
        EXPECT_EQ(import(file), kelvornErrUnsupportedVersion) << file;
        EXPECT_NE(report().find("2,0,'Unsupported FIBEX Version: 0.0.0.'"), std::string::npos) << file;
        EXPECT_EQ(count("tProject"), 0) << file;

        // The writer leaves VERSION out; with it, the file reads, but its
        // channel has no ID, so the cluster refers to no channel.
        std::string text = keltest::readFile(file);
        // 10 is the length of the searched text with its trailing space, so VERSION becomes the
        // first attribute. The space at the end of the inserted text parts it from the next one.
        text.insert(text.find("<fx:FIBEX ") + 10, "VERSION=\"3.1.0\" ");
        EXPECT_EQ(importText(text), kelvornWarnDbImport) << file;
        EXPECT_EQ(value("SELECT name||'|'||comment FROM tProject"), "CAN|Canmatrix Export") << file;
        EXPECT_EQ(count("tClusters"), 0) << file;
        EXPECT_NE(report().find("1,0,'Discard XML Element=\"fx:CLUSTER\", ID=\"canCluster1\", Line=8, Column=6 (refers "
                                "no CHANNEL).'"),
                  std::string::npos)
            << file << "\n"
            << report();
    }
}

class FibexLibraryOpen : public FibexTest {};

TEST_F(FibexLibraryOpen, FixturesOpenIntoCaches) {
    kelvorndb::installReaderEntryPoints();
    // The setting outlives the test's folder, so it is taken back at the end.
    SetDatabaseCacheDir(dir_.file("cache").c_str());
    keltest::writeFile(dir_.file("cache/.keep"), "");
    struct Case {
        const char* fixtureName;
        const char* cluster;
        int32_t status;
        uint64_t speed;
    } cases[] = {{"can.xml", "Powertrain", kelvornWarnDbImportReported, 500000},
                 {"canfd.xml", "Chassis", 0, 500000},
                 {"flexray.xml", "Backbone", 0, 10000000}};
    for (const Case& c : cases) {
        const std::string source = write(c.fixtureName, keltest::readFile(fixture(c.fixtureName)));
        cEnsStatus status;
        tDbObjectRef database = 0;
        dbaOpenDatabase(0, source.c_str(), &database, &status);
        EXPECT_EQ(status.GetCode(), c.status) << c.fixtureName;
        ASSERT_NE(database, 0u) << c.fixtureName;
        // Each library call gets a status of its own, so a code from one call cannot be mistaken
        // for that of another.
        cEnsStatus found;
        tDbObjectRef cluster = 0;
        dbaFindObject(database, qvClassCluster, c.cluster, &cluster, &found);
        EXPECT_FALSE(found.IsFatal()) << c.fixtureName << std::hex << found.GetCode();
        uint64_t speed = 0;
        cEnsStatus read;
        dbaGetProperty(cluster, qvPropClst_BaudRate64, sizeof speed, &speed, &read);
        EXPECT_EQ(speed, c.speed) << c.fixtureName;
        cEnsStatus closed;
        dbaCloseDatabase(0, database, 1, &closed);
    }
    // A refused file gives no database.
    cEnsStatus status;
    tDbObjectRef database = 0;
    // The path is a temporary string, which lives until the end of this statement and so through
    // the call.
    dbaOpenDatabase(0, write("old.xml", document("", "0.9")).c_str(), &database, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrUnsupportedVersion);
    EXPECT_EQ(database, 0u);
    SetDatabaseCacheDir(nullptr);
}

}  // namespace
