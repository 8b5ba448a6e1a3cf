// The open-database table: slots, open counts, transactions and names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "CoreTestSupport.h"
#include "database/core/DbCoreState.h"
#include "kelvornStatus.h"
#include "support/TestSupport.h"

using namespace kelvorndb;

// Exercises the table of open databases: which slot an open takes, how repeated opens of one name
// are counted, when a close frees the slot and which changes reach the disk. The tests open
// through the two helpers, which return the slot index, and then look at the table, at rows
// through SQL, or at files in a temporary folder. They expect slot numbers from 0 up, so each
// needs an empty table at the start. An open database sits in a transaction that a normal close
// rolls back, so rows must be committed to survive.
class OpenDbTableTest : public dbcoretest::CoreTest {
protected:
    keltest::TempDir dir;

    DbIndex open(const std::string& path, const std::string& name, cEnsStatus& status,
                 uint8_t* alreadyOpen = nullptr, const OpenFileOptions& options = {}) {
        DbIndex index;
        openDatabaseFile(path.c_str(), name.c_str(), &index, status, alreadyOpen, options);
        return index;
    }

    // For opens that are part of the setup. It uses EXPECT because the fatal ASSERT macros work
    // only in functions that return void.
    DbIndex openOk(const std::string& path, const std::string& name) {
        cEnsStatus status;
        const DbIndex index = open(path, name, status);
        EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
        return index;
    }

    static bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
};

TEST_F(OpenDbTableTest, SixtyThreeSlotsAndTheSixtyFourthIsRefused) {
    for (unsigned i = 0; i < DbIndex::kCount; ++i) {
        const DbIndex index = openOk(":memory:", ":db" + std::to_string(i));
        // The slot must equal the loop number, since the check of \":DB7\" below relies on
        // \":db7\" being in slot 7.
        ASSERT_EQ(index.value, i);
    }
    cEnsStatus status;
    const DbIndex extra = open(":memory:", ":one_too_many", status);
    EXPECT_FALSE(extra.isValid());
    EXPECT_EQ(status.GetCode(), kelvornErrDbTooManyOpen);
    EXPECT_TRUE(status.IsFatal());
    // The refused open must leave the others as they were, each still in use with an open count of
    // 1.
    for (unsigned i = 0; i < DbIndex::kCount; ++i) {
        EXPECT_TRUE(openDbTable().inUse(DbIndex(i))) << i;
        EXPECT_EQ(openDbTable().openCount(DbIndex(i)), 1);
    }
    EXPECT_FALSE(openDbTable().isNameOpen(":one_too_many"));
    // An already open name is still served when the table is full.
    cEnsStatus again;
    uint8_t already = 0;
    // The name is matched before an empty slot is needed, so a full table does not stop a repeated
    // open.
    EXPECT_EQ(open(":memory:", ":DB7", again, &already).value, 7);
    EXPECT_EQ(already, 1);
    EXPECT_TRUE(again.IsEmpty());
}

TEST_F(OpenDbTableTest, ANameDifferingOnlyInCaseReusesTheSlot) {
    const DbIndex first = openOk(dir.file("net_1.db"), "Net_Cache_123");
    cEnsStatus status;
    uint8_t already = 0;
    // Once the name matches, the path is ignored: the caller gets the database behind net_1.db
    // although it asked for other.db.
    const DbIndex second = open(dir.file("other.db"), "NET_cache_123", status, &already);
    EXPECT_EQ(second.value, first.value);
    EXPECT_EQ(already, 1);
    // Each open of the name counts, so two normal closes are needed to free the slot.
    EXPECT_EQ(openDbTable().openCount(first), 2);
    EXPECT_FALSE(exists(dir.file("other.db"))) << "a reused slot opens no file";
    EXPECT_EQ(openDbTable().findByName("net_CACHE_123").value, first.value);
}

