// Writes SQLite refuses while an object is created or deleted: the status
// names the database component and the source file of the operation, and
// tells a database that another writer holds from any other failure.
#include "database/objects/ModelFixture.h"
#include "database/objects/ObjectModel.h"
#include "database/objects/ObjectSupport.h"
#include "support/TestSupport.h"

using namespace kelvorndb;

namespace {

// Values compared with GetComponent and GetKind: kProductCode goes with a kelvornErr code,
// kInternal with the plain code 1 seen below.
constexpr uint32_t kDbComponentId = 14;
constexpr uint32_t kProductCode = 1;
constexpr uint32_t kInternal = 2;

// The parts of a status that the tests compare, copied out so that the status object can go away.
struct tOutcome {
    uint32_t kind;
    int32_t code;
    uint32_t component;
    uint32_t fileId;
};

class WriteFailureTest : public modeltest::ModelTest {
protected:
    static tOutcome outcome(const cEnsStatus& status) {
        return {status.GetKind(), status.GetCode(), status.GetComponent(), status.GetFileId()};
    }
    // Takes the slot as a parameter because the busy test works on a file database beside the one
    // in db_. The parent is row 1, the database object itself.
    tOutcome createCluster(DbIndex index, const char* name) {
        cEnsStatus status;
        DbRowHandle created;
        sqlCreateObject(qvClassDatabase, DbRowHandle(DbRowId(1), index), qvClassCluster, name, &created, status);
        return outcome(status);
    }
    tOutcome deleteCluster(DbIndex index, uint32_t row) {
        cEnsStatus status;
        sqlDeleteObject(DbRowHandle(DbRowId(row), index), qvClassCluster, status);
        return outcome(status);
    }
    // Setup step that has to succeed: it gives the row number that a later delete is aimed at.
    uint32_t newCluster(DbIndex index, const char* name) {
        cEnsStatus status;
        DbRowHandle created;
        sqlCreateObject(qvClassDatabase, DbRowHandle(DbRowId(1), index), qvClassCluster, name, &created, status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
        return created.row.value;
    }
};

void ExpectOutcome(const tOutcome& actual, const tOutcome& expected, const char* what) {
    EXPECT_EQ(actual.kind, expected.kind) << what;
    // Compared as unsigned so that a mismatch prints the code without a minus sign.
    EXPECT_EQ(uint32_t(actual.code), uint32_t(expected.code)) << what;
    EXPECT_EQ(actual.component, expected.component) << what;
    EXPECT_EQ(actual.fileId, expected.fileId) << what;
}

// The cluster to delete is made before the triggers exist, since noInsert would refuse it too.
// RAISE(ABORT) fails the statement with a constraint error, which is not a lock, so the kind is
// internal and just the file id differs between create and delete.
TEST_F(WriteFailureTest, ARefusedWriteIsAnInternalErrorOfItsOperation) {
    const uint32_t kept = newCluster(db_, "Kept");
    exec("CREATE TRIGGER noInsert BEFORE INSERT ON tClusters BEGIN SELECT RAISE(ABORT, 'refused'); END");
    exec("CREATE TRIGGER noDelete BEFORE DELETE ON tClusters BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ExpectOutcome(createCluster(db_, "Body"), {kInternal, 1, kDbComponentId, kFileCreateObject}, "create");
    ExpectOutcome(deleteCluster(db_, kept), {kInternal, 1, kDbComponentId, kFileDeleteObject}, "delete");
    // Still one row: "Body" did not get in and "Kept" was not removed.
    EXPECT_EQ(count("tClusters"), 1);
}

// Uses a file because a second connection cannot share a plain in-memory database.
TEST_F(WriteFailureTest, AnotherWriterMakesTheDatabaseBusy) {
    keltest::TempDir dir;
    const std::string path = dir.file("busy.db");
    cEnsStatus status;
    DbIndex index;
    openDatabaseFile(path.c_str(), "busy", &index, status);
    ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    const uint32_t kept = newCluster(index, "Kept");
    // The slot must hold no write lock by the time the second connection begins, or its BEGIN
    // IMMEDIATE would fail.
    restartTransaction(index, false, status);
    ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    // Without a wait time SQLite reports a held lock at once, so the test does not stall.
    sqlite3_busy_timeout(openDbTable().find(index)->connection, 0);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock now, without writing anything. Other connections can still
    // read, so it is the writes below that meet the lock.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    ExpectOutcome(createCluster(index, "Body"), {kProductCode, kelvornErrDbBusy, kDbComponentId, kFileCreateObject}, "create");
    ExpectOutcome(deleteCluster(index, kept), {kProductCode, kelvornErrDbBusy, kDbComponentId, kFileDeleteObject}, "delete");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

}  // namespace
