// One AUTOSAR import from the open export: configuration file, log file,
// file set, the listing and the conversion seam's status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "ArxmlTestSupport.h"
#include "database/autosar/ArxmlImport.h"
#include "database/autosar/ImportConfiguration.h"
#include "database/core/DbCoreState.h"
#include "database/core/DbFileType.h"
#include "database/core/OpenDbTable.h"
#include "database/import/Importer.h"
#include "database/xmldom/ImplXMLParser.h"
#include "kelvornDB.h"
#include "kelvornStatus.h"

namespace {

// Both arguments go into the XML unescaped: policies is markup for the inside of ImportPolicies,
// and an empty logFile leaves an empty LogFile element.
std::string configuration(const std::string& logFile, const std::string& policies = "") {
    return "<?xml version=\"1.0\"?>\n<Configuration>\n  <Logging><LogFile>" + logFile +
           "</LogFile></Logging>\n  <ImportPolicies>" + policies + "</ImportPolicies>\n</Configuration>\n";
}

// The newline that ends a file adds no empty entry, so back() is the last line written, while
// blank lines in between are kept and count in the indexes.
std::vector<std::string> lines(const std::string& path) {
    std::vector<std::string> result;
    std::istringstream in(keltest::readFile(path));
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// lstat looks at the path itself, so a link whose target is gone still counts as existing.
bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Each test works in its own temporary folder, with the cache and configuration folders set to
// places inside it. The tests leave the configuration unwritten or call configure before open, and
// then read the log that the import left.
class ArxmlImportRun : public ::testing::Test {
protected:
    void SetUp() override {
        kelvorndb::installReaderEntryPoints();
        // The placeholder makes sure the folder is there: cacheFiles iterates over it, which
        // throws for a missing folder, even when no import leaves a file.
        keltest::writeFile(dir_.file("cache/.keep"), "");
        SetDatabaseCacheDir(dir_.file("cache").c_str());
        keltest::writeFile(dir_.file("config/.keep"), "");
        SetDatabaseConfigDir(dir_.file("config").c_str());
    }
    // The two folders are set through free functions, not through the fixture, so they are reset
    // before dir_ goes away and no later test is pointed at this one's folder.
    void TearDown() override {
        SetDatabaseConfigDir(nullptr);
        SetDatabaseCacheDir(nullptr);
    }
    // Overwrites the file of the previous call, so a test can change the settings between two
    // opens. The name has to match the end of getImportConfigPath.
    void configure(const std::string& text) { keltest::writeFile(dir_.file("config/kelvornar-importConfig.xml"), text); }
    // The status of opening `source`; no database stays open.
    int32_t open(const std::string& source) {
        cEnsStatus status;
        tDbObjectRef ref = 0;
        dbaOpenDatabase(0, source.c_str(), &ref, &status);
        // The sources in these tests all end in an error, so the helper expects a fatal status and
        // no reference; it cannot serve a test whose import succeeds.
        EXPECT_EQ(ref, 0u);
        EXPECT_TRUE(status.IsFatal());
        return status.GetCode();
    }
    // A copy of a corpus file in the test folder.
    std::string copy(const std::string& name, const std::string& to) {
        // The log may be written beside the source, as its path plus ".txt", so working on a copy
        // keeps such logs out of the corpus folder.
        keltest::writeFile(dir_.file(to), keltest::readFile(arxmltest::corpus(name)));
        return dir_.file(to);
    }
    // The cache files (not their lock files) in the cache folder.
    std::vector<std::string> cacheFiles() const {
        std::vector<std::string> names;
        // The extension test also drops the .keep placeholder, since a name that only starts with
        // a dot has no extension.
        for (const auto& entry : std::filesystem::directory_iterator(dir_.file("cache")))
            if (entry.path().extension() == ".db") names.push_back(entry.path().filename());
        return names;
    }

    keltest::TempDir dir_;
};

TEST_F(ArxmlImportRun, CorpusImportReachesTheConversionWithTheLog) {
    KEL_REQUIRE_SHARED_DATA();
    configure(configuration("UseFileName"));
    const std::string source = copy("system-4.2.arxml", "data/system.arxml");
    // The old content must be replaced, not appended to: the first log line is checked below.
    keltest::writeFile(source + ".txt", "earlier content\n");
    // The release 4 file as shipped has a SYSTEM without FIBEX-ELEMENTS.
    EXPECT_EQ(open(source), kelvornErrFileOpen);
    EXPECT_EQ(cacheFiles(), std::vector<std::string>{});

    const std::vector<std::string> log = lines(source + ".txt");
    const std::size_t shortNames = 157;  // <SHORT-NAME> elements of the file
    const std::size_t resolverEnd = 5u + shortNames + 4u;
    ASSERT_GT(log.size(), resolverEnd + 1u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
              (std::vector<std::string>{"List of ARXML Files", "file[0]; \"" + source + "\"", "",
                                        "read file \"" + source + "\": success"}));
    EXPECT_TRUE(log[4].starts_with("parse(filename, fileSetPolicy) time = ")) << log[4];
    EXPECT_EQ(log[5], "");
    EXPECT_EQ(log[6], "List SHORT-NAME Resolver Tree");
    EXPECT_EQ(log[7], "-----------------------------");
    EXPECT_EQ(log[8], "SHORT-NAME=\"/ECU\"");
    EXPECT_EQ(log[9], "SHORT-NAME=\"/ECU/DJ\"");
    EXPECT_EQ(log[8 + shortNames], "");
    EXPECT_TRUE(log[resolverEnd].starts_with("initializeShortNameResolver(doc) time = ")) << log[resolverEnd];
    EXPECT_NE(std::find(log.begin(), log.end(), "Cannot find \"<FIBEX-ELEMENTS>\" element."), log.end());
    EXPECT_TRUE(log.back().starts_with("converter->compile2Vorn() time = ")) << log.back();
    struct stat info {};
    ASSERT_EQ(::stat((source + ".txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    // The release 3 file reaches its converter, which finds no SYSTEM in it.
    EXPECT_EQ(open(copy("system-3.2.3.arxml", "data/old.arxml")), kelvornErrFileOpen);
    const std::vector<std::string> old = lines(dir_.file("data/old.arxml.txt"));
    const auto at = std::find(old.begin(), old.end(), "Cannot find \"<SYSTEM>\" element.");
    ASSERT_NE(at, old.end());
    // Compares everything between the error and the closing stopwatch line, so an extra or missing
    // line fails too. The dashes are as long as the headings above them, 42 and 40.
    EXPECT_EQ(std::vector<std::string>(at + 1, old.end() - 1),
              (std::vector<std::string>{"", "List unresolved FIBEX-ELEMENT-REF targets:", std::string(42, '-'), "",
                                        "", "List resolved FIBEX-ELEMENT-REF targets:", std::string(40, '-'), "",
                                        "Could not find any cluster. Maybe the file has clusters of unsupported "
                                        "types only."}));
    EXPECT_TRUE(old.back().starts_with("converter->compile2Vorn() time = ")) << old.back();
}

TEST_F(ArxmlImportRun, WithoutConfigurationOnlyTheNamedFileIsReadAndNothingLogged) {
    KEL_REQUIRE_SHARED_DATA();
    const std::string source = copy("system-4.2.arxml", "data/system.arxml");
    // Both opens return the same code, so only the log tells whether this neighbour was read.
    keltest::writeFile(dir_.file("data/broken.arxml"), "<AUTOSAR>");
    EXPECT_EQ(open(source), kelvornErrFileOpen);
    EXPECT_FALSE(exists(source + ".txt"));

    // The folder policy reads the broken neighbour too, and fails on it.
    configure(configuration("UseFileName", "<FileSetPolicy>UseAllARXMLFromFolder</FileSetPolicy>"));
    EXPECT_EQ(open(source), kelvornErrFileOpen);
    const std::vector<std::string> log = lines(source + ".txt");
    ASSERT_GE(log.size(), 5u);
    // The list is not led by the file that was opened: broken.arxml comes first and is the one
    // that stops the parse.
    EXPECT_EQ(log[1], "file[0]; \"" + dir_.file("data/broken.arxml") + "\"");
    EXPECT_EQ(log[2], "file[1]; \"" + source + "\"");
    // The log is complete up to the failure, stopwatch line included.
    EXPECT_EQ(log[log.size() - 2], "file \"" + dir_.file("data/broken.arxml") + "\": parser error");
    EXPECT_TRUE(log.back().starts_with("parse(filename, fileSetPolicy) time = "));
    EXPECT_EQ(cacheFiles(), std::vector<std::string>{});
}

TEST_F(ArxmlImportRun, LogFileIsARegularFileCreatedWithoutFollowingLinks) {
    KEL_REQUIRE_SHARED_DATA();
    const std::string source = copy("system-3.2.3.arxml", "data/system.arxml");
    keltest::writeFile(dir_.file("target.txt"), "keep\n");
    ASSERT_EQ(::symlink(dir_.file("target.txt").c_str(), dir_.file("link.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir_.file("pipe.txt").c_str(), 0644), 0);
    ::alarm(60);  // a blocked open of the pipe ends the program
    // This source fails to import anyway, so the code is the same with or without a log. What
    // counts is that each open returns, and that the link's target and the missing folder are
    // unchanged afterwards.
    for (const char* name : {"link.txt", "pipe.txt", "missing/folder/log.txt"}) {
        configure(configuration(dir_.file(name)));
        EXPECT_EQ(open(source), kelvornErrFileOpen) << name;
    }
    ::alarm(0);
    EXPECT_EQ(keltest::readFile(dir_.file("target.txt")), "keep\n");
    EXPECT_FALSE(exists(dir_.file("missing")));

    // A path in LogFile is used as it stands, and then nothing is written beside the source.
    configure(configuration(dir_.file("named.log")));
    EXPECT_EQ(open(source), kelvornErrFileOpen);
    EXPECT_EQ(lines(dir_.file("named.log")).at(0), "List of ARXML Files");
    EXPECT_FALSE(exists(source + ".txt"));
}

TEST_F(ArxmlImportRun, ConfigurationKeysAreExactTexts) {
    struct Case {
        std::string policies;
        uint32_t fileSetPolicy;
        bool unmapped;
    } cases[] = {
        {"", 1, false},
        {"<FileSetPolicy>UseAllARXMLFromFolder</FileSetPolicy>", 0, false},
        {"<FileSetPolicy>useallarxmlfromfolder</FileSetPolicy>", 1, false},
        {"<FileSetPolicy>UseAllARXMLFromFolder </FileSetPolicy>", 0, false},  // the text is trimmed
        {"<FileSetPolicy>Use All ARXML From Folder</FileSetPolicy>", 1, false},
        {"<SignalImportPolicy><ImportUnmappedSignals Enabled=\"true\"/></SignalImportPolicy>", 1, true},
        {"<SignalImportPolicy><ImportUnmappedSignals Enabled=\"TRUE\"/></SignalImportPolicy>", 1, false},
        {"<SignalImportPolicy><ImportUnmappedSignals Enabled=\"all\"/></SignalImportPolicy>", 1, false},
        {"<SignalImportPolicy><ImportUnmappedSignals/></SignalImportPolicy>", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policies);
        configure(configuration("", c.policies));
        kelvorndb::xmlparse::ImplXMLParser parser;
        parser.ParseFile(kelvornar::getImportConfigPath().c_str());
        // Without this check a failed parse could pass unnoticed, because a null document gives
        // the defaults 1 and false, which several cases expect.
        ASSERT_TRUE(parser.GetDocument());
        const kelvornar::ImportConfiguration read(parser.GetDocument());
        EXPECT_EQ(read.getFileSetPolicy(), c.fileSetPolicy);
        EXPECT_EQ(read.importUnmappedSignals(), c.unmapped);
    }
    const kelvornar::ImportConfiguration defaults(nullptr);
    EXPECT_EQ(defaults.getFileSetPolicy(), 1u);
    EXPECT_FALSE(defaults.importUnmappedSignals());
    EXPECT_EQ(kelvornar::getImportConfigPath(), dir_.file("config/kelvornar-importConfig.xml"));
}

TEST_F(ArxmlImportRun, ReaderFailuresBecomeTheStatus) {
    KEL_REQUIRE_SHARED_DATA();
    // This is well-formed XML, so the refusal is not a syntax error; XML names are case-sensitive
    // and the root is not AUTOSAR.
    keltest::writeFile(dir_.file("data/lower.arxml"), "<autosar/>");
    EXPECT_EQ(open(dir_.file("data/lower.arxml")), kelvornErrFileOpen);
    EXPECT_EQ(open(dir_.file("data/absent.arxml")), kelvornErrFileOpen);
    // Straight into the entry: an index that is not open.
    kelvorndb::DbIndex closed(61);
    cEnsStatus status;
    // Calling the importer directly skips dbaOpenDatabase, so the closed index reaches the import
    // and the error has to come back in status, not as an exception.
    kelvorndb::tImporter(static_cast<int32_t>(kelvorndb::DbFileType::Autosar))
        .Import(arxmltest::corpus("system-4.2.arxml"), &closed, status);
    EXPECT_EQ(status.GetCode(), kelvornErrFileOpen);
    EXPECT_EQ(status.GetComponent(), 14u);
}

}  // namespace