TEST_F(OpenDbTableTest, TheLowestEmptySlotIsTakenNext) {
    // Slots 0 to 3 fill up. Closing 1 leaves a gap that the next open takes, and the one after it
    // goes to 4.
    for (int i = 0; i < 4; ++i) openOk(":memory:", ":m" + std::to_string(i));
    cEnsStatus status;
    EXPECT_TRUE(closeDatabaseSlot(DbIndex(1), false, status));
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(openOk(":memory:", ":fresh").value, 1);
    EXPECT_EQ(openOk(":memory:", ":next").value, 4);
}

TEST_F(OpenDbTableTest, ClosingKeepsTheSlotWhileOthersHoldIt) {
    const DbIndex index = openOk(":memory:", ":shared");
    // The same name again raises the open count to 2.
    openOk(":memory:", ":shared");
    cEnsStatus first;
    // The first close only lowers the count. It returns false with a status that is not fatal, so
    // a caller must not take that status for a failure.
    EXPECT_FALSE(closeDatabaseSlot(index, false, first));
    EXPECT_EQ(first.GetCode(), kelvornDbStillOpen);
    EXPECT_FALSE(first.IsFatal());
    EXPECT_TRUE(openDbTable().inUse(index));
    cEnsStatus second;
    EXPECT_TRUE(closeDatabaseSlot(index, false, second));
    EXPECT_TRUE(second.IsEmpty());
    EXPECT_FALSE(openDbTable().inUse(index));
}

TEST_F(OpenDbTableTest, ForceClosesWhateverTheOpenCount) {
    const DbIndex index = openOk(":memory:", ":forced");
    openOk(":memory:", ":forced");
    cEnsStatus status;
    // The count is 2 here, and a single forced close still frees the slot without the still-open
    // status.
    EXPECT_TRUE(closeDatabaseSlot(index, true, status));
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_FALSE(openDbTable().inUse(index));
}

TEST_F(OpenDbTableTest, ClosingAnIndexThatIsNotOpenWarns) {
    // One index is in range but unused, the other is default-constructed; both give a warning and
    // leave nothing closed.
    for (DbIndex index : {DbIndex(9), DbIndex()}) {
        cEnsStatus status;
        EXPECT_FALSE(closeDatabaseSlot(index, false, status));
        EXPECT_EQ(status.GetCode(), kelvornWarnDbNotOpen);
        EXPECT_FALSE(status.IsFatal());
    }
}

TEST_F(OpenDbTableTest, ChangesAreRolledBackWhenTheDatabaseCloses) {
    const std::string path = dir.file("rollback.db");
    DbIndex index = openOk(path, "rollback");
    exec(index, "INSERT INTO tClusters(name) VALUES('lost')");
    // The connection sees its own uncommitted row. This shows that the insert worked, so the 0
    // after reopening comes from the rollback.
    EXPECT_EQ(query(index, "SELECT count(*) FROM tClusters"), std::vector<std::string>{"1"});
    cEnsStatus status;
    closeDatabaseSlot(index, false, status);
    index = openOk(path, "rollback");
    EXPECT_EQ(query(index, "SELECT count(*) FROM tClusters"), std::vector<std::string>{"0"});
    // The schema of the new file was committed.
    EXPECT_EQ(query(index, "SELECT count(*) FROM sqlite_master WHERE type='table'"),
              std::vector<std::string>{"23"});
}

TEST_F(OpenDbTableTest, TheCommitMarkerInTheCurrentFolderMakesCloseCommit) {
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    // The marker is looked for in the current folder, which belongs to the whole process, so the
    // test moves there and goes back at the end.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const std::string path = dir.file("kept.db");
    DbIndex index = openOk(path, "kept");
    exec(index, "INSERT INTO tClusters(name) VALUES('kept')");
    // On a POSIX system the colon and the backslash are ordinary characters, so this is one file
    // name inside the folder. An empty file is enough, as its presence is what counts.
    keltest::writeFile(dir.file("c:\\qvCommitDbg"), "");
    cEnsStatus status;
    closeDatabaseSlot(index, false, status);
    ::unlink(dir.file("c:\\qvCommitDbg").c_str());
    index = openOk(path, "kept");
    EXPECT_EQ(query(index, "SELECT name FROM tClusters"), std::vector<std::string>{"kept"});
    ASSERT_EQ(::chdir(previous), 0);
}

