// The signature row of a cache file.
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "database/core/DatabaseSignature.h"
#include "kelvornStatus.h"
#include "support/TestSupport.h"

using namespace kelvorndb;

// Exercises the signature row in tDataBase: writeDatabaseSignature stores it, and
// readDatabaseSignature, readDatabaseSourceFile and sourceFileType read it back. The tests open a
// database, write or insert rows through SQL, and compare the values read or the code left in a
// cEnsStatus. They also follow the side effects of a write, which commits the open transaction and
// can copy alias settings into tClusters. The last tests cover an empty row set, a NULL column, an
// index that is not open and a SQLite file with other tables.
class SignatureTest : public dbcoretest::CoreTest {};

TEST_F(SignatureTest, WrittenValuesReadBack) {
    struct Case {
        const char* file;
        int64_t time;
        // Only the low 32 bits survive the round trip: 0x1'2345'6789 in the second case reads back
        // as 0x2345'6789.
        uint64_t size;
        // Must keep its sign. 0xBFF63001 has the top bit set, so the cast makes it negative, and
        // the same negative number has to come back.
        int32_t importStatus;
    } const cases[] = {
        {"/data/net.dbc", 1700000000123456789LL, 4096, 0},
        {"/data/it's \"quoted\".ldf", 0x7FFFFFFF00000001LL, 0x1'2345'6789ULL, 0x3FF63086},
        {"/data/old.xml", -1000000000LL, 0, static_cast<int32_t>(0xBFF63001)},
    };
    const DbIndex index = openMemory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        cEnsStatus status;
        writeDatabaseSignature(index, c.file, c.time, c.size, 0x2E4018A6, nullptr, c.importStatus, status);
        ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
        // All cases share one index, so the second and third writes find a row already there. A
        // count of 1 shows that a write replaces the row instead of adding another.
        EXPECT_EQ(query(index, "SELECT count(*) FROM tDataBase"), std::vector<std::string>{"1"});

        uint32_t version = 0, importer = 0;
        int64_t time = 0;
        uint64_t size = 0;
        int32_t importStatus = 0;
        readDatabaseSignature(index, &version, &time, &size, &importer, nullptr, &importStatus, status);
        ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
        EXPECT_EQ(version, kCacheFormatVersion);
        EXPECT_EQ(time, c.time);
        EXPECT_EQ(size, c.size & 0xFFFFFFFFu) << "only the lower 32 bits of the size are kept";
        EXPECT_EQ(importer, 0x2E4018A6u);
        EXPECT_EQ(importStatus, c.importStatus);

        std::string file;
        EXPECT_EQ(readDatabaseSourceFile(index, file), 0);
        EXPECT_EQ(file, c.file);
    }
    // The last case written was /data/old.xml, and the type follows the extension of the stored
    // source file.
    EXPECT_EQ(sourceFileType(index), DbFileType::Fibex);
}

TEST_F(SignatureTest, TheWriteIsCommittedAndTheCloseRollsBackTheRest) {
    keltest::TempDir dir;
    const std::string path = dir.file("sig.db");
    DbIndex index;
    cEnsStatus status;
    openDatabaseFile(path.c_str(), "sig", &index, status);
    ASSERT_TRUE(index.isValid());
    // Inserted before the signature, so the commit inside writeDatabaseSignature makes this row
    // permanent too.
    exec(index, "INSERT INTO tClusters(name) VALUES('c')");
    writeDatabaseSignature(index, "/src.dbc", 5, 6, 7, nullptr, 0, status);
    // Comes after that commit and is still pending when the slot is closed with false, so it must
    // be gone after reopening.
    exec(index, "INSERT INTO tClusters(name) VALUES('after')");
    closeDatabaseSlot(index, false, status);
    openDatabaseFile(path.c_str(), "sig", &index, status);
    ASSERT_TRUE(index.isValid());
    EXPECT_EQ(query(index, "SELECT name FROM tClusters"), std::vector<std::string>{"c"});
    EXPECT_EQ(sourceFileType(index), DbFileType::Dbc);
}

