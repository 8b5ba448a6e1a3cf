// SQL and text helpers.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "CoreTestSupport.h"
#include "database/core/SqlHelpers.h"
#include "kelvornStatus.h"

using namespace kelvorndb;

// Tests the small helpers around SQL text: name suffixes, identifier checks, integer lists,
// case-blind comparison, row id arrays and the mapping of SQLite codes. These are plain tests
// without a database. The SqlExecTest tests open an in-memory database and check that
// sqlExecPrintf and sqlUpdateDoubleColumn store exactly the value they were given, whatever
// quotes, infinities or number locale are involved.
TEST(SqlHelpers, AppendPduSuffixNeverExceeds128Characters) {
    // The suffix takes 4 characters, which leaves 124 for the name. A name of 125 therefore loses
    // one character, and an empty name becomes just "_pdu".
    struct Case {
        size_t length;
        size_t kept;
    } const cases[] = {{0, 0}, {10, 10}, {124, 124}, {125, 124}, {200, 124}};
    for (const Case& c : cases) {
        std::string name;
        // Cycling letters make neighbouring characters differ, so a cut at the wrong place shows.
        for (size_t i = 0; i < c.length; ++i) name += static_cast<char>('a' + i % 26);
        char buffer[kPduNameBufferSize];
        appendPduSuffix(name.c_str(), buffer);
        EXPECT_EQ(std::string(buffer), name.substr(0, c.kept) + "_pdu") << c.length;
    }
}

TEST(SqlHelpers, IsSqlIdentifier) {
    // A letter or underscore must come first, then letters, digits or underscores, up to 128
    // characters in all. The two bytes of a UTF-8 umlaut are refused.
    struct Case {
        std::string name;
        bool expected;
    } const cases[] = {
        {"_a1", true},  {"a", true},     {"Frame_7", true}, {"1a", false},
        {"", false},    {"a-b", false},  {"a b", false},    {"x'y", false},
        {"\xC3\xA4", false},             {std::string(128, 'z'), true},
        {std::string(129, 'z'), false},  {"_" + std::string(127, '9'), true},
    };
    for (const Case& c : cases) EXPECT_EQ(isSqlIdentifier(c.name.c_str()), c.expected) << c.name;
    EXPECT_FALSE(isSqlIdentifier(nullptr));
}

TEST(SqlHelpers, ParseIntList4) {
    // At most four numbers are taken, so the 11 is dropped. An empty field between commas or a
    // field that is no number reads as 0, while a trailing comma adds nothing.
    struct Case {
        const char* text;
        std::vector<int32_t> values;
    } const cases[] = {
        {"", {}},        {"5", {5}},           {"1,,3", {1, 0, 3}},           {"7,8,9,10,11", {7, 8, 9, 10}},
        {"-2,4", {-2, 4}}, {"12,", {12}},      {"x,3", {0, 3}},
    };
    for (const Case& c : cases) {
        uint32_t count = 99;
        const int32_t* values = parseIntList4(c.text, &count);
        ASSERT_EQ(count, c.values.size()) << c.text;
        EXPECT_EQ(std::vector<int32_t>(values, values + count), c.values) << c.text;
    }
    uint32_t count = 99;
    parseIntList4(nullptr, &count);
    EXPECT_EQ(count, 0u);
}

TEST(SqlHelpers, FormatIntList4) {
    const int32_t values[] = {3, -1, 20, 4, 5};
    EXPECT_STREQ(formatIntList4(values, 0), "");
    EXPECT_STREQ(formatIntList4(values, 1), "3");
    EXPECT_STREQ(formatIntList4(values, 2), "3,-1");
    EXPECT_STREQ(formatIntList4(values, 3), "3,-1,20");
    EXPECT_STREQ(formatIntList4(values, 4), "3,-1,20,4");
    // Five values give an empty text and not the first four, whereas parseIntList4 cuts a longer
    // list.
    EXPECT_STREQ(formatIntList4(values, 5), "");
    // Round trip through the text form.
    uint32_t count = 0;
    const int32_t* parsed = parseIntList4(formatIntList4(values, 4), &count);
    EXPECT_EQ(std::vector<int32_t>(parsed, parsed + count), (std::vector<int32_t>{3, -1, 20, 4}));
}

TEST(SqlHelpers, CompareNoCase) {
    EXPECT_EQ(compareNoCase("DBC", "dbc"), 0);
    EXPECT_EQ(compareNoCase("Net_1", "nET_1"), 0);
    EXPECT_LT(compareNoCase("abc", "abd"), 0);
    // The first three characters match without regard to case, so the longer string is the greater
    // one.
    EXPECT_GT(compareNoCase("abcd", "ABC"), 0);
    EXPECT_NE(compareNoCase("a", "a "), 0);
}

TEST(SqlHelpers, RowIdArrays) {
    const uint32_t rows[] = {4, 9, 2};
    // The copy covers the range up to but not including the end pointer and gets a 0 appended.
    // countRowIds stops at that 0, so 0 can't be a row id in such an array.
    RowIdArrayPtr copy(copyRowIdArray(rows, rows + 3));
    EXPECT_EQ(countRowIds(copy.get()), 3u);
    EXPECT_EQ(copy[0], 4u);
    EXPECT_EQ(copy[2], 2u);
    EXPECT_EQ(copy[3], 0u);
    // An empty range still gives an array, holding only the terminator.
    RowIdArrayPtr empty(copyRowIdArray(rows, rows));
    EXPECT_EQ(countRowIds(empty.get()), 0u);
    EXPECT_EQ(countRowIds(nullptr), 0u);
}