TEST_F(OpenDbTableTest, AMissingFileIsNotCreatedWhenCreationIsOff) {
    const std::string path = dir.file("missing.db");
    OpenFileOptions options;
    // With this off, a wrong path gives an error instead of leaving a new, empty cache behind.
    options.createIfMissing = false;
    cEnsStatus status;
    const DbIndex index = open(path, "missing", status, nullptr, options);
    EXPECT_FALSE(index.isValid());
    EXPECT_EQ(status.GetCode(), kelvornErrFileOpen);
    EXPECT_FALSE(exists(path));
    // A failed open must give back both the name and the slot, or a later open of the same name
    // would be taken for a repeated one.
    EXPECT_FALSE(openDbTable().isNameOpen("missing"));
    EXPECT_FALSE(openDbTable().inUse(DbIndex(0)));
}

TEST_F(OpenDbTableTest, AnUnopenablePathFailsAndLeavesTheSlotEmpty) {
    cEnsStatus status;
    // SQLite can create a missing file but not the folders above it, so this fails even with
    // creation allowed.
    const DbIndex index = open(dir.file("no/such/folder/x.db"), "x", status);
    EXPECT_FALSE(index.isValid());
    EXPECT_EQ(status.GetCode(), kelvornErrFileOpen);
    EXPECT_FALSE(openDbTable().inUse(DbIndex(0)));
}

TEST_F(OpenDbTableTest, AFileOfTheCacheFolderNamedAfterTheRegisteredNameStandsIn) {
    const std::string folder = dir.file("cache");
    ::mkdir(folder.c_str(), 0755);
    {
        const DbIndex made = openOk(folder + "/MyNet_42.DB", "made");
        exec(made, "INSERT INTO tProject(name) VALUES('stand-in')");
        // The close would roll the row back, so it is committed by hand. BEGIN then restores the
        // open transaction in which a connection is normally kept.
        exec(made, "COMMIT; BEGIN");
        cEnsStatus ignored;
        closeDatabaseSlot(made, true, ignored);
    }
    OpenFileOptions options;
    options.cacheFolder = folder;
    cEnsStatus status;
    const DbIndex index = open(dir.file("gone/mynet_42.db"), "mynet_42", status, nullptr, options);
    ASSERT_TRUE(index.isValid()) << std::hex << status.GetCode();
    // Reading this row back proves that the file in the cache folder was opened and not a new one.
    EXPECT_EQ(query(index, "SELECT name FROM tProject"), std::vector<std::string>{"stand-in"});
}

TEST_F(OpenDbTableTest, APlantedSymlinkIsNotFollowed) {
    const std::string target = dir.file("victim.txt");
    keltest::writeFile(target, "precious");
    const std::string link = dir.file("link.db");
    // The link points to an existing text file, so following it would reach a file that is not a
    // database.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    cEnsStatus status;
    const DbIndex index = open(link, "link", status);
    EXPECT_FALSE(index.isValid());
    EXPECT_EQ(status.GetCode(), kelvornErrFileOpen);
    // A refused open must also leave the target's bytes untouched.
    EXPECT_EQ(keltest::readFile(target), "precious");
}

TEST_F(OpenDbTableTest, OverLongNamesAndPathsAreRefused) {
    const std::string longName(256, 'n');
    // The length is the folder plus 1 for the slash, 256 minus the folder, and 3 for the
    // extension: 260 in total whatever the folder's length, and so over the limit.
    const std::string longPath = dir.path() + "/" + std::string(256 - dir.path().size(), 'p') + ".db";
    struct Case {
        std::string path, name;
    } const cases[] = {{":memory:", longName}, {longPath, "short"}};
    for (const Case& c : cases) {
        cEnsStatus status;
        EXPECT_FALSE(open(c.path, c.name, status).isValid());
        EXPECT_EQ(status.GetCode(), kelvornErrDbNameInvalid);
        EXPECT_FALSE(exists(c.path));
    }
    // 255 characters are kept whole.
    const std::string name255(255, 'k');
    const DbIndex index = openOk(":memory:", name255);
    EXPECT_EQ(openDbTable().registeredName(index), name255);
}

