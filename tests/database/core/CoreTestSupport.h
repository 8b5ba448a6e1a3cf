#pragma once
// Fixtures shared by the database core tests.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "database/core/DbCoreState.h"
#include "database/core/OpenDbTable.h"

namespace dbcoretest {

// Closes every open slot and forgets every reference, so each test starts
// with an empty table.
inline void closeAllDatabases() {
    using namespace kelvorndb;
    for (unsigned i = 0; i < DbIndex::kCount; ++i) {
        cEnsStatus ignored;
        if (openDbTable().inUse(DbIndex(i))) closeDatabaseSlot(DbIndex(i), true, ignored);
        refRegistry().closeDatabase(DbIndex(i));
        delayedClose().reset(DbIndex(i));
    }
}

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override { closeAllDatabases(); }
    void TearDown() override { closeAllDatabases(); }

    // Opens an in-memory database with a fresh schema under `name`.
    kelvorndb::DbIndex openMemory(const char* name = ":memory:") {
        kelvorndb::DbIndex index;
        cEnsStatus status;
        kelvorndb::openDatabaseFile(":memory:", name, &index, status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
        EXPECT_TRUE(index.isValid());
        return index;
    }

    static sqlite3* connectionOf(kelvorndb::DbIndex index) {
        return kelvorndb::openDbTable().find(index)->connection;
    }

    // Runs SQL on the database of `index`; fails the test on an error.
    static void exec(kelvorndb::DbIndex index, const std::string& sql) {
        char* error = nullptr;
        const int rc = sqlite3_exec(connectionOf(index), sql.c_str(), nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }

    // The last row id inserted on the database of `index`.
    static uint32_t lastRow(kelvorndb::DbIndex index) {
        return static_cast<uint32_t>(sqlite3_last_insert_rowid(connectionOf(index)));
    }

    // Column 0 of every row of a query, as text ("NULL" for NULL).
    static std::vector<std::string> query(kelvorndb::DbIndex index, const std::string& sql) {
        return queryConnection(connectionOf(index), sql);
    }

    static std::vector<std::string> queryConnection(sqlite3* db, const std::string& sql) {
        std::vector<std::string> rows;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        sqlite3_finalize(statement);
        return rows;
    }
};

}  // namespace dbcoretest