// Supplies the open database that the sqlExec and sqlUpdate helpers need.
class SqlExecTest : public dbcoretest::CoreTest {};

TEST_F(SqlExecTest, QuotedNamesGoInVerbatim) {
    const DbIndex index = openMemory();
    OpenDatabaseRecord& record = *openDbTable().find(index);
    // %Q adds the surrounding quotes and doubles each single quote inside. The percent signs in
    // the last name are data, because the name is an argument and not the format.
    const char* names[] = {"o'brien", "x'); DROP TABLE tTrigs; --", "\"double\"", "percent %s %q"};
    for (const char* name : names) {
        EXPECT_EQ(sqlExecPrintf(record, "INSERT INTO tTrigs(name) VALUES(%Q)", name), SQLITE_OK) << name;
    }
    EXPECT_EQ(query(index, "SELECT name FROM tTrigs ORDER BY ROWID"),
              (std::vector<std::string>{names[0], names[1], names[2], names[3]}));
    // For a null pointer %Q writes NULL without quotes, so the column is really NULL and not an
    // empty text.
    EXPECT_EQ(sqlExecPrintf(record, "INSERT INTO tTrigs(name) VALUES(%Q)", static_cast<const char*>(nullptr)),
              SQLITE_OK);
    EXPECT_EQ(query(index, "SELECT count(*) FROM tTrigs WHERE name IS NULL"), std::vector<std::string>{"1"});
    EXPECT_NE(sqlExecPrintf(record, "INSERT INTO noSuchTable VALUES(1)"), SQLITE_OK);
}

TEST_F(SqlExecTest, UpdateDoubleColumnClampsAndRefusesNaN) {
    const DbIndex index = openMemory();
    OpenDatabaseRecord& record = *openDbTable().find(index);
    exec(index, "INSERT INTO tTrigs(name) VALUES('f')");
    const uint32_t row = lastRow(index);
    // Infinity has no SQL literal and is stored as the largest finite double with the same sign.
    struct Case {
        double value;
        const char* stored;
    } const cases[] = {
        {std::numeric_limits<double>::infinity(), "1.79769313486232e+308"},
        {-std::numeric_limits<double>::infinity(), "-1.79769313486232e+308"},
        {0.1, "0.1"},
        {-2.5e-7, "-2.5e-07"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(sqlUpdateDoubleColumn(record, "tTrigs", "txTime", row, c.value), SQLITE_OK);
        EXPECT_EQ(query(index, "SELECT txTime FROM tTrigs"), std::vector<std::string>{c.stored});
    }
    // The text form above shows only 15 digits, so the clamped value is compared once more as a
    // number inside SQL to prove that it is exactly the maximum.
    ASSERT_EQ(sqlUpdateDoubleColumn(record, "tTrigs", "txTime", row, std::numeric_limits<double>::infinity()),
              SQLITE_OK);
    EXPECT_EQ(query(index, "SELECT txTime = 1.7976931348623157e308 FROM tTrigs"), std::vector<std::string>{"1"});
    EXPECT_NE(sqlUpdateDoubleColumn(record, "tTrigs", "txTime", row, std::nan("")), SQLITE_OK);
}

TEST_F(SqlExecTest, UpdateDoubleColumnWritesADecimalPointUnderACommaLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because a later setlocale call may overwrite the string it returned.
    const std::string saved = previous != nullptr ? previous : "C";
    const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    bool switched = false;
    for (const char* name : candidates) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            switched = true;
            break;
        }
    }
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma is installed";
    const DbIndex index = openMemory();
    exec(index, "INSERT INTO tTrigs(name) VALUES('f')");
    // With a comma the number would be printed as 0,1, which SQL reads as two separate values.
    const int rc = sqlUpdateDoubleColumn(*openDbTable().find(index), "tTrigs", "txTime", lastRow(index), 0.1);
    // Restored before the assertion, since a failing ASSERT returns at once and would leave the
    // comma locale to the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(rc, SQLITE_OK);
    EXPECT_EQ(query(index, "SELECT txTime = 0.1 FROM tTrigs"), std::vector<std::string>{"1"});
}

TEST(SqlHelpers, StatusFromSqlite) {
    EXPECT_EQ(statusFromSqlite(SQLITE_OK, kelvornErrInternal), 0);
    EXPECT_EQ(statusFromSqlite(SQLITE_BUSY, kelvornErrInternal), kelvornErrDbBusy);
    // An extended code keeps its primary code in the low byte, so SQLITE_BUSY_SNAPSHOT has to
    // count as busy as well.
    EXPECT_EQ(statusFromSqlite(SQLITE_BUSY_SNAPSHOT, kelvornErrInternal), kelvornErrDbBusy);
    // Errors other than busy give the fallback passed as second argument.
    EXPECT_EQ(statusFromSqlite(SQLITE_ERROR, kelvornErrInternal), kelvornErrInternal);
}