TEST_F(OpenDbTableTest, DoesNothingWhenTheStatusHoldsAnError) {
    cEnsStatus status;
    status.SetError(14, 1, 1, kelvornErrOutOfMemory);
    // Starts as a valid index so the test can see it being reset. A caller that ignores the status
    // must not go on with an old slot number.
    DbIndex index(3);
    openDatabaseFile(":memory:", ":x", &index, status);
    EXPECT_FALSE(index.isValid());
    EXPECT_FALSE(openDbTable().isNameOpen(":x"));
}

TEST_F(OpenDbTableTest, RecordDefaultsAndAliasSettings) {
    const DbIndex index = openOk(":memory:", ":alias");
    // This points at the table's own record, not at a copy: ignoreAppProtocol is read through it
    // further down, after applyAliasSettings has changed it.
    const OpenDatabaseRecord* record = openDbTable().find(index);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->index, index.value);
    EXPECT_EQ(record->cachePath, ":memory:");
    EXPECT_EQ(record->showInvalid, 0);
    EXPECT_EQ(record->largeRowId, 0);

    AliasSettings alias;
    // The value needs 33 bits. If it were cut to 32 bits anywhere on the way, it would come back
    // as 1.
    alias.baudRate = 0x1'0000'0001ULL;
    alias.canFdBaudRate = 2000000;
    alias.ignoreAppProtocol = 1;
    alias.canFdIsoMode = 2;
    EXPECT_EQ(openDbTable().applyAliasSettings(index, alias), 0);
    uint64_t baud = 0;
    uint32_t iso = 0;
    EXPECT_EQ(openDbTable().getDefaultBaudRate(index, &baud), 0);
    EXPECT_EQ(baud, alias.baudRate);
    EXPECT_EQ(openDbTable().getDefaultCanFdBaudRate(index, &baud), 0);
    EXPECT_EQ(baud, 2000000u);
    EXPECT_EQ(openDbTable().getDefaultClusterU32(index, &iso), 0);
    // The ISO mode set in the alias is what getDefaultClusterU32 returns.
    EXPECT_EQ(iso, 2u);
    EXPECT_EQ(record->ignoreAppProtocol, 1);

    // An index without an open database must give an error from each accessor, not a value left
    // from earlier use.
    const DbIndex closed(20);
    EXPECT_EQ(openDbTable().applyAliasSettings(closed, alias), kelvornErrDbNotOpen);
    EXPECT_EQ(openDbTable().getDefaultBaudRate(closed, &baud), kelvornErrDbNotOpen);
    EXPECT_EQ(openDbTable().getDefaultCanFdBaudRate(closed, &baud), kelvornErrDbNotOpen);
    EXPECT_EQ(openDbTable().getDefaultClusterU32(closed, &iso), kelvornErrDbNotOpen);
    EXPECT_EQ(openDbTable().check(closed), kelvornErrDbNotOpen);
    EXPECT_EQ(openDbTable().check(index), 0);
}

TEST_F(OpenDbTableTest, LastUndefinedPropertyAndNameCopies) {
    const DbIndex index = openOk(":memory:", ":props");
    // The preset 77 tells a written 0 from a variable that was never touched.
    uint32_t id = 77;
    EXPECT_EQ(openDbTable().getLastUndefinedProp(index, &id), 0);
    EXPECT_EQ(id, 0u);
    openDbTable().setLastUndefinedProp(index, 0x00010038);
    EXPECT_EQ(openDbTable().getLastUndefinedProp(index, &id), 0);
    EXPECT_EQ(id, 0x00010038u);
    EXPECT_EQ(openDbTable().getLastUndefinedProp(index, nullptr), kelvornErrBadArgument);
    openDbTable().setLastUndefinedProp(DbIndex(30), 5);  // not open: nothing
    id = 77;
    EXPECT_EQ(openDbTable().getLastUndefinedProp(DbIndex(30), &id), kelvornErrDbNotOpen);
    // The output is cleared even though the call fails, so no earlier id can be read by mistake.
    EXPECT_EQ(id, 0u);

    cEnsStatus status;
    EXPECT_EQ(openDbTable().dupName(index, status), ":props");
    EXPECT_TRUE(status.IsEmpty());
    // An empty string alone could be misread as a name; the status is what reports the failure.
    EXPECT_EQ(openDbTable().dupName(DbIndex(30), status), "");
    EXPECT_EQ(status.GetCode(), kelvornErrDbNotOpen);
}

