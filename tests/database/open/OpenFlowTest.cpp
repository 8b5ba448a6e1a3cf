/*
 * Drives opening, caching and converting of databases from start to end with a test reader in
 * place of a real import. A source is opened by name, its cache is built or reused, and the number
 * of imports tells which of the two happened. Row counts read through the open slot show what the
 * cache holds. For behaviour across processes the program starts itself again with a filter for
 * one test, and that child prints a line the parent reads. Slots kept open by a test must be
 * closed once for each open.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "DbTestEnvironment.h"
#include "database/core/DatabaseSignature.h"
#include "database/core/DbCoreState.h"
#include "database/core/OpenDbTable.h"
#include "database/open/OpenDatabase.h"
#include "kelvornStatus.h"

using namespace kelvorndb;

namespace {

// lstat also finds a link whose target is missing, so nothing left at the path is overlooked.
bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    int status = 0;
    // -A lists hidden names as well, so temporary files with a leading dot are seen, but "." and
    // ".." are not.
    std::string out = keltest::runCommand("ls -A '" + folder + "'", &status);
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        // A last name without a newline is still taken, and empty lines are skipped.
        if (end == std::string::npos) end = out.size();
        if (end > start) names.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::string selfExe() {
    char path[4096] = {};
    // readlink writes no terminator, so the length it returns sets the end of the path.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// Opens `name` in this process and closes it again; the status of the open.
cEnsStatus openAndClose(const std::string& name, DbIndex* kept = nullptr) {
    cEnsStatus status;
    DbIndex index;
    openDatabaseByName(name.c_str(), &index, status);
    // With kept the slot stays open and the caller has to close it; without it the slot is
    // released here. After a failed open there is no valid index and kept is left alone.
    if (index.isValid()) {
        if (kept) {
            *kept = index;
        } else {
            cEnsStatus closeStatus;
            closeDatabaseSlot(index, false, closeStatus);
        }
    }
    return status;
}

// Gives the first column of the first row, or -1 if the slot is unused, the statement does not
// compile or there is no row. A missing table can thus be told from an empty one, which gives 0.
int64_t count(DbIndex index, const char* sql) {
    OpenDatabaseRecord* record = openDbTable().find(index);
    if (!record) return -1;
    sqlite3_stmt* stmt = nullptr;
    int64_t result = -1;
    if (sqlite3_prepare_v2(record->connection, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        result = sqlite3_column_int64(stmt, 0);
    // Also reached when preparing failed; finalizing a null statement does nothing.
    sqlite3_finalize(stmt);
    return result;
}

// Runs the child-process test below in a new process of this program.
struct ChildResult {
    // Stays -1 if the child printed no result line, so a child that crashed cannot pass for one
    // that did not import.
    int imports = -1;
    int32_t code = 0;
};
// The variables are set only for this one command, and the filter keeps the child from running the
// other tests. Error output is merged in so that it appears in the failure message.
std::string childCommand(const std::string& source, const std::string& cacheDir) {
    return "KEL_DB_CHILD_SOURCE='" + source + "' KEL_DB_CHILD_CACHE='" + cacheDir + "' '" + selfExe() +
           "' --gtest_filter=DbChildProcess.OpenAndReport 2>&1";
}
ChildResult parseChild(const std::string& out) {
    ChildResult result;
    // The line is searched for because the test framework prints its own text around it.
    std::size_t at = out.find("RESULT imports=");
    if (at != std::string::npos)
        std::sscanf(out.c_str() + at, "RESULT imports=%d code=%d", &result.imports, &result.code);
    return result;
}
ChildResult runChild(const std::string& source, const std::string& cacheDir) {
    int status = -1;
    std::string out = keltest::runCommand(childCommand(source, cacheDir), &status);
    EXPECT_EQ(status, 0) << out;
    return parseChild(out);
}

}  // namespace

// Not a test of its own: the body of the second process of the tests below.
TEST(DbChildProcess, OpenAndReport) {
    const char* source = std::getenv("KEL_DB_CHILD_SOURCE");
    const char* cache = std::getenv("KEL_DB_CHILD_CACHE");
    // In a normal run of the whole program the variables are absent and this test is skipped.
    if (!source || !cache) GTEST_SKIP() << "runs only as the child of another test";
    // This test has no fixture, so it sets the cache folder and the reader itself; the folder is
    // the parent's, which is what the processes share.
    setFolderOverride(DbFolder::Cache, cache);
    keltest::installTestImporter();
    cEnsStatus status = openAndClose(source);
    std::printf("RESULT imports=%d code=%d\n", keltest::testImportCount(), status.GetCode());
}

using OpenFlow = DbCacheTest;

TEST_F(OpenFlow, ColdOpenImportsAndWarmOpenReusesTheCache) {
    std::string source = file("net.dbc");
    keltest::writeFile(source, keltest::makeTestSource(3, 4));
    // The counter runs on across tests in this process, so only differences are compared.
    int before = keltest::testImportCount();

    DbIndex index;
    cEnsStatus status = openAndClose(source, &index);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    EXPECT_EQ(keltest::testImportCount(), before + 1);
    EXPECT_EQ(count(index, "SELECT COUNT(*) FROM tTrigs"), 3);
    // Four for each of the three triggers: 3 * 4 = 12.
    EXPECT_EQ(count(index, "SELECT COUNT(*) FROM tSigInsts"), 12);
    uint32_t version = 0, importer = 0;
    int64_t time = 0;
    uint64_t size = 0;
    cEnsStatus signature;
    // Values the caller does not want are passed as null.
    readDatabaseSignature(index, &version, &time, &size, &importer, nullptr, nullptr, signature);
    EXPECT_TRUE(signature.IsEmpty());
    EXPECT_EQ(version, 0x90002u);
    EXPECT_EQ(importer, 0x2E4018A6u);
    struct stat st;
    ASSERT_EQ(::stat(source.c_str(), &st), 0);
    EXPECT_EQ(size, static_cast<uint64_t>(st.st_size));
    // The signature keeps the source's modification time as nanoseconds in one number and its size
    // in bytes; these are compared at the next open.
    EXPECT_EQ(time, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec);

    // Already open: the source is not looked at.
    EXPECT_TRUE(openAndClose(source).IsEmpty());
    // The open and close just before took and gave back a second use of the slot, so this close is
    // the last one and frees it.
    cEnsStatus closeStatus;
    closeDatabaseSlot(index, false, closeStatus);
    EXPECT_FALSE(openDbTable().inUse(index));

    // Closed and opened again: the cache is fresh.
    EXPECT_TRUE(openAndClose(source).IsEmpty());
    EXPECT_EQ(keltest::testImportCount(), before + 1);
}

// Each open runs in a new process, so nothing in memory can help the second; its 0 imports come
// from the cache on disk.
TEST_F(OpenFlow, SecondProcessReusesTheCache) {
    std::string source = file("net.dbc");
    keltest::writeFile(source, keltest::makeTestSource(2, 2));
    ChildResult first = runChild(source, cacheDir());
    EXPECT_EQ(first.code, 0);
    EXPECT_EQ(first.imports, 1);
    ChildResult second = runChild(source, cacheDir());
    EXPECT_EQ(second.code, 0);
    EXPECT_EQ(second.imports, 0);
}

TEST_F(OpenFlow, TouchingTheSourceReimports) {
    std::string source = file("net.dbc");
    keltest::writeFile(source, keltest::makeTestSource(2, 2));
    int before = keltest::testImportCount();
    ASSERT_TRUE(openAndClose(source).IsEmpty());
    // A time in the year 2033, so it differs from the time the file was just written.
    struct timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), later, 0), 0);
    DbIndex index;
    ASSERT_TRUE(openAndClose(source, &index).IsEmpty());
    // One import for the first open and one after the change of time.
    EXPECT_EQ(keltest::testImportCount(), before + 2);
    // The cache was rebuilt, not imported twice into the same rows.
    EXPECT_EQ(count(index, "SELECT COUNT(*) FROM tTrigs"), 2);
    cEnsStatus closeStatus;
    closeDatabaseSlot(index, false, closeStatus);
    // A new size alone also counts.
    keltest::writeFile(source, keltest::makeTestSource(5, 1));
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), later, 0), 0);
    ASSERT_TRUE(openAndClose(source, &index).IsEmpty());
    EXPECT_EQ(count(index, "SELECT COUNT(*) FROM tTrigs"), 5);
    closeDatabaseSlot(index, false, closeStatus);
}

TEST_F(OpenFlow, CacheOfTheOlderFormatIsRebuiltWithTheLookupIndexes) {
    std::string source = file("net.dbc");
    keltest::writeFile(source, keltest::makeTestSource(2, 2));
    int before = keltest::testImportCount();
    DbIndex index;
    ASSERT_TRUE(openAndClose(source, &index).IsEmpty());
    // Copied while the slot is open, because the path is needed after the close, when the record
    // can no longer be looked up.
    const std::string cachePath = openDbTable().find(index)->cachePath;
    cEnsStatus closeStatus;
    closeDatabaseSlot(index, false, closeStatus);
    // What a cache of format 0x90001 holds: the same signature, no lookup indexes.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(cachePath.c_str(), &db), SQLITE_OK);
    // 589825 is 0x90001, one below the current 0x90002. Time and size in the row stay valid, so
    // the version alone makes the cache stale.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE tDataBase SET version=589825; DROP INDEX IxPduInstTrig;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    ASSERT_TRUE(openAndClose(source, &index).IsEmpty());
    EXPECT_EQ(keltest::testImportCount(), before + 2);
    // The dropped index is back, so the cache was built anew and not merely stamped with the new
    // version.
    EXPECT_EQ(count(index, "SELECT COUNT(*) FROM sqlite_master WHERE name='IxPduInstTrig'"), 1);
    EXPECT_EQ(count(index, "SELECT version FROM tDataBase"), 0x90002);
    closeDatabaseSlot(index, false, closeStatus);
    // The rebuilt cache is current: the next open imports nothing.
    ASSERT_TRUE(openAndClose(source).IsEmpty());
    EXPECT_EQ(keltest::testImportCount(), before + 2);
}

TEST_F(OpenFlow, ConcurrentColdOpensImportOnce) {
    std::string source = file("net.dbc");
    // 300 by 10 makes the import longer than in the other tests, so that the four processes are
    // likely to overlap.
    keltest::writeFile(source, keltest::makeTestSource(300, 10));
    std::vector<std::thread> children;
    // Sized before the threads start: each writes to its own element, and the vector never moves
    // while they run.
    std::vector<std::string> outputs(4);
    for (std::size_t i = 0; i < outputs.size(); ++i)
        children.emplace_back([&, i] { outputs[i] = keltest::runCommand(childCommand(source, cacheDir())); });
    // The outputs may be read only after every thread has ended.
    for (auto& child : children) child.join();
    int imports = 0;
    for (const std::string& out : outputs) {
        ChildResult result = parseChild(out);
        EXPECT_EQ(result.code, 0) << out;
        imports += result.imports;
    }
    // One process imports while the others wait and then find a fresh cache, so the four counts
    // add up to 1.
    EXPECT_EQ(imports, 1);
}

TEST_F(OpenFlow, ImportWarningIsStoredAndReportedByEveryOpen) {
    std::string source = file("net.dbc");
    // The extra line makes the test reader finish with a warning.
    keltest::writeFile(source, keltest::makeTestSource(1, 1) + "warn\n");
    cEnsStatus cold = openAndClose(source);
    EXPECT_EQ(cold.GetCode(), kelvornWarnDbImportReported);
    EXPECT_FALSE(cold.IsFatal());
    int imports = keltest::testImportCount();
    cEnsStatus warm = openAndClose(source);
    // No import ran this time, so the warning must have been read from the cache.
    EXPECT_EQ(warm.GetCode(), kelvornWarnDbImportReported);
    EXPECT_FALSE(warm.IsFatal());
    EXPECT_EQ(keltest::testImportCount(), imports);
}

TEST_F(OpenFlow, FailedImportLeavesNoCacheAndNoSlot) {
    std::string source = file("bad.dbc");
    keltest::writeFile(source, keltest::makeTestSource(1, 1) + "fail\n");
    DbIndex index;
    cEnsStatus status;
    // Called directly, because the index has to be inspected after the failure.
    openDatabaseByName(source.c_str(), &index, status);
    EXPECT_TRUE(status.IsFatal());
    EXPECT_EQ(status.GetCode(), kelvornErrDbRowNotFound);
    EXPECT_FALSE(index.isValid());
    // Lock files may stay behind, caches may not. For "x.db.lock" both searches give 1; for "x.db"
    // the second finds nothing and the two differ; a name without ".db" gives npos twice.
    for (const std::string& name : filesIn(cacheDir())) EXPECT_EQ(name.find(".db"), name.find(".db.lock")) << name;
    // Looks through the whole table, so a slot that was taken but never returned is found even
    // though the index is invalid.
    for (unsigned i = 0; i < DbIndex::kCount; ++i) EXPECT_FALSE(openDbTable().inUse(DbIndex(i)));
}

TEST_F(OpenFlow, SourceWithoutReaderOrMissing) {
    keltest::writeFile(file("net.ldf"), "anything");
    // The ending ldf is a known type, but no reader is installed for it; an unknown ending such as
    // ".json" gives another code.
    EXPECT_EQ(openAndClose(file("net.ldf")).GetCode(), kelvornErrPropertyNotServed);
    // A missing source cannot be read by the reader.
    EXPECT_EQ(openAndClose(file("missing.dbc")).GetCode(), kelvornErrFileOpen);
}

TEST_F(OpenFlow, NameChecks) {
    struct Case {
        std::string name;
        int32_t code;
    } cases[] = {
        {std::string(256, 'a'), kelvornErrDbNameInvalid},
        {"/x/" + std::string(250, 'a'), kelvornErrDbNameInvalid},  // 253 + ".db" > 255
        {"net.json", kelvornErrDbUnknownFileType},
        {"unknownAlias", kelvornErrAliasUnknown},
    };
    // The lengths are printed in place of the names, which can run to 256 characters.
    for (const Case& c : cases) EXPECT_EQ(openAndClose(c.name).GetCode(), c.code) << c.name.size();

    // 255 characters are accepted, 256 refused.
    DbIndex index;
    // The colon and 254 letters make exactly 255. A name with a leading colon needs no file, so
    // only the length is tested.
    EXPECT_TRUE(openAndClose(":" + std::string(254, 'm'), &index).IsEmpty());
    cEnsStatus closeStatus;
    closeDatabaseSlot(index, false, closeStatus);
    EXPECT_EQ(openAndClose(":" + std::string(255, 'm')).GetCode(), kelvornErrDbNameInvalid);
    // A cache path that would not fit is refused the same way.
    std::string folder = file("");
    // The folder, the letters and the four characters of ".dbc" add up to 255, so the name itself
    // passes the length check and only the cache path made from it is too long.
    std::string longSource = folder + std::string(255 - folder.size() - 4, 'n') + ".dbc";
    ASSERT_EQ(longSource.size(), 255u);
    EXPECT_EQ(openAndClose(longSource).GetCode(), kelvornErrDbNameInvalid);
}

TEST_F(OpenFlow, MissingDbFileCreatesNothing) {
    std::string missing = file("nothing.db");
    EXPECT_TRUE(openAndClose(missing).IsFatal());
    // SQLite creates a missing file by default when it opens one, so an open that fails must be
    // shown to leave nothing behind.
    EXPECT_FALSE(exists(missing));
    std::string noExtension = file("plain");
    EXPECT_TRUE(openAndClose(noExtension).IsFatal());
    // The name gets ".db" appended, so that is where a stray file would appear.
    EXPECT_FALSE(exists(noExtension + ".db"));
}

TEST_F(OpenFlow, DbFilesAreKeyedByTheirFullPath) {
    keltest::writeFile(file("one.dbc"), keltest::makeTestSource(1, 1));
    keltest::writeFile(file("two.dbc"), keltest::makeTestSource(2, 1));
    // Writing a placeholder creates the folder, which the conversion below needs for its target.
    keltest::writeFile(file("a/.keep"), "");
    keltest::writeFile(file("b/.keep"), "");
    cEnsStatus status;
    convertDatabase(file("one.dbc").c_str(), file("a/net.db").c_str(), 0, status);
    convertDatabase(file("two.dbc").c_str(), file("b/net.db").c_str(), 0, status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();

    DbIndex first, second;
    ASSERT_TRUE(openAndClose(file("a/net.db"), &first).IsEmpty());
    ASSERT_TRUE(openAndClose(file("b/net.db"), &second).IsEmpty());
    // Both files are called net.db, so a table keyed by the bare name would hand out the first one
    // twice.
    EXPECT_NE(first.value, second.value);
    EXPECT_EQ(count(first, "SELECT COUNT(*) FROM tTrigs"), 1);
    EXPECT_EQ(count(second, "SELECT COUNT(*) FROM tTrigs"), 2);
    // The same file under another spelling is the same database.
    DbIndex again;
    ASSERT_TRUE(openAndClose(file("a/../a/net.db"), &again).IsEmpty());
    EXPECT_EQ(again.value, first.value);
    // A path without extension names the ".db" file.
    DbIndex plain;
    ASSERT_TRUE(openAndClose(file("b/net"), &plain).IsEmpty());
    EXPECT_EQ(plain.value, second.value);
    // Four opens succeeded but only two slots are in use, since again and plain share them; each
    // slot is closed twice.
    for (DbIndex index : {first, first, second, second}) closeDatabaseSlot(index, false, status);
    EXPECT_FALSE(openDbTable().inUse(first));
    EXPECT_FALSE(openDbTable().inUse(second));
}

TEST_F(OpenFlow, DbFileWithoutSignatureRowIsRefused) {
    std::string path = file("empty.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The table exists but has no row, so the file is valid for SQLite and fails only when its
    // signature is read.
    sqlite3_exec(db, "CREATE TABLE tDataBase (version INTEGER)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_TRUE(openAndClose(path).IsFatal());
}

TEST_F(OpenFlow, InMemoryNames) {
    DbIndex memory, upper, canFd;
    ASSERT_TRUE(openAndClose(":memory:", &memory).IsEmpty());
    ASSERT_TRUE(openAndClose(":MEMORY:", &upper).IsEmpty());
    ASSERT_TRUE(openAndClose(":can_fd:", &canFd).IsEmpty());
    // Names in memory ignore case, so both spellings lead to one slot with two uses, while another
    // name gets a database of its own.
    EXPECT_EQ(memory.value, upper.value);
    EXPECT_NE(memory.value, canFd.value);
    EXPECT_EQ(openDbTable().openCount(memory), 2);
    // 0 and not -1: a new database in memory already has its tables.
    EXPECT_EQ(count(canFd, "SELECT COUNT(*) FROM tClusters"), 0);
    cEnsStatus status;
    for (DbIndex index : {memory, memory, canFd}) closeDatabaseSlot(index, false, status);
    EXPECT_FALSE(openDbTable().inUse(memory));
}

TEST_F(OpenFlow, ConvertWritesACompleteCache) {
    std::string source = file("net.dbc"), target = file("out/net.db");
    keltest::writeFile(source, keltest::makeTestSource(4, 2));
    // Creates the target's folder; the placeholder turns up in the listing at the end.
    keltest::writeFile(file("out/.keep"), "");
    cEnsStatus status;
    convertDatabase(source.c_str(), target.c_str(), 250000, status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    DbIndex index;
    ASSERT_TRUE(openAndClose(target, &index).IsEmpty());
    EXPECT_EQ(count(index, "SELECT COUNT(*) FROM tTrigs"), 4);
    std::string sourceFile;
    // The target remembers the path of the source it was made from.
    EXPECT_EQ(readDatabaseSourceFile(index, sourceFile), 0);
    EXPECT_EQ(sourceFile, source);
    closeDatabaseSlot(index, false, status);
    // Nothing but the target (and its placeholder) is left in the folder.
    std::vector<std::string> names = filesIn(file("out"));
    std::sort(names.begin(), names.end());
    // Compared with the full list, so a scratch folder, lock or journal left by the conversion
    // would fail the test.
    EXPECT_EQ(names, (std::vector<std::string>{".keep", "net.db"}));
}

TEST_F(OpenFlow, FailedConvertKeepsTheOldTarget) {
    std::string good = file("good.dbc"), bad = file("bad.dbc"), target = file("net.db");
    keltest::writeFile(good, keltest::makeTestSource(2, 1));
    keltest::writeFile(bad, keltest::makeTestSource(1, 1) + "fail\n");
    cEnsStatus status;
    convertDatabase(good.c_str(), target.c_str(), 0, status);
    ASSERT_TRUE(status.IsEmpty());
    // The whole content is kept, so even a changed byte in the target would be noticed.
    const std::string before = keltest::readFile(target);

    cEnsStatus failed;
    // The reader fails at the added line when part of the work may already be done; the old target
    // must survive that untouched.
    convertDatabase(bad.c_str(), target.c_str(), 0, failed);
    EXPECT_TRUE(failed.IsFatal());
    EXPECT_EQ(keltest::readFile(target), before);

    cEnsStatus fromDb;
    convertDatabase(target.c_str(), file("copy.db").c_str(), 0, fromDb);
    // A finished database is not accepted as the source of a conversion.
    EXPECT_EQ(fromDb.GetCode(), kelvornErrDbUnknownFileType);
    // With source and target the same file, a conversion that cleared its target first would
    // destroy its own input.
    convertDatabase(target.c_str(), target.c_str(), 0, fromDb);
    EXPECT_EQ(keltest::readFile(target), before);

    // A second good conversion replaces the target.
    keltest::writeFile(good, keltest::makeTestSource(3, 1));
    cEnsStatus again;
    convertDatabase(good.c_str(), target.c_str(), 0, again);
    EXPECT_TRUE(again.IsEmpty());
    EXPECT_NE(keltest::readFile(target), before);
    std::vector<std::string> names = filesIn(dir_.path());
    // Hidden names are listed too, so scratch files of the failed and the good conversions alike
    // would be found.
    for (const std::string& name : names) EXPECT_EQ(name.find(".kelvornConvert"), std::string::npos) << name;
}
