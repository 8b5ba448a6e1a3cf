// The per-connection statement cache and the held-back row writes.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <string>
#include <vector>

#include "database/core/OpenDatabaseRecord.h"
#include "database/core/SqlHelpers.h"

using namespace kelvorndb;

namespace {

class StatementCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &record_.connection), SQLITE_OK);
        exec("CREATE TABLE t (a INTEGER, b REAL, c TEXT); INSERT INTO t(a) VALUES(1); INSERT INTO t(a) VALUES(2);");
    }
    void TearDown() override {
        record_.statements.clear();
        sqlite3_close(record_.connection);
    }
    void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(record_.connection, sql, nullptr, nullptr, nullptr), SQLITE_OK); }
    std::string row(int rowId) {
        CachedStatement s(record_.statements, record_.connection, "SELECT quote(a)||','||quote(b)||','||quote(c) FROM t WHERE ROWID=?");
        s.bindInt64(1, rowId);
        if (s.step() != SQLITE_ROW) return "<none>";
        return reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    }
    OpenDatabaseRecord record_;
};

TEST_F(StatementCacheTest, StatementsArePreparedOnceAndResetBetweenUses) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sqlExecCached(record_, "UPDATE t SET a=? WHERE ROWID=?", int64_t{10 + i}, uint32_t{1}), 0);
    EXPECT_EQ(row(1), "12,NULL,NULL");
    EXPECT_EQ(record_.statements.size(), 2u);  // the update and the select
    // A text binds NULL when absent; a NaN is refused like SQL text would be.
    EXPECT_EQ(sqlExecCached(record_, "UPDATE t SET c=?,b=? WHERE ROWID=?", static_cast<const char*>(nullptr), 1.5, uint32_t{2}), 0);
    EXPECT_EQ(row(2), "2,1.5,NULL");
    EXPECT_NE(sqlExecCached(record_, "UPDATE t SET b=? WHERE ROWID=?", std::nan(""), uint32_t{2}), 0);
    EXPECT_EQ(row(2), "2,1.5,NULL");
    // Refused text: the prepare code, nothing cached.
    EXPECT_NE(sqlExecCached(record_, "UPDATE nowhere SET x=1"), 0);
    EXPECT_EQ(record_.statements.size(), 4u);  // three updates and the select
}

TEST_F(StatementCacheTest, NestedUseOfOneTextGetsItsOwnStatement) {
    const char* sql = "SELECT a FROM t ORDER BY a";
    CachedStatement outer(record_.statements, record_.connection, sql);
    ASSERT_EQ(outer.step(), SQLITE_ROW);
    {
        CachedStatement inner(record_.statements, record_.connection, sql);
        ASSERT_NE(inner.get(), outer.get());
        ASSERT_EQ(inner.step(), SQLITE_ROW);
        ASSERT_EQ(inner.step(), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(inner.get(), 0), 2);
    }
    // The outer walk goes on where it was.
    EXPECT_EQ(sqlite3_column_int(outer.get(), 0), 1);
    ASSERT_EQ(outer.step(), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(outer.get(), 0), 2);
}

TEST_F(StatementCacheTest, HeldWritesJoinPerRowUntilFlushed) {
    PendingRowWrites& held = record_.pendingWrites;
    held.setEnabled(true);
    EXPECT_EQ(held.add(record_, "t", "a", int64_t{5}, 1), 0);
    EXPECT_EQ(held.add(record_, "t", "b", 2.5, 1), 0);
    EXPECT_EQ(held.add(record_, "t", "c", std::string("x"), 2), 0);
    EXPECT_EQ(held.add(record_, "t", "a", int64_t{6}, 1), 0);  // the later value wins
    EXPECT_EQ(row(1), "1,NULL,NULL");                          // nothing written yet
    EXPECT_EQ(held.add(record_, "t", "c", PendingRowWrites::Value{}, 2), 0);
    const size_t statements = record_.statements.size();
    EXPECT_EQ(held.flush(record_), 0);
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(row(1), "6,2.5,NULL");
    EXPECT_EQ(row(2), "2,NULL,NULL");
    EXPECT_EQ(record_.statements.size(), statements + 2);  // one update per column set
    // A failing row reports SQLite's code; the others are written and all are dropped.
    EXPECT_EQ(held.add(record_, "missing", "a", int64_t{1}, 1), 0);
    EXPECT_EQ(held.add(record_, "t", "b", 7.5, 2), 0);
    EXPECT_NE(held.flush(record_), 0);
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(row(2), "2,7.5,NULL");
}