TEST_F(OpenDbTableTest, ReusingASlotResetsItsDelayedCloseState) {
    const DbIndex index = openOk(":memory:", ":first");
    delayedClose().onOpen(index, true);  // a session holds it
    ASSERT_EQ(delayedClose().state(index), DelayedCloseState::Implicit);
    cEnsStatus status;
    // The forced close does not go through the delayed-close object that holds the slot. If its
    // state outlived the reuse, the second database would inherit a hold that no session has on
    // it.
    closeDatabaseSlot(index, true, status);  // closed some other way
    const DbIndex reused = openOk(":memory:", ":second");
    ASSERT_EQ(reused.value, index.value);
    EXPECT_EQ(delayedClose().state(reused), DelayedCloseState::None);
    EXPECT_EQ(delayedClose().implicitCount(reused), 0u);
}

TEST_F(OpenDbTableTest, RestartTransactionCommitsAndKeepsATransactionOpen) {
    const std::string path = dir.file("restart.db");
    DbIndex index = openOk(path, "restart");
    exec(index, "INSERT INTO tProject(name) VALUES('kept')");
    cEnsStatus status;
    restartTransaction(index, true, status);
    EXPECT_TRUE(status.IsEmpty());
    // SQLite returns 0 here while a transaction is open, and nonzero in autocommit mode, where
    // each statement would commit by itself.
    EXPECT_EQ(sqlite3_get_autocommit(connectionOf(index)), 0) << "a transaction is open";
    // This row belongs to the new transaction, so the close drops it while the row committed by
    // the restart stays.
    exec(index, "INSERT INTO tProject(name) VALUES('lost')");
    closeDatabaseSlot(index, false, status);
    index = openOk(path, "restart");
    EXPECT_EQ(query(index, "SELECT name FROM tProject"), std::vector<std::string>{"kept"});

    cEnsStatus notOpen;
    restartTransaction(DbIndex(40), false, notOpen);
    EXPECT_EQ(notOpen.GetCode(), kelvornErrDbNotOpen);
}

TEST_F(OpenDbTableTest, AConnectionWaitsForAnotherWritersLock) {
    const std::string path = dir.file("busy.db");
    DbIndex index = openOk(path, "busy");
    cEnsStatus status;
    // It also ends this connection's own transaction before another one asks for an exclusive
    // lock.
    closeDatabaseSlot(index, false, status);  // the schema is on disk

    sqlite3* writer = nullptr;
    // A plain SQLite connection outside the table plays the other writer.
    ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE; INSERT INTO tProject(name) VALUES('w')", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    // The lock is held for about 300 ms. The open and the query below must wait that long instead
    // of failing with a busy error.
    std::thread release([writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
    });
    index = openOk(path, "busy");
    // Reading needs the lock the writer holds for a while.
    EXPECT_EQ(query(index, "SELECT name FROM tProject"), std::vector<std::string>{"w"});
    // The thread uses the writer connection until it ends, so it must be joined before that
    // connection is closed.
    release.join();
    sqlite3_close(writer);
}

TEST_F(OpenDbTableTest, SqlTextCannotAttachOtherFiles) {
    const DbIndex index = openOk(":memory:", ":attach");
    const std::string other = dir.file("other.db");
    const std::string sql = "ATTACH DATABASE '" + other + "' AS other";
    // The statement itself must fail, and the check after it makes sure that no file was created
    // on the way.
    EXPECT_NE(sqlite3_exec(connectionOf(index), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(exists(other));
}
