/*
 * Runs every test against its own SQLite database held in memory. SetUp clears the database slots,
 * opens ":memory:" and keeps the slot number in db_; TearDown clears the slots again. The SQL
 * helpers and the row handles go through db_, so they work once SetUp has opened it. The create
 * and set helpers pass the same slot to the import calls, so what an import wrote can be read back
 * with plain SQL.
 */
#pragma once
// A fresh in-memory database per test, with helpers to write rows directly,
// count and read them back, and to build objects through the import
// interface the way a format reader does.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/core/DbCoreState.h"
#include "database/core/OpenDbTable.h"
#include "database/import/ImportInterface.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace modeltest {

using kelvorndb::DbIndex;
using kelvorndb::DbRowHandle;
using kelvorndb::DbRowId;
using kelvorndb::ImportObjectId;

// References are dropped even for slots not in use, so none survive into the next test. Close
// errors are ignored so that one bad slot does not stop the loop.
inline void closeAll() {
    for (unsigned i = 0; i < DbIndex::kCount; ++i) {
        cEnsStatus ignored;
        if (kelvorndb::openDbTable().inUse(DbIndex(i))) kelvorndb::closeDatabaseSlot(DbIndex(i), true, ignored);
        kelvorndb::refRegistry().closeDatabase(DbIndex(i));
    }
}

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        closeAll();
        cEnsStatus status;
        kelvorndb::openDatabaseFile(":memory:", "model", &db_, status);
        // A fatal failure here makes gtest skip the test body, yet TearDown still runs.
        ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    }
    void TearDown() override { closeAll(); }

    sqlite3* connection() const { return kelvorndb::openDbTable().find(db_)->connection; }
    DbRowHandle handle(uint32_t row) const { return DbRowHandle(DbRowId(row), db_); }
    DbRowHandle database() const { return handle(1); }

    void exec(const std::string& sql) {
        char* error = nullptr;
        const int rc = sqlite3_exec(connection(), sql.c_str(), nullptr, nullptr, &error);
        // ASSERT leaves just this helper; the calling test goes on.
        ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }
    uint32_t insert(const std::string& sql) {
        exec(sql);
        // If the INSERT failed, this is the rowid of an earlier insert on the connection, or 0.
        return static_cast<uint32_t>(sqlite3_last_insert_rowid(connection()));
    }
    // Column 0 of every row as text ("NULL" for NULL).
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> rows;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(connection(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            // SQLite owns this text and may release it at the next step, so it is copied into the
            // vector.
            const unsigned char* text = sqlite3_column_text(statement, 0);
            rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        sqlite3_finalize(statement);
        return rows;
    }
    std::string value(const std::string& sql) {
        std::vector<std::string> rows = column(sql);
        return rows.empty() ? "<no row>" : rows[0];
    }
    int count(const std::string& table) { return std::stoi(value("SELECT COUNT(*) FROM " + table)); }

    // ---- the import interface, as a reader drives it ----
    ImportObjectId create(uint32_t type, const char* name, uint32_t parentType, ImportObjectId parent) {
        ImportObjectId id = 0;
        const int32_t code = kelvorndb::CreateChildObject(&db_, type, name, parentType, parent, &id);
        EXPECT_EQ(code, 0) << "create type " << type << " name " << (name ? name : "");
        return id;
    }
    template <typename T>
    int32_t set(ImportObjectId id, uint32_t property, T v) {
        // The size sent follows T: an int goes as 4 bytes, a double as 8.
        return kelvorndb::importSetProperty(&db_, id, property, &v, sizeof v);
    }
    int32_t setText(ImportObjectId id, uint32_t property, const char* text) {
        // The length includes the terminating zero.
        return kelvorndb::importSetProperty(&db_, id, property, text, std::strlen(text) + 1);
    }

    DbIndex db_;
};

}  // namespace modeltest
