/*
 * Exercises cAliasList in memory, with a fake API in place of the real database checks. Add
 * validates name, path and file type, asks the API about the file and then appends a record or
 * updates the one with the same name. Properties, lookups and removal work on those records and
 * find names without regard to case. Failures arrive as exceptions that codeOf turns into numbers,
 * and the tests also look at what a refused call leaves behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AliasTestSupport.h"
#include "database/alias/cAliasList.h"
#include "kelvornProperties.h"

using namespace kelvorndb::alias;
using aliastest::codeOf;

namespace {

// Each test gets a fresh list; the fake API is shared with it, so a test can still change the
// API's answers after the list was made.
class AliasListTest : public ::testing::Test {
protected:
    AliasListTest() : api_(std::make_shared<aliastest::FakeVornApi>()), list_(api_) {}

    // Existing files, so that the list's existence checks keep them.
    std::string file(const std::string& name) {
        std::string path = dir_.file(name);
        keltest::writeFile(path, "x");
        return path;
    }
    // For 8-byte properties only: the size passed is that of the variable and must match the
    // property's size, or the call throws. The 4-byte ones go through u32.
    uint64_t u64(const std::string& name, uint32_t id) {
        uint64_t value = 0;
        list_.GetProperty(name, id, sizeof value, &value);
        return value;
    }
    uint32_t u32(const std::string& name, uint32_t id) {
        uint32_t value = 0;
        list_.GetProperty(name, id, sizeof value, &value);
        return value;
    }

    keltest::TempDir dir_;
    // Has to be declared before list_, which receives it during construction.
    std::shared_ptr<aliastest::FakeVornApi> api_;
    cAliasList list_;
};

}  // namespace

TEST_F(AliasListTest, AddVerifiesNonDbcFilesAndAppends) {
    const std::string a = file("a.xml"), b = file("b.ldf");
    list_.Add("First", a, 500000);
    list_.Add("Second", b, 0);
    ASSERT_EQ(list_.records().size(), 2u);
    EXPECT_EQ(list_.records()[0].name, "First");
    EXPECT_EQ(list_.records()[1].filePath, b);
    // Both files reach the API in the order of the Adds. For files other than DBC the mode stays
    // 0, as the last check shows.
    EXPECT_EQ(api_->verified, (std::vector<std::string>{a, b}));
    EXPECT_EQ(u64("first", qvPropAlias_BaudRate64), 500000u);
    EXPECT_EQ(u32("SECOND", qvPropAlias_CanIoMode), 0u);
}

TEST_F(AliasListTest, DbcModeComesFromTheDatabase) {
    const std::string classic = file("classic.dbc"), fd = file("fd.dbc"), bad = file("bad.dbc");
    // The fake's answer for a DBC file becomes the CAN mode. With 2 the CAN FD rate also starts as
    // a copy of the given rate, here 1000000; with 1 it stays 0; 3 is refused.
    api_->dbcModes = {{classic, 1}, {fd, 2}, {bad, 3}};
    list_.Add("Classic", classic, 250000);
    list_.Add("Fd", fd, 1000000);
    EXPECT_EQ(u32("Classic", qvPropAlias_CanIoMode), 1u);
    EXPECT_EQ(u64("Classic", qvPropAlias_CanFdBaudRate64), 0u);
    EXPECT_EQ(u32("Fd", qvPropAlias_CanIoMode), 2u);
    EXPECT_EQ(u64("Fd", qvPropAlias_CanFdBaudRate64), 1000000u);
    EXPECT_EQ(codeOf([&] { list_.Add("Bad", bad, 0); }), kelvornErrInternal);
    // DBC files take the mode query instead of the verify call, so nothing was recorded here, and
    // the refused file left no record.
    EXPECT_TRUE(api_->verified.empty());
    EXPECT_EQ(list_.records().size(), 2u);
}

TEST_F(AliasListTest, ReAddReplacesByNameIgnoringCase) {
    const std::string dbc = file("bus.dbc"), xml = file("bus.xml");
    api_->dbcModes = {{dbc, 2}};
    // Mode 2 sets the CAN FD rate to 500000 at first; the SetProperty below raises it to 2000000,
    // so that a value kept from the record can be told from a derived one.
    list_.Add("engine", dbc, 500000);
    const uint64_t canFd = 2000000;
    const uint32_t iso = 1, ignore = 1;
    list_.SetProperty("engine", qvPropAlias_CanFdBaudRate64, 8, &canFd);
    list_.SetProperty("engine", qvPropAlias_CanFdIsoMode, 4, &iso);
    list_.SetProperty("engine", qvPropAlias_IgnoreAppProtocol, 4, &ignore);

    // Updates the record in place: name and path are taken from the new call, the mode goes from 2
    // to 0, and the remaining settings survive. A rate of 0 means "not given" here, while the
    // 125000 further down replaces the old one.
    list_.Add("ENGINE", xml, 0);
    ASSERT_EQ(list_.records().size(), 1u);
    const AliasRecord& record = list_.records()[0];
    EXPECT_EQ(record.name, "ENGINE");
    EXPECT_EQ(record.filePath, xml);
    EXPECT_EQ(record.baudRate, 500000u);  // 0 keeps the old rate
    EXPECT_EQ(record.canIoMode, 0u);       // recomputed for a non-DBC file
    EXPECT_EQ(record.canFdBaudRate, canFd);
    EXPECT_EQ(record.canFdIsoMode, iso);
    EXPECT_EQ(record.ignoreAppProtocol, ignore);

    list_.Add("Engine", xml, 125000);
    EXPECT_EQ(list_.records()[0].baudRate, 125000u);
}

TEST_F(AliasListTest, AddRefusals) {
    const std::string a = file("a.xml");
    list_.Add("Owner", a, 0);
    // The files made with file() exist already when the calls run, so those refusals do not come
    // from a missing file. A.XML is never created under that spelling; the comparison with a.xml
    // alone has to refuse it.
    struct {
        const char* what;
        std::string name, path;
        int32_t expected;
    } cases[] = {
        {"path of another alias", "Other", a, kelvornErrAliasPathInUse},
        {"path differs only in case", "Other", dir_.file("A.XML"), kelvornErrAliasPathInUse},
        {"bad name", "bad.name", file("b.xml"), kelvornErrAliasNameRule},
        {"bad path", "Fine", "./b.xml", kelvornErrAliasPathRule},
        {"bad type", "Fine", file("b.txt"), kelvornErrFileOpen},
        {"empty name", "", file("c.xml"), kelvornErrNullPointer},
        {"empty path", "Fine", "", kelvornErrNullPointer},
    };
    for (const auto& c : cases) EXPECT_EQ(codeOf([&] { list_.Add(c.name, c.path, 0); }), c.expected) << c.what;
    EXPECT_EQ(list_.records().size(), 1u);

    // The code raised by the verification reaches the caller unchanged, and the record is not
    // added, because the check comes before the append.
    api_->verifyFailure = kelvornErrDbRowNotFound;
    EXPECT_EQ(codeOf([&] { list_.Add("Broken", file("d.xml"), 0); }), kelvornErrDbRowNotFound);
    EXPECT_EQ(list_.records().size(), 1u);
    api_->verifyFailure = 0;
    EXPECT_EQ(codeOf([&] { list_.Add("owner", a, 0); }), 0) << "same alias, same path";
}

TEST_F(AliasListTest, PropertyChecks) {
    list_.Add("A", file("a.xml"), 0);
    struct {
        uint32_t id, size;
    } sizes[] = {{qvPropAlias_CanIoMode, 4},
                 {qvPropAlias_CanFdIsoMode, 4},
                 {qvPropAlias_IgnoreAppProtocol, 4},
                 {qvPropAlias_CanFdBaudRate64, 8},
                 {qvPropAlias_BaudRate64, 8}};
    for (const auto& c : sizes) EXPECT_EQ(list_.GetPropertySize(c.id), c.size) << std::hex << c.id;

    // The value 2 is allowed for the CAN mode, so each refusal below stems from the name, the id
    // or the size and not from the value.
    uint64_t value = 2;
    struct {
        const char* what;
        std::string name;
        uint32_t id, size;
        int32_t expected;
    } cases[] = {
        {"unknown alias", "B", qvPropAlias_CanIoMode, 4, kelvornErrAliasUnknown},
        {"not an alias property", "A", 0x00140006, 4, kelvornErrPropertyNotServed},
        {"cluster property", "A", 0x00010010, 4, kelvornErrPropertyNotServed},
        {"size 8 for a u32", "A", qvPropAlias_CanIoMode, 8, kelvornErrBufferTooSmall},
        {"size 4 for a u64", "A", qvPropAlias_BaudRate64, 4, kelvornErrBufferTooSmall},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codeOf([&] { list_.SetProperty(c.name, c.id, c.size, &value); }), c.expected) << c.what;
        EXPECT_EQ(codeOf([&] { list_.GetProperty(c.name, c.id, c.size, &value); }), c.expected) << c.what;
    }
    EXPECT_EQ(codeOf([&] { list_.GetPropertySize(0x00140006); }), kelvornErrPropertyNotServed);

    // 0 to 2 are accepted and stored one after the other, then 3 and 0xFFFFFFFF are refused, which
    // leaves 2 as the last stored mode.
    const uint32_t modes[] = {0, 1, 2, 3, 0xFFFFFFFF};
    for (uint32_t mode : modes) {
        int32_t expected = mode <= 2 ? 0 : kelvornErrBadArgument;
        EXPECT_EQ(codeOf([&] { list_.SetProperty("a", qvPropAlias_CanIoMode, 4, &mode); }), expected) << mode;
    }
    EXPECT_EQ(u32("A", qvPropAlias_CanIoMode), 2u) << "a refused value changes nothing";
    // Unlike the CAN mode, this property has no upper limit, so even the largest 32-bit value is
    // kept.
    const uint32_t iso = 0xFFFFFFFF;
    list_.SetProperty("A", qvPropAlias_CanFdIsoMode, 4, &iso);
    EXPECT_EQ(u32("A", qvPropAlias_CanFdIsoMode), iso);
}

TEST_F(AliasListTest, RemoveKeepsTheOrderOfTheRest) {
    for (const char* name : {"A", "B", "C"}) list_.Add(name, file(std::string(name) + ".xml"), 0);
    // The lower-case name finds B; the gap closes and A and C keep their order, which is also the
    // order in which they are written.
    list_.Remove("b");
    ASSERT_EQ(list_.records().size(), 2u);
    EXPECT_EQ(list_.records()[0].name, "A");
    EXPECT_EQ(list_.records()[1].name, "C");
    EXPECT_EQ(codeOf([&] { list_.Remove("B"); }), kelvornErrAliasUnknown);
}

TEST_F(AliasListTest, FindByPathAndBaud) {
    const std::string path = file("bus.xml");
    list_.Add("LongAliasName", path, 500000);
    char buffer[32];
    // The path is compared without regard to case, but the rate has to be equal, as the failing
    // lookup with 250000 shows.
    list_.FindAliasByPathAndBaud(dir_.file("BUS.xml"), 500000, sizeof buffer, buffer);
    EXPECT_STREQ(buffer, "LongAliasName");
    char small[5];
    // Filled with x so that the terminator must come from the call. Five bytes leave room for four
    // characters, "Long", and a name that is too long is cut without an error.
    std::memset(small, 'x', sizeof small);
    list_.FindAliasByPathAndBaud(path, 500000, sizeof small, small);
    EXPECT_STREQ(small, "Long");
    EXPECT_EQ(codeOf([&] { list_.FindAliasByPathAndBaud(path, 250000, sizeof buffer, buffer); }), kelvornErrFileOpen);
    EXPECT_STREQ(buffer, "") << "the buffer is zeroed first";
    EXPECT_EQ(codeOf([&] { list_.FindAliasByPathAndBaud(path, 500000, 0, buffer); }), kelvornErrNullPointer);
    EXPECT_EQ(codeOf([&] { list_.FindAliasByPathAndBaud(path, 500000, 4, nullptr); }), kelvornErrNullPointer);
}

TEST_F(AliasListTest, DatabaseGet64) {
    const std::string path = file("bus.xml");
    list_.Add("Bus", path, 1000000);
    // The property keeps the raw 7, but DatabaseGet64 reduces it to a yes or no flag.
    const uint32_t ignore = 7;
    list_.SetProperty("Bus", qvPropAlias_IgnoreAppProtocol, 4, &ignore);
    char buffer[256];
    uint64_t baud = 0;
    uint8_t flag = 0;
    list_.DatabaseGet64("bus", sizeof buffer, buffer, &baud, &flag);
    EXPECT_EQ(buffer, path);
    EXPECT_EQ(baud, 1000000u);
    EXPECT_EQ(flag, 1u) << "any non-zero flag is reported as 1";
    // The rate and the flag are optional outputs; the text buffer is not, and a size of 0 is an
    // error.
    list_.DatabaseGet64("Bus", sizeof buffer, buffer, nullptr, nullptr);
    EXPECT_EQ(buffer, path);
    // Four bytes hold the first three characters of the path and the terminator.
    char cut[4];
    list_.DatabaseGet64("Bus", sizeof cut, cut, nullptr, nullptr);
    EXPECT_EQ(std::string(cut), path.substr(0, 3));
    EXPECT_EQ(codeOf([&] { list_.DatabaseGet64("Nope", sizeof buffer, buffer, &baud, &flag); }),
              kelvornErrAliasUnknown);
    EXPECT_EQ(codeOf([&] { list_.DatabaseGet64("Bus", 0, buffer, &baud, &flag); }), kelvornErrNullPointer);
}

TEST_F(AliasListTest, ValidAliasesDropRecordsOfMissingFiles) {
    const std::string kept = file("kept.xml"), gone = file("gone.xml");
    list_.Add("Kept", kept, 0);
    list_.Add("Gone", gone, 0);
    // Removed only after both Adds, so the record exists and its file goes missing later.
    std::remove(gone.c_str());
    const auto& valid = list_.GetValidAliases();
    ASSERT_EQ(valid.size(), 1u);
    EXPECT_EQ(valid[0].name, "Kept");
    EXPECT_TRUE(list_.FileExists(kept));
    EXPECT_FALSE(list_.FileExists(gone));
    EXPECT_TRUE(list_.FileExists(kept + "/below")) << "only a missing file counts as gone (here ENOTDIR)";
}

// A pipe in place of a database is kept and never waited on: the check runs
// in a child that must finish well before its deadline.
TEST_F(AliasListTest, ValidAliasesDoNotWaitOnAPipe) {
    const std::string pipe = dir_.file("pipe.dbc");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    list_.Add("Pipe", pipe, 0);
    // Opening a pipe for reading can block until a writer appears. The child therefore sets an
    // alarm that ends it by signal after 10 seconds, and the parent's waitpid returns either way.
    // It leaves through _exit, which skips the fixture's destructors, so the directory the parent
    // still uses is not cleaned up twice.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10);
        const auto& valid = list_.GetValidAliases();
        ::_exit(valid.size() == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the listing hung on the pipe (signal " << WTERMSIG(status) << ")";
    // The exit code means something only after a normal exit; -1 stands for an end by signal and
    // can never equal 0.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}
