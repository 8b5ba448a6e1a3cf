// The prepared-statement table on a fresh schema.
#include <gtest/gtest.h>

#include <set>

#include "CoreTestSupport.h"
#include "database/core/CPrecompStatement.h"
#include "kelvornStatus.h"

using namespace kelvorndb;

// Drives the table of numbered prepared statements against an in-memory database. Select makes one
// statement current for a database index; the binds, steps and column reads that follow act on
// that statement without naming it again. Parameter and column positions count from zero. The
// tests pin which error code each refusal gives, so changing a code in the table means changing it
// here too.
class StatementTest : public dbcoretest::CoreTest {
protected:
    CPrecompStatement& ps = precompStatement();
};

TEST_F(StatementTest, EveryStatementPreparesOnAFreshSchema) {
    const DbIndex index = openMemory();
    // Numbers inside the table that have no SQL text. They answer with the bad-argument code,
    // while a number past the end gives the internal error, so callers can tell the two apart.
    // Giving one of them a text must also remove it from this set.
    const std::set<unsigned> reserved = {5, 6, 22, 24, 25, 26, 33, 46, 54, 62, 86, 93, 94, 95, 96, 106, 125};
    for (unsigned n = 0; n < kStatementCount; ++n) {
        SCOPED_TRACE(n);
        if (reserved.count(n) != 0) {
            EXPECT_EQ(statementText(n), nullptr);
            EXPECT_EQ(ps.Select(index, n), kelvornErrBadArgument);
        } else {
            ASSERT_NE(statementText(n), nullptr);
            EXPECT_EQ(ps.Select(index, n), 0);
            EXPECT_EQ(ps.current() != nullptr, true);
        }
    }
}

TEST_F(StatementTest, SelectRefusesBadNumbersAndKeepsTheCurrentStatement) {
    const DbIndex index = openMemory();
    ASSERT_EQ(ps.Select(index, 14), 0);
    sqlite3_stmt* current = ps.current();
    // Valid numbers run from 0 to kStatementCount - 1, so the count itself is the first one out of
    // range.
    EXPECT_EQ(ps.Select(index, kStatementCount), kelvornErrInternal);
    EXPECT_EQ(ps.current(), current);
    EXPECT_EQ(ps.Select(DbIndex(), 14), kelvornErrInternal);
    EXPECT_EQ(ps.Select(DbIndex(40), 14), kelvornErrInternal);  // never attached
    EXPECT_EQ(ps.current(), current);
}

TEST_F(StatementTest, ReleaseWithKeepPreparesAgainOnTheNextSelect) {
    const DbIndex index = openMemory();
    exec(index, "INSERT INTO tClusters(name) VALUES('c1')");
    ASSERT_EQ(ps.Select(index, 0), 0);
    // Keeping means the array for this index stays: the Select below works with no AttachDatabase
    // call in between, although the current statement is gone.
    ASSERT_EQ(ps.ReleaseDatabase(index, true), 0);
    EXPECT_EQ(ps.current(), nullptr);
    ASSERT_EQ(ps.Select(index, 0), 0);
    ASSERT_EQ(ps.BindInt(0, 1), 0);
    ASSERT_EQ(ps.Step(), SQLITE_ROW);
    std::string name;
    EXPECT_EQ(ps.ColumnString(0, name), 0);
    EXPECT_EQ(name, "c1");
}

TEST_F(StatementTest, AttachAndReleaseGuardTheirArrays) {
    const DbIndex index = openMemory();
    // Attaching an index that still has an array drops it.
    EXPECT_EQ(ps.AttachDatabase(index), kelvornErrInternal);
    EXPECT_FALSE(ps.hasArray(index));
    EXPECT_EQ(ps.Select(index, 0), kelvornErrInternal);
    EXPECT_EQ(ps.ReleaseDatabase(index, false), kelvornErrInternal);
    // The failed attach above removed the old array, so this one starts from an empty place and
    // Select works again. The database stayed open throughout.
    EXPECT_EQ(ps.AttachDatabase(index), 0);
    EXPECT_EQ(ps.Select(index, 0), 0);
    EXPECT_EQ(ps.AttachDatabase(DbIndex()), kelvornErrInternal);
    EXPECT_EQ(ps.ReleaseDatabase(DbIndex(), true), kelvornErrInternal);
}

TEST_F(StatementTest, PrepareNeedsAnOpenDatabase) {
    const DbIndex index = openMemory();
    cEnsStatus status;
    closeDatabaseSlot(index, true, status);
    // This attach succeeds only because closing the slot dropped the array; attaching over an
    // existing one is refused.
    ASSERT_EQ(ps.AttachDatabase(index), 0);  // an array without a database
    EXPECT_EQ(ps.Select(index, 0), kelvornErrDbNotOpen);
    ps.ReleaseDatabase(index, false);
}

