/*
 * Checks the pass that renames repeated signal names inside a frame, against an in-memory SQLite
 * database. The fixture opens a new database for each test and inserts one cluster. Tests then add
 * frames through SQL, call run() once and read the names back with namesOfFrame(). Row numbers
 * written as literals in the tests rely on the tables being empty at the start and on the order of
 * the inserts. The last test passes the handle of another slot and expects an error code.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "database/core/DbCoreState.h"
#include "database/core/OpenDbTable.h"
#include "database/core/SqlHelpers.h"
#include "database/open/MakeUniqueImportedNames.h"
#include "kelvornStatus.h"

using namespace kelvorndb;

namespace {

// An in-memory database filled by SQL, for the renaming pass.
class UniqueNames : public ::testing::Test {
protected:
    void SetUp() override {
        cEnsStatus status;
        // Fills index_ with the slot the database was opened in; every later step, closing
        // included, goes through that slot.
        openDatabaseFile(":memory:", ":uniquetest:", &index_, status);
        ASSERT_FALSE(status.IsFatal());
        record_ = openDbTable().find(index_);
        // Must be the first tClusters insert: it gets row 1, the number that frame() writes as
        // idCluster.
        exec("INSERT INTO tClusters(name) VALUES('Bus')");
    }
    void TearDown() override {
        cEnsStatus status;
        closeDatabaseSlot(index_, true, status);
    }
    // ASSERT_EQ returns from this helper alone, so after a failed statement the test is marked as
    // failed but goes on with its next line.
    void exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(record_->connection, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    // SQLite keeps one last row number per connection, so it has to be read before the next insert
    // into whatever table.
    int64_t lastRow() { return sqlite3_last_insert_rowid(record_->connection); }

    // A frame in cluster 1 with one PDU holding signals of these names; the
    // signal definitions are shared when `shared` names an existing tSignals row.
    void frame(const std::string& name, const std::vector<std::string>& signals) {
        exec("INSERT INTO tTrigs(name, idCluster) VALUES('" + name + "', 1)");
        int64_t frameRow = lastRow();
        exec("INSERT INTO tPDUs(name, idCluster) VALUES('" + name + "_pdu', 1)");
        int64_t pdu = lastRow();
        exec("INSERT INTO tPDUInsts(idTrig, idPDU, pos) VALUES(" + std::to_string(frameRow) + "," + std::to_string(pdu) + ",1)");
        // Inserts a new tSignals row per list entry, so two equal names are two definitions. A
        // test that wants one definition placed twice adds the tSigInsts row itself.
        for (const std::string& signal : signals) {
            exec("INSERT INTO tSignals(name) VALUES('" + signal + "')");
            // lastRow() is evaluated while the SQL text is built, before this insert runs, so it
            // still gives the tSignals row from the line above.
            exec("INSERT INTO tSigInsts(idPDU, idSig) VALUES(" + std::to_string(pdu) + "," + std::to_string(lastRow()) + ")");
        }
    }
    // Walks from the frame through its PDU placements to the signals. Sorting by the tSigInsts row
    // gives the names in the order of placement, whichever PDU they belong to, so the expected
    // lists can be compared by position.
    std::vector<std::string> namesOfFrame(const std::string& frameName) {
        std::vector<std::string> names;
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(record_->connection,
                           "SELECT tSignals.name FROM tTrigs JOIN tPDUInsts ON tPDUInsts.idTrig = tTrigs.ROWID "
                           "JOIN tSigInsts ON tSigInsts.idPDU = tPDUInsts.idPDU "
                           "JOIN tSignals ON tSignals.ROWID = tSigInsts.idSig WHERE tTrigs.name = ?1 "
                           "ORDER BY tSigInsts.ROWID",
                           -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, frameName.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(stmt) == SQLITE_ROW) names.push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        // An unfinalized statement would keep SQLite from fully closing the connection in
        // TearDown.
        sqlite3_finalize(stmt);
        return names;
    }
    cEnsStatus run() {
        cEnsStatus status;
        makeUniqueImportedNames(DbRowHandle(1, index_.value), status);
        return status;
    }

    DbIndex index_;
    OpenDatabaseRecord* record_ = nullptr;
};

}  // namespace

// The number runs on within a frame and does not restart for another name: the second A becomes
// A_1 and the second B becomes B_2. It starts again in the next frame, where C gives C_1 and C_2.
TEST_F(UniqueNames, RepeatsGetARunningSuffixPerFrame) {
    frame("F1", {"A", "A", "B", "B"});
    frame("F2", {"C", "C", "C"});
    frame("F3", {"A", "X"});  // A repeats across frames only: unchanged
    EXPECT_TRUE(run().IsEmpty());
    EXPECT_EQ(namesOfFrame("F1"), (std::vector<std::string>{"A", "A_1", "B", "B_2"}));
    EXPECT_EQ(namesOfFrame("F2"), (std::vector<std::string>{"C", "C_1", "C_2"}));
    EXPECT_EQ(namesOfFrame("F3"), (std::vector<std::string>{"A", "X"}));
}

TEST_F(UniqueNames, RepeatAcrossTwoPdusOfOneFrameIsFound) {
    // The frame's second PDU is placed after another frame's, so its rows do
    // not follow the first PDU's in any table.
    frame("F1", {"A", "B"});
    frame("F2", {"A"});
    exec("INSERT INTO tPDUs(name, idCluster) VALUES('F1_second', 1)");
    const std::string pdu = std::to_string(lastRow());
    // The literal 1 is the tTrigs row of F1, the first frame inserted in this test.
    exec("INSERT INTO tPDUInsts(idTrig, idPDU, pos) VALUES(1," + pdu + ",2)");
    exec("INSERT INTO tSignals(name) VALUES('A')");
    exec("INSERT INTO tSigInsts(idPDU, idSig) VALUES(" + pdu + "," + std::to_string(lastRow()) + ")");
    EXPECT_TRUE(run().IsEmpty());
    EXPECT_EQ(namesOfFrame("F1"), (std::vector<std::string>{"A", "B", "A_1"}));
    EXPECT_EQ(namesOfFrame("F2"), (std::vector<std::string>{"A"}));
}

// A repeat counts within one frame, but a new name must also be unused elsewhere: A_1 and A_2
// belong to F2, so the second A of F1 becomes A_3.
TEST_F(UniqueNames, CandidatesInUseAreSkipped) {
    frame("F1", {"A", "A"});
    frame("F2", {"A_1", "A_2"});
    EXPECT_TRUE(run().IsEmpty());
    EXPECT_EQ(namesOfFrame("F1"), (std::vector<std::string>{"A", "A_3"}));
}

// Three placements refer to tSignals row 1. Renaming that row in place would change them together,
// so the second placement in F1 needs a definition of its own, while the first one and F2 keep S.
TEST_F(UniqueNames, SharedSignalRowIsUnsharedBeforeRenaming) {
    frame("F1", {"S"});
    // A second placement of the same tSignals row in the same PDU.
    exec("INSERT INTO tSigInsts(idPDU, idSig) VALUES(1, 1)");
    frame("F2", {});
    exec("INSERT INTO tSigInsts(idPDU, idSig) VALUES(2, 1)");  // and one in another frame
    EXPECT_TRUE(run().IsEmpty());
    EXPECT_EQ(namesOfFrame("F1"), (std::vector<std::string>{"S", "S_1"}));
    EXPECT_EQ(namesOfFrame("F2"), (std::vector<std::string>{"S"}));
}

// Renamed names stay within 128 characters. With "_1", 127 characters would become 129, so one is
// cut: 126 + 2 = 128. A name of 128 loses two. The first occurrence keeps its full length, and the
// short name Z is not cut.
TEST_F(UniqueNames, LongNamesAreShortenedToFitTheSuffix) {
    const std::string name127(127, 'n');
    const std::string name128(128, 'm');
    frame("F1", {name127, name127});
    frame("F2", {name128, name128, name128});
    frame("F3", {"Z", "Z"});
    EXPECT_TRUE(run().IsEmpty());
    EXPECT_EQ(namesOfFrame("F1"), (std::vector<std::string>{name127, std::string(126, 'n') + "_1"}));
    EXPECT_EQ(namesOfFrame("F2"), (std::vector<std::string>{name128, std::string(126, 'm') + "_1",
                                                             std::string(126, 'm') + "_2"}));
    EXPECT_EQ(namesOfFrame("F3"), (std::vector<std::string>{"Z", "Z_1"}));
}

TEST_F(UniqueNames, ClosedDatabaseIsRefused) {
    cEnsStatus status;
    // Slot 62 is one this test has not opened; the fixture's own database stays open in index_.
    makeUniqueImportedNames(DbRowHandle(1, 62), status);
    EXPECT_EQ(status.GetCode(), kelvornErrDbNotOpen);
}