TEST_F(SignatureTest, AliasSettingsFillClustersThatHaveNoValues) {
    const DbIndex index = openMemory();
    // This cluster has its own rates, which the alias must leave alone. The next one has NULL in
    // the rate columns and takes them from the alias.
    exec(index, "INSERT INTO tClusters(name, speedL, speedH, canFDspeedL, canFDspeedH, appProtocol, isoMode) "
                "VALUES('a_set', 125000, 0, 1000000, 0, 1, 0)");
    exec(index, "INSERT INTO tClusters(name, appProtocol) VALUES('b_bare', 1)");
    AliasSettings alias;
    // Rates are stored as two 32-bit halves. Here the high half is 2 and the low half 0x0007A120 =
    // 500000, which appear as speedH 2 and speedL 500000 in b_bare. The FD rate splits into 1 and
    // 2 in the same way.
    alias.baudRate = 0x2'0007'A120ULL;
    alias.canFdBaudRate = 0x1'0000'0002ULL;
    // Unlike the rates, this and the ISO mode reach both clusters: appProtocol goes from 1 to 0,
    // and isoMode becomes 2 even in a_set, where it was 0.
    alias.ignoreAppProtocol = 1;
    alias.canFdIsoMode = 2;
    cEnsStatus status;
    writeDatabaseSignature(index, "/a.dbc", 1, 2, 3, &alias, 0, status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    EXPECT_EQ(query(index, "SELECT name||':'||speedH||':'||speedL||':'||canFDspeedH||':'||canFDspeedL||':'||"
                           "appProtocol||':'||isoMode FROM tClusters ORDER BY ROWID"),
              (std::vector<std::string>{"a_set:0:125000:0:1000000:0:2", "b_bare:2:500000:1:2:0:2"}));

    uint64_t baud = 0;
    // Null output pointers leave out the values that are not wanted, so only the rate is read.
    readDatabaseSignature(index, nullptr, nullptr, nullptr, nullptr, &baud, nullptr, status);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(baud, 125000u) << "the first cluster's rate";
}

TEST_F(SignatureTest, FirstClusterBaudRateCombinesBothHalves) {
    const DbIndex index = openMemory();
    cEnsStatus status;
    writeDatabaseSignature(index, "/x.ldf", 0, 0, 0, nullptr, 0, status);
    uint64_t baud = 99;
    readDatabaseSignature(index, nullptr, nullptr, nullptr, nullptr, &baud, nullptr, status);
    EXPECT_EQ(status.GetCode(), kelvornErrDbRowNotFound) << "no cluster";

    exec(index, "INSERT INTO tClusters(name, speedL, speedH) VALUES('c', 5, 1)");
    // Each further read gets a new status, because the first one still holds the row-not-found
    // error.
    cEnsStatus second;
    readDatabaseSignature(index, nullptr, nullptr, nullptr, nullptr, &baud, nullptr, second);
    EXPECT_TRUE(second.IsEmpty());
    // speedH 1 and speedL 5 combine to 1 * 2^32 + 5.
    EXPECT_EQ(baud, 0x1'0000'0005ULL);

    // speedL is still 5, yet the result is 0 and not 5: a NULL half voids the whole rate without
    // raising an error.
    exec(index, "UPDATE tClusters SET speedH=NULL");
    cEnsStatus third;
    readDatabaseSignature(index, nullptr, nullptr, nullptr, nullptr, &baud, nullptr, third);
    EXPECT_TRUE(third.IsEmpty());
    EXPECT_EQ(baud, 0u) << "a missing half gives 0";
}

TEST_F(SignatureTest, MissingRowsColumnsAndTables) {
    const DbIndex index = openMemory();
    cEnsStatus status;
    uint32_t version = 0;
    readDatabaseSignature(index, &version, nullptr, nullptr, nullptr, nullptr, nullptr, status);
    EXPECT_EQ(status.GetCode(), kelvornErrDbRowNotFound);
    // Filled beforehand to show that a failed read empties the string instead of leaving the old
    // text.
    std::string file = "stale";
    EXPECT_EQ(readDatabaseSourceFile(index, file), kelvornErrDbRowNotFound);
    EXPECT_EQ(file, "");
    EXPECT_EQ(sourceFileType(index), DbFileType::Other);

    // Only version and file are set, so every other column of this row is NULL.
    exec(index, "INSERT INTO tDataBase(version, file) VALUES(" + std::to_string(kCacheFormatVersion) + ", 'a.kcd')");
    cEnsStatus nullColumn;
    int64_t time = 0;
    readDatabaseSignature(index, &version, &time, nullptr, nullptr, nullptr, nullptr, nullColumn);
    EXPECT_EQ(nullColumn.GetCode(), kelvornErrDbValueUndefined);
    // The version is delivered although the NULL time made the same call report an error, so
    // outputs can be partly filled on failure.
    EXPECT_EQ(version, kCacheFormatVersion);

    cEnsStatus notOpen;
    readDatabaseSignature(DbIndex(50), &version, nullptr, nullptr, nullptr, nullptr, nullptr, notOpen);
    EXPECT_EQ(notOpen.GetCode(), kelvornErrDbNotOpen);
    cEnsStatus notOpenWrite;
    writeDatabaseSignature(DbIndex(50), "x", 0, 0, 0, nullptr, 0, notOpenWrite);
    EXPECT_EQ(notOpenWrite.GetCode(), kelvornErrDbNotOpen);
}

TEST_F(SignatureTest, AFileOfAnotherFormatIsNotACache) {
    keltest::TempDir dir;
    const std::string path = dir.file("foreign.db");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE other(x)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    DbIndex index;
    cEnsStatus status;
    openDatabaseFile(path.c_str(), "foreign", &index, status);
    // The index is valid even for a foreign file, so a caller has to read the signature to learn
    // that this is no cache.
    ASSERT_TRUE(index.isValid());
    uint32_t version = 0;
    readDatabaseSignature(index, &version, nullptr, nullptr, nullptr, nullptr, nullptr, status);
    EXPECT_EQ(status.GetCode(), kelvornErrDbNotCacheFile);
}
