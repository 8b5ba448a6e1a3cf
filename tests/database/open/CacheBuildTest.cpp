// Caches are built beside their final place and renamed into it: what the
// cache folder and the open connection look like afterwards.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DbTestEnvironment.h"
#include "database/core/DbCoreState.h"
#include "database/core/OpenDbTable.h"
#include "database/open/OpenDatabase.h"

using namespace kelvorndb;

namespace {

// Tests look at the cache from two sides: the names in its folder, and what the connection of an
// open slot answers.
class CacheBuild : public DbCacheTest {
protected:
    // -A lists names that start with a dot but leaves out "." and "..", so a hidden leftover would
    // show up too. The output is cut at line ends: "a\nb\n" gives "a" and "b", and a last line
    // without a newline is kept.
    std::vector<std::string> cacheFolderEntries() {
        int status = 0;
        std::string out = keltest::runCommand("ls -A '" + cacheDir() + "'", &status);
        std::vector<std::string> names;
        std::size_t start = 0;
        while (start < out.size()) {
            std::size_t end = out.find('\n', start);
            if (end == std::string::npos) end = out.size();
            if (end > start) names.push_back(out.substr(start, end - start));
            start = end + 1;
        }
        return names;
    }
    static std::string firstText(DbIndex index, const char* sql) {
        OpenDatabaseRecord* record = openDbTable().find(index);
        if (record == nullptr) return "<not open>";
        sqlite3_stmt* stmt = nullptr;
        std::string result = "<none>";
        if (sqlite3_prepare_v2(record->connection, sql, -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr)
            result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        // The text belongs to the statement, so it is copied into `result` before this call.
        sqlite3_finalize(stmt);
        return result;
    }
    // Slots are closed first, so no connection is still open when the base class tears down.
    void TearDown() override {
        for (unsigned i = 0; i < DbIndex::kCount; ++i) {
            cEnsStatus ignored;
            if (openDbTable().inUse(DbIndex(i))) closeDatabaseSlot(DbIndex(i), true, ignored);
        }
        DbCacheTest::TearDown();
    }
};

TEST_F(CacheBuild, ColdOpenLeavesTheCacheInPlaceOpenedNormally) {
    const std::string source = file("net.dbc");
    keltest::writeFile(source, keltest::makeTestSource(3, 4));
    DbIndex index;
    cEnsStatus status;
    openDatabaseByName(source.c_str(), &index, status);
    ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();

    const OpenDatabaseRecord* record = openDbTable().find(index);
    ASSERT_NE(record, nullptr);
    // rfind with position 0 looks at the start alone, so this is a "begins with" test: the name is
    // the source's base name, an underscore and more.
    EXPECT_EQ(record->cachePath.rfind(cacheDir() + "/net_", 0), 0u) << record->cachePath;
    // SQLite reports the file it opened, so equality shows that the connection was opened at the
    // final path and not at the place where the cache was built.
    EXPECT_EQ(firstText(index, "SELECT file FROM pragma_database_list WHERE name='main'"), record->cachePath);
    // The connection the session works on journals and syncs as usual.
    EXPECT_EQ(firstText(index, "PRAGMA journal_mode"), "delete");
    // 2 is SQLite's FULL setting, and "delete" above is its ordinary rollback journal. Faster
    // settings used during a build must not stay on this connection.
    EXPECT_EQ(firstText(index, "PRAGMA synchronous"), "2");
    // The lookup indexes are part of the cache.
    EXPECT_EQ(firstText(index, "SELECT COUNT(*) FROM sqlite_master WHERE name='IxSigInstPdu'"), "1");
    // The source was made with (3, 4), and 3 x 4 = 12 placements must carry both a signal and a
    // position.
    EXPECT_EQ(firstText(index, "SELECT COUNT(*) FROM tSigInsts WHERE idSig IS NOT NULL AND bitPos IS NOT NULL"), "12");

    const std::string cacheName = record->cachePath.substr(cacheDir().size() + 1);
    std::vector<std::string> entries = cacheFolderEntries();
    std::sort(entries.begin(), entries.end());
    // An exact list, so any build folder or journal left behind fails the test. Sorting removes
    // the dependence on the order that ls uses.
    EXPECT_EQ(entries, (std::vector<std::string>{".keep", cacheName, cacheName + ".lock"}));
}

// The extra "fail" line makes the import stop with a fatal status. Lock files may stay, but
// neither a half-built cache nor its folder may.
TEST_F(CacheBuild, FailedImportLeavesNoBuildFolder) {
    const std::string source = file("bad.dbc");
    keltest::writeFile(source, keltest::makeTestSource(2, 2) + "fail\n");
    DbIndex index;
    cEnsStatus status;
    openDatabaseByName(source.c_str(), &index, status);
    EXPECT_TRUE(status.IsFatal());
    for (const std::string& name : cacheFolderEntries()) {
        // The size is tested first because size() - 5 is unsigned: for a shorter name it would
        // wrap and substr would throw.
        const bool lockFile = name.size() > 5 && name.substr(name.size() - 5) == ".lock";
        EXPECT_TRUE(name == ".keep" || lockFile) << name;
    }
}

// The first cache holds 2 rows in tTrigs, the second 5. Renaming a file over the old one changes
// the folder entry but not the file already open, so `old` keeps reading its 2 rows while the new
// slot sees 5. Writing into the existing file would break this.
TEST_F(CacheBuild, StaleCacheIsReplacedWhileAnotherConnectionStillReadsTheOld) {
    const std::string source = file("net.dbc");
    keltest::writeFile(source, keltest::makeTestSource(2, 1));
    DbIndex index;
    cEnsStatus status;
    openDatabaseByName(source.c_str(), &index, status);
    ASSERT_FALSE(status.IsFatal());
    const std::string cachePath = openDbTable().find(index)->cachePath;
    closeDatabaseSlot(index, true, status);

    sqlite3* old = nullptr;
    // Opened before the source changes, so this connection holds the first cache file when the
    // replacement arrives.
    ASSERT_EQ(sqlite3_open_v2(cachePath.c_str(), &old, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    keltest::writeFile(source, keltest::makeTestSource(5, 1));  // other size: stale
    openDatabaseByName(source.c_str(), &index, status);
    ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    EXPECT_EQ(firstText(index, "SELECT COUNT(*) FROM tTrigs"), "5");

    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(old, "SELECT COUNT(*) FROM tTrigs", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 2);
    sqlite3_finalize(stmt);
    sqlite3_close(old);
}

}  // namespace