TEST_F(StatementCacheTest, HeldNewRowsTakeTheRowIdsSqliteGivesAndAreWrittenOnce) {
    PendingRowWrites& held = record_.pendingWrites;
    held.setEnabled(true);
    exec("INSERT INTO t(ROWID,a) VALUES(7,70); DELETE FROM t WHERE ROWID=7; INSERT INTO t(ROWID,a) VALUES(5,50)");
    uint32_t first = 0, second = 0, other = 0;
    ASSERT_EQ(held.insert(record_, "t", {{"a", int64_t{8}}}, &first), 0);
    ASSERT_EQ(held.insert(record_, "t", {{"c", std::string("y")}}, &second), 0);
    EXPECT_EQ(first, 6u);  // one above the largest row id, as SQLite without AUTOINCREMENT
    EXPECT_EQ(second, 7u);
    exec("CREATE TABLE u (v INTEGER)");
    ASSERT_EQ(held.insert(record_, "u", {}, &other), 0);
    EXPECT_EQ(other, 1u);
    EXPECT_TRUE(held.holdsNewRowOf("t"));
    EXPECT_FALSE(held.holdsNewRowOf("tt"));
    EXPECT_EQ(held.add(record_, "t", "b", 1.5, first), 0);
    EXPECT_EQ(held.add(record_, "u", "v", int64_t{3}, other), 0);
    EXPECT_EQ(row(first), "<none>");
    sqlite3_int64 changes = sqlite3_total_changes64(record_.connection);
    EXPECT_EQ(held.flush(record_), 0);
    EXPECT_EQ(sqlite3_total_changes64(record_.connection) - changes, 3);  // one write per row
    EXPECT_EQ(row(first), "8,1.5,NULL");
    EXPECT_EQ(row(second), "NULL,NULL,'y'");
    // A row SQLite inserts itself afterwards gets the next id.
    exec("INSERT INTO t(a) VALUES(9)");
    EXPECT_EQ(sqlite3_last_insert_rowid(record_.connection), 8);
    // Known row ids are read again after a write made elsewhere.
    uint32_t after = 0;
    ASSERT_EQ(held.insert(record_, "t", {}, &after), 0);
    EXPECT_EQ(after, 9u);
    EXPECT_EQ(held.flush(record_), 0);
    EXPECT_EQ(row(after), "NULL,NULL,NULL");
}

TEST_F(StatementCacheTest, HeldNewRowsOfOneTableAndColumnsGoInTogether) {
    PendingRowWrites& held = record_.pendingWrites;
    held.setEnabled(true);
    exec("CREATE TABLE u (v INTEGER, w TEXT)");
    // Rows of three shapes interleaved: t(a,c) more than one statement takes, u(v,w), t(b).
    const size_t count = 2 * PendingRowWrites::kMaxRowsPerInsert + 3;
    std::vector<uint32_t> tRows(count), uRows;
    uint32_t other = 0;
    for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(held.insert(record_, "t", {{"a", int64_t(i)}, {"c", "text" + std::to_string(i)}}, &tRows[i]), 0);
        if (i % 3 == 0) {
            ASSERT_EQ(held.insert(record_, "u", {{"v", int64_t(i)}, {"w", PendingRowWrites::Value{}}}, &uRows.emplace_back()), 0);
        }
        if (i == 5) {
            ASSERT_EQ(held.insert(record_, "t", {{"b", 0.25}}, &other), 0);
        }
    }
    ASSERT_EQ(held.add(record_, "t", "a", int64_t{-1}, 1), 0);  // an update of an earlier row
    const size_t statements = record_.statements.size();
    const sqlite3_int64 changes = sqlite3_total_changes64(record_.connection);
    ASSERT_EQ(held.flush(record_), 0);
    EXPECT_EQ(sqlite3_total_changes64(record_.connection) - changes, static_cast<sqlite3_int64>(count + uRows.size() + 2));
    // Statements write a power of two rows: texts for t(a,c) by 16, 2 and 1
    // rows, u(v,w) by 8 and 4 (12 rows), t(b) and the update.
    ASSERT_EQ(uRows.size(), 12u);
    EXPECT_EQ(record_.statements.size(), statements + 7);
    EXPECT_EQ(row(1), "-1,NULL,NULL");
    EXPECT_EQ(row(tRows.front()), "0,NULL,'text0'");
    EXPECT_EQ(row(tRows[PendingRowWrites::kMaxRowsPerInsert]), "16,NULL,'text16'");
    EXPECT_EQ(row(tRows.back()), std::to_string(count - 1) + ",NULL,'text" + std::to_string(count - 1) + "'");
    EXPECT_EQ(row(other), "NULL,0.25,NULL");
    CachedStatement u(record_.statements, record_.connection, "SELECT group_concat(ROWID||':'||v||':'||quote(w)) FROM u");
    ASSERT_EQ(u.step(), SQLITE_ROW);
    std::string expected;
    for (size_t i = 0; i < uRows.size(); ++i)
        expected += (i ? "," : "") + std::to_string(uRows[i]) + ":" + std::to_string(3 * i) + ":NULL";
    EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(u.get(), 0)), expected);
}

TEST_F(StatementCacheTest, HeldRowsAreWrittenOldestFirstWhenTheLimitIsReached) {
    PendingRowWrites& held = record_.pendingWrites;
    held.setEnabled(true);
    std::vector<uint32_t> rows(PendingRowWrites::kMaxHeldRows + 1);
    for (uint32_t& id : rows) ASSERT_EQ(held.insert(record_, "t", {{"a", int64_t{1}}}, &id), 0);
    EXPECT_EQ(rows.front(), 3u);
    EXPECT_EQ(rows.back(), 3u + PendingRowWrites::kMaxHeldRows);
    // All but the newest few were written; those and the new one are held.
    const size_t written = PendingRowWrites::kMaxHeldRows - PendingRowWrites::kRowsKeptForRoom;
    EXPECT_EQ(row(rows.front()), "1,NULL,NULL");
    EXPECT_EQ(row(rows[written - 1]), "1,NULL,NULL");
    EXPECT_EQ(row(rows[written]), "<none>");
    EXPECT_EQ(row(rows.back()), "<none>");
    EXPECT_EQ(held.add(record_, "t", "b", 2.0, rows.front()), 0);  // a written row: held as an update
    EXPECT_EQ(held.flush(record_), 0);
    EXPECT_EQ(row(rows.front()), "1,2.0,NULL");
    EXPECT_EQ(row(rows.back()), "1,NULL,NULL");
}

}  // namespace