TEST_F(StatementTest, ColumnReadersReportNullAsUndefined) {
    const DbIndex index = openMemory();
    // Statement 29 reads bitLen,dType,fac,ofs,min,max,unit of a coding.
    exec(index, "INSERT INTO tCodings(bitLen, dType, fac, ofs, min, max, unit) "
                "VALUES(256, 4294967295, 0.5, NULL, -1, NULL, '')");
    const uint32_t row = lastRow(index);
    ASSERT_EQ(ps.Select(index, 29), 0);
    ASSERT_EQ(ps.BindInt64(0, row), 0);
    ASSERT_EQ(ps.Step(), SQLITE_ROW);

    // A nonzero start value proves that the 0 below was written by the read: 256 is 0x100, whose
    // low byte is 0.
    uint8_t b = 0xAA;
    EXPECT_EQ(ps.ColumnBool(0, b), 0);
    EXPECT_EQ(b, 0) << "256 cut to one byte";
    uint32_t u = 0;
    EXPECT_EQ(ps.ColumnU32(1, u), 0);
    EXPECT_EQ(u, 0xFFFFFFFFu);
    int64_t i64 = 0;
    EXPECT_EQ(ps.ColumnInt64(1, i64), 0);
    EXPECT_EQ(i64, 4294967295LL);
    double d = 0;
    EXPECT_EQ(ps.ColumnDouble(2, d), 0);
    EXPECT_EQ(d, 0.5);
    EXPECT_EQ(ps.ColumnDouble(3, d), kelvornErrDbValueUndefined);
    EXPECT_EQ(ps.ColumnU32(3, u), kelvornErrDbValueUndefined);
    EXPECT_EQ(ps.ColumnBool(3, b), kelvornErrDbValueUndefined);
    EXPECT_EQ(ps.ColumnInt64(5, i64), kelvornErrDbValueUndefined);
    EXPECT_EQ(ps.ColumnType(5), SQLITE_NULL);
    // The raw reader gives 0 for NULL and no error, so only the column type separates NULL from a
    // stored 0.
    EXPECT_EQ(ps.ColumnIntRaw(5), 0);
    EXPECT_EQ(ps.ColumnIntRaw(4), -1);

    // An empty text: ColumnText succeeds, ColumnString calls it undefined.
    const char* text = nullptr;
    EXPECT_EQ(ps.ColumnText(6, text), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    // The old content shows that ColumnTextToString really overwrites the string when the column
    // holds an empty text.
    std::string s = "stale";
    EXPECT_EQ(ps.ColumnString(6, s), kelvornErrDbValueUndefined);
    EXPECT_EQ(ps.ColumnTextToString(index, 6, s), 0);
    EXPECT_EQ(s, "");
    EXPECT_EQ(ps.ColumnString(5, s), kelvornErrDbValueUndefined);
    EXPECT_EQ(ps.ColumnText(5, text), kelvornErrDbValueUndefined);
    char* dup = nullptr;
    EXPECT_EQ(ps.ColumnTextDup(index, 5, dup), kelvornErrDbValueUndefined);
    EXPECT_EQ(dup, nullptr);
}

TEST_F(StatementTest, BoundTextNeedNotOutliveTheBind) {
    const DbIndex index = openMemory();
    exec(index, "INSERT INTO tTrigs(name) VALUES('frame''s name')");
    const uint32_t row = lastRow(index);
    ASSERT_EQ(ps.Select(index, 2), 0);  // SELECT ROWID FROM tTrigs WHERE name=?
    {
        std::string name = "frame's name";
        ASSERT_EQ(ps.BindText(0, name.c_str()), 0);
        // Assigning the same length reuses the buffer, so the bytes handed to BindText are now all
        // 'x'. The row is found only if the bind made its own copy.
        name.assign(name.size(), 'x');  // overwrite the caller's buffer before stepping
    }
    ASSERT_EQ(ps.Step(), SQLITE_ROW);
    uint32_t found = 0;
    EXPECT_EQ(ps.ColumnU32(0, found), 0);
    EXPECT_EQ(found, row);

    ASSERT_EQ(ps.Select(index, 1), 0);  // SELECT name FROM tTrigs WHERE ROWID=?
    ASSERT_EQ(ps.BindInt(0, static_cast<int32_t>(row)), 0);
    ASSERT_EQ(ps.Step(), SQLITE_ROW);
    char* dup = nullptr;
    ASSERT_EQ(ps.ColumnTextDup(index, 0, dup), 0);
    EXPECT_STREQ(dup, "frame's name");
    // The duplicate belongs to the caller and is released with free, not delete.
    free(dup);
}

TEST_F(StatementTest, OperationsWithoutCurrentStatementFail) {
    const DbIndex index = openMemory();
    // The array is kept, so the failures below come from having no current statement rather than
    // from a missing array.
    ps.ReleaseDatabase(index, true);
    EXPECT_EQ(ps.current(), nullptr);
    EXPECT_NE(ps.Step(), SQLITE_ROW);
    EXPECT_EQ(ps.BindInt(0, 1), kelvornErrInternal);
    EXPECT_EQ(ps.BindText(0, "x"), kelvornErrInternal);
    uint32_t u = 0;
    EXPECT_EQ(ps.ColumnU32(0, u), kelvornErrDbValueUndefined);
}

TEST_F(StatementTest, BindOutOfRangeIsRefused) {
    const DbIndex index = openMemory();
    ASSERT_EQ(ps.Select(index, 0), 0);
    // With one parameter only position 0 is valid; 1 is just past the end and -1 just below the
    // start.
    EXPECT_EQ(ps.BindInt(1, 5), kelvornErrInternal);  // statement 0 has one parameter
    EXPECT_EQ(ps.BindInt64(-1, 5), kelvornErrInternal);
}
