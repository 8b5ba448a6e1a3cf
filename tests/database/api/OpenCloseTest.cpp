/*
 * Follows a database through its life as seen by the exports: open, shared holders, close, and
 * what happens to its changes. A name leads to a reference, the reference to a slot, and the slot
 * to a record with the SQLite connection and the open count; two helpers use that path to run SQL
 * directly. Explicit and implicit opens are counted apart, which decides when a close really
 * closes. The later tests cover conversion, file signatures and saving.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ApiFixture.h"
#include "database/core/ObjectRef.h"
#include "database/core/OpenDbTable.h"
#include "kelvornStatus.h"

using namespace kelvorndb;

using OpenClose = ApiTest;

namespace {

// Runs SQL on the open database of `ref` inside its open transaction.
void execIn(tDbObjectRef ref, const char* sql) {
    // Uses the record's own connection, because changes in its open transaction cannot be seen
    // from another one.
    OpenDatabaseRecord* record = openDbTable().find(refRegistry().lookup(ref).index);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(sqlite3_exec(record->connection, sql, nullptr, nullptr, nullptr), SQLITE_OK);
}

// Returns the first column of the first row, or -1 when the database is not open, the SQL does not
// prepare or no row comes back. A COUNT is never negative, so -1 cannot pass for a real result.
int64_t countIn(tDbObjectRef ref, const char* sql) {
    OpenDatabaseRecord* record = openDbTable().find(refRegistry().lookup(ref).index);
    if (!record) return -1;
    sqlite3_stmt* stmt = nullptr;
    int64_t result = -1;
    if (sqlite3_prepare_v2(record->connection, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        result = sqlite3_column_int64(stmt, 0);
    // Also reached when preparing failed; sqlite3_finalize does nothing with a null statement.
    sqlite3_finalize(stmt);
    return result;
}

}  // namespace

TEST_F(OpenClose, OpenChecksItsArguments) {
    cEnsStatus noName, emptyName, noRef;
    tDbObjectRef ref = 99;
    dbaOpenDatabase(0, nullptr, &ref, &noName);
    EXPECT_EQ(noName.GetCode(), kelvornErrDbNameInvalid);
    dbaOpenDatabase(0, "", &ref, &emptyName);
    EXPECT_EQ(emptyName.GetCode(), kelvornErrDbNameInvalid);
    dbaOpenDatabase(0, ":memory:", nullptr, &noRef);
    EXPECT_EQ(noRef.GetCode(), kelvornErrBadArgument);
    // Without a status word the call still works.
    dbaOpenDatabase(0, ":memory:", &ref, nullptr);
    EXPECT_NE(ref, 0u);
    EXPECT_TRUE(isOpen(ref));
}

TEST_F(OpenClose, SixtyThreeOpenAndTheSixtyFourthRefused) {
    std::vector<tDbObjectRef> refs;
    // The names must differ, because opening a name that is already open returns the existing
    // reference and takes no new slot.
    for (int i = 0; i < 63; ++i) {
        tDbObjectRef ref = open(":db" + std::to_string(i) + ":");
        ASSERT_NE(ref, 0u);
        // The database reference names its slot, class 0, counter 1.
        EXPECT_EQ(ref, makeObjectRef(static_cast<uint32_t>(i), 0, 1));
        refs.push_back(ref);
    }
    cEnsStatus status;
    tDbObjectRef ref = 5;
    dbaOpenDatabase(0, ":onemore:", &ref, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrDbTooManyOpen);
    EXPECT_EQ(ref, 0u);
    // The refused open must not have disturbed the databases already open.
    for (tDbObjectRef r : refs) EXPECT_TRUE(isOpen(r));

    // The lowest free slot is taken next.
    EXPECT_EQ(close(refs[20]), 0);
    tDbObjectRef reopened = open(":again:");
    // The counter starts at 1 again, so this reference equals the value refs[20] had before its
    // close.
    EXPECT_EQ(reopened, makeObjectRef(20, 0, 1));
    tDbObjectRef databaseRef = 0;
    cEnsStatus fromObj;
    dbaGetDatabaseRefFromObjRef(reopened, &databaseRef, &fromObj);
    EXPECT_EQ(databaseRef, reopened);
    EXPECT_TRUE(dbaCheckSameDatabase(reopened, databaseRef, nullptr));
    EXPECT_FALSE(dbaCheckSameDatabase(reopened, refs[21], nullptr));
}

TEST_F(OpenClose, ColdOpenThroughTheExportImports) {
    std::string net = source("net.dbc");
    // The count runs on across tests, so only the difference from this point means anything.
    int before = keltest::testImportCount();
    tDbObjectRef ref = open(net);
    EXPECT_EQ(keltest::testImportCount(), before + 1);
    EXPECT_EQ(countIn(ref, "SELECT COUNT(*) FROM tTrigs"), 2);
    EXPECT_EQ(close(ref), 0);
    EXPECT_FALSE(isOpen(ref));
    tDbObjectRef again = open(net);
    // The second open follows a full close and must still not import again.
    EXPECT_EQ(keltest::testImportCount(), before + 1);
    EXPECT_TRUE(isOpen(again));
}

TEST_F(OpenClose, ReopenByRegisteredNameAndIsDatabaseOpen) {
    std::string net = source("Net.dbc");
    tDbObjectRef ref = open(net);
    uint32_t count = 0;
    char names[512];
    cEnsStatus status;
    dbaGetOpenDatabases(&count, names, sizeof names, &status);
    ASSERT_EQ(count, 1u);
    // Skips the opening quote and drops both quotes from the length: a list of 8 characters gives
    // a name of 6.
    std::string registered(names + 1, std::strlen(names) - 2);  // without the quotes
    EXPECT_EQ(registered.rfind("Net_", 0), 0u);

    // Hides the fixture's isOpen() for the rest of this test, so the helper cannot be called
    // below.
    uint8_t isOpen = 0;
    std::string upper = registered;
    // Upper case shows that the lookup by registered name ignores case.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    dbaIsDatabaseOpen(upper.c_str(), &isOpen, &status);
    EXPECT_EQ(isOpen, 1);
    dbaIsDatabaseOpen("other", &isOpen, &status);
    EXPECT_EQ(isOpen, 0);
    cEnsStatus nullOut;
    dbaIsDatabaseOpen("x", nullptr, &nullOut);
    EXPECT_EQ(nullOut.GetCode(), kelvornErrBadArgument);

    // The registered name opens the same database again (by the process's map).
    tDbObjectRef byName = open(registered);
    EXPECT_EQ(byName, ref);
    EXPECT_EQ(openDbTable().openCount(refRegistry().lookup(ref).index), 2);
    EXPECT_TRUE(status.IsEmpty());
}

TEST_F(OpenClose, OpenDatabasesList) {
    // The sizes sit on both sides of each border: 11 bytes list nothing and 12 list one name, 21
    // still list one and 22 list both. The texts themselves are 8 and 18 characters long, so a
    // name needs more room than it fills.
    struct Case {
        uint32_t bufferSize;
        const char* expected;
    } cases[] = {{1, ""}, {11, ""}, {12, "\":abcd:\""}, {21, "\":abcd:\""}, {22, "\":abcd:\", \":efgh:\""}};
    // The registered names of in-memory databases are their names: 6
    // characters each; a name is listed when used + n + 4 < bufferSize.
    open(":abcd:");
    open(":efgh:");
    for (const Case& c : cases) {
        // Filled with x so that the terminating zero has to come from the export, even in the
        // buffer of 1 byte.
        std::vector<char> buffer(c.bufferSize, 'x');
        uint32_t count = 0;
        cEnsStatus status;
        dbaGetOpenDatabases(&count, buffer.data(), c.bufferSize, &status);
        // Counts the open databases, not the names that fitted.
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(std::string(buffer.data()), c.expected) << c.bufferSize;
    }
}

TEST_F(OpenClose, TwoExplicitOpensNeedTwoCloses) {
    tDbObjectRef ref = open(":twice:");
    // Names are compared without regard to case, so this is a second open of the same database.
    EXPECT_EQ(open(":TWICE:"), ref);
    EXPECT_EQ(close(ref), 0);
    EXPECT_TRUE(isOpen(ref));
    EXPECT_EQ(close(ref), 0);
    EXPECT_FALSE(isOpen(ref));
    EXPECT_EQ(close(ref), 0);  // closed: nothing, no status
    EXPECT_EQ(close(0), 0);
}

TEST_F(OpenClose, DelayedClose) {
    // Each step: open (e) explicitly, open (i) implicitly, close (E)
    // explicitly, close (F) explicitly with Force, close (I) implicitly; then
    // whether the database is still open.
    struct Case {
        const char* steps;
        const char* openAfter;  // '1' open, '0' closed, after each step
    } cases[] = {
        {"ieEI", "1110"},   // session open; API close waits for the session
        {"ieIE", "1110"},
        {"eiFI", "1110"},   // Force while a session holds it only marks it
        {"iiFII", "11110"},
        {"eeiFI", "11110"}, // the last implicit close closes despite explicit opens
        {"iFeI", "1111"},   // an explicit open cancels the pending close
        {"eE", "10"},
        {"eiII", "1110"},   // with no implicit open left, an implicit close closes
    };
    for (const Case& c : cases) {
        tDbObjectRef ref = 0;
        std::string state;
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
                case 'e': ref = open(":delayed:"); break;
                // The flag after the name means implicit; for close, the flags are implicit and
                // then force.
                case 'i': ref = open(":delayed:", true); break;
                case 'E': EXPECT_EQ(close(ref), 0) << c.steps; break;
                case 'F': EXPECT_EQ(close(ref, false, true), 0) << c.steps; break;
                case 'I': EXPECT_EQ(close(ref, true), 0) << c.steps; break;
            }
            state += isOpen(ref) ? '1' : '0';
        }
        EXPECT_EQ(state, c.openAfter) << c.steps;
        // Only "iFeI" ends with the database open. It has to be closed here, because the next row
        // uses the same name and would start with the old holders.
        if (isOpen(ref)) close(ref, false, true), close(ref, true), close(ref, true);
        ASSERT_FALSE(isOpen(ref)) << c.steps;
    }
}

TEST_F(OpenClose, SlotReuseStartsWithoutBookkeeping) {
    tDbObjectRef first = open(":first:");
    EXPECT_EQ(close(first, true), 0);  // implicit close of an explicit open
    EXPECT_FALSE(isOpen(first));
    tDbObjectRef second = open(":second:", true);
    // Without the same slot the test would prove nothing about reuse.
    ASSERT_EQ(refRegistry().lookup(second).index.value, refRegistry().lookup(first).index.value);
    // One implicit open needs one implicit close, whatever the unmatched close of the first
    // database did to the slot's counts.
    EXPECT_EQ(close(second, true), 0);
    EXPECT_FALSE(isOpen(second));
}

TEST_F(OpenClose, ChangesAreRolledBackOnClose) {
    std::string net = source("net.dbc");
    tDbObjectRef ref = open(net);
    execIn(ref, "INSERT INTO tClusters(name) VALUES('Added')");
    // The insert is visible inside the transaction: one imported cluster plus the added one. After
    // close and reopen only the imported one is left.
    EXPECT_EQ(countIn(ref, "SELECT COUNT(*) FROM tClusters"), 2);
    EXPECT_EQ(close(ref), 0);
    ref = open(net);
    EXPECT_EQ(countIn(ref, "SELECT COUNT(*) FROM tClusters"), 1);
    EXPECT_EQ(close(ref), 0);
}

TEST_F(OpenClose, CommitMarkerFileMakesCloseCommit) {
    std::string net = source("net.dbc");
    char previous[4096];
    // The working directory belongs to the whole process and is put back below. Keep ASSERT out of
    // the lines between the two chdir calls, since it would return before the directory is
    // restored.
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    // Colon and backslash are ordinary characters in a file name here, so this is one file inside
    // "work", found relative to the working directory.
    keltest::writeFile(file("work/c:\\qvCommitDbg"), "");
    ASSERT_EQ(::chdir(file("work").c_str()), 0);
    tDbObjectRef ref = open(net);
    execIn(ref, "INSERT INTO tClusters(name) VALUES('Kept')");
    EXPECT_EQ(close(ref), 0);
    ASSERT_EQ(::chdir(previous), 0);
    ref = open(net);
    EXPECT_EQ(countIn(ref, "SELECT COUNT(*) FROM tClusters"), 2);
}

TEST_F(OpenClose, OpenByReference) {
    tDbObjectRef ref = open(":byref:");
    cEnsStatus status;
    // Counts as one more explicit open, which is why two closes follow.
    dbaOpenDatabaseByRef(ref, &status);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(openDbTable().openCount(refRegistry().lookup(ref).index), 2);
    EXPECT_EQ(close(ref), 0);
    EXPECT_EQ(close(ref), 0);
    EXPECT_FALSE(isOpen(ref));
    cEnsStatus closed;
    // A reference alone cannot bring a closed database back; nothing is reopened.
    dbaOpenDatabaseByRef(ref, &closed);
    EXPECT_EQ(closed.GetCode(), kelvornErrDbNotOpen);
    EXPECT_FALSE(isOpen(ref));
}

TEST_F(OpenClose, ConvertAndSignatureExports) {
    std::string net = source("net.dbc");
    EXPECT_EQ(dbaConvertDb(net.c_str(), file("net.db").c_str(), 500000), 0);
    EXPECT_EQ(static_cast<uint32_t>(dbaConvertDb(nullptr, file("x.db").c_str(), 0)), 0xBFF630C0u);
    // A converted file is not accepted as the source of another conversion.
    EXPECT_EQ(dbaConvertDb(file("net.db").c_str(), file("y.db").c_str(), 0), kelvornErrDbUnknownFileType);

    // The signature of the converted file equals that of its source.
    char fromSource[64], fromCache[64];
    cEnsStatus status;
    // Passes the same 500000 as the conversion above. The converted file is asked with 0 and must
    // still give the same text.
    dbaGetFileSignature64(1, 500000, net.c_str(), fromSource, sizeof fromSource, &status);
    dbaGetFileSignature64(1, 0, file("net.db").c_str(), fromCache, sizeof fromCache, &status);
    EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    EXPECT_STREQ(fromSource, fromCache);
    EXPECT_EQ(std::strlen(fromSource), 44u);

    cEnsStatus nullPath, nullBuffer;
    // Old content shows that a failed request empties the buffer, as checked for the missing file
    // below.
    char buffer[64] = "old";
    dbaGetFileSignature64(1, 0, nullptr, buffer, sizeof buffer, &nullPath);
    EXPECT_EQ(nullPath.GetCode(), kelvornErrBadArgument);
    dbaGetFileSignature64(1, 0, net.c_str(), nullptr, 64, &nullBuffer);
    EXPECT_EQ(nullBuffer.GetCode(), kelvornErrBadArgument);
    // The missing ".db" is not created by asking for its signature.
    cEnsStatus missing;
    dbaGetFileSignature64(1, 0, file("none.db").c_str(), buffer, sizeof buffer, &missing);
    EXPECT_TRUE(missing.IsFatal());
    EXPECT_STREQ(buffer, "");
    EXPECT_NE(::access(file("none.db").c_str(), F_OK), 0);
}

TEST_F(OpenClose, SaveByTargetType) {
    std::string net = source("net.dbc");
    tDbObjectRef ref = open(net);
    struct Case {
        const char* target;
        int32_t code;
    } cases[] = {
        {"out.dbc", kelvornErrDbSaveNeedsCluster},
        {"out.ldf", kelvornErrDbSaveNeedsCluster},
        {"out.xml", kelvornErrPropertyNotServed},  // the FIBEX writer is not installed
        {"out.json", kelvornErrDbUnknownFileType},
        {"", kelvornErrDbSaveNeedsCluster},        // the database's own source, a DBC file
    };
    // The type is taken from the target's extension, and for these targets each save ends in an
    // error, so the same open database serves all rows.
    for (const Case& c : cases) {
        cEnsStatus status;
        dbaSaveDatabase(ref, c.target, &status);
        EXPECT_EQ(status.GetCode(), c.code) << c.target;
    }
    cEnsStatus nullPath, closed;
    // Null is a bad argument, unlike the empty text in the table, which stands for the database's
    // own source.
    dbaSaveDatabase(ref, nullptr, &nullPath);
    EXPECT_EQ(nullPath.GetCode(), kelvornErrBadArgument);
    close(ref);
    // The same target gave a different error while the database was open, so the reference is
    // checked before the file type is served.
    dbaSaveDatabase(ref, "out.xml", &closed);
    EXPECT_EQ(closed.GetCode(), kelvornErrDbNotOpen);
}
