/*
 * Runs numbered statements for the object code. selectStatement() selects and binds, the two
 * readers step through the result, and currentRowId() reads the row they stand on. All share the
 * object from precompStatement(), so each new selection replaces the one before.
 */
#include "database/objects/ObjectSupport.h"

#include <sqlite3.h>

#include "database/core/DbCoreState.h"
#include "database/core/SqlHelpers.h"
#include "kelvornStatus.h"

namespace kelvorndb {

int32_t selectStatement(DbIndex index, unsigned n, std::initializer_list<StatementArg> args) {
    CPrecompStatement& ps = precompStatement();
    if (int32_t code = ps.Select(index, n); code != 0) return code;
    // Parameters are bound from 0 in the order of args.
    int parameter = 0;
    for (const StatementArg& arg : args) {
        const int32_t code = arg.isText ? ps.BindText(parameter, arg.text) : ps.BindInt64(parameter, arg.integer);
        if (code != 0) return code;
        ++parameter;
    }
    return 0;
}

int32_t collectRowIds(DbIndex index, unsigned n, std::initializer_list<StatementArg> args,
                      std::vector<uint32_t>& rows) {
    if (int32_t code = selectStatement(index, n, args); code != 0) return code;
    CPrecompStatement& ps = precompStatement();
    // Rows are appended, and those read before an error stay in the list.
    int rc;
    while ((rc = ps.Step()) == SQLITE_ROW) rows.push_back(currentRowId(0));
    return rc == SQLITE_DONE ? 0 : statusFromSqlite(rc, kelvornErrInternal);
}

// On success the statement stays on its first row, so callers can read further columns.
int32_t selectFirstRow(DbIndex index, unsigned n, std::initializer_list<StatementArg> args) {
    if (int32_t code = selectStatement(index, n, args); code != 0) return code;
    const int rc = precompStatement().Step();
    if (rc == SQLITE_ROW) return 0;
    return rc == SQLITE_DONE ? kelvornErrDbRowNotFound : statusFromSqlite(rc, kelvornErrInternal);
}

// 0 also stands for an unreadable column.
uint32_t currentRowId(int column) {
    uint32_t value = 0;
    return precompStatement().ColumnU32(column, value) == 0 ? value : 0;
}

}  // namespace kelvorndb
