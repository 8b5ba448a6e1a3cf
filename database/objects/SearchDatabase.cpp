// sqlSearchDatabase: one UNION ALL query over the searchable classes,
// counted once and fetched once.
#include "database/objects/SearchDatabase.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "database/core/DbCoreState.h"
#include "database/core/DbStatus.h"
#include "database/objects/ObjectSupport.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

// One searchable class: how a class code becomes one SELECT of the union. buildSubquery selects
// tClusters.ROWID from each of them, so `joins` must bring in tClusters unless `table` is
// tClusters itself, and `table` must have the name and comment columns.
struct SearchClass {
    uint32_t type;
    const char* table;
    const char* idColumn;  // the row the match's reference names
    const char* joins;
};

// The text matched and the row reported can come from different tables. A signal is matched on
// tSignals but reported per tSigInsts row, so one signal with three placements gives three
// matches; an ECU likewise gives one per connector.
constexpr SearchClass kSearchClasses[] = {
    {qvClassCluster, "tClusters", "tClusters.ROWID", ""},
    {qvClassFrame, "tTrigs", "tTrigs.ROWID", " INNER JOIN tClusters ON tClusters.ROWID = tTrigs.idCluster"},
    {qvClassSignal, "tSignals", "tSigInsts.ROWID",
     " INNER JOIN tSigInsts ON tSigInsts.idSig = tSignals.ROWID"
     " INNER JOIN tPDUs ON tPDUs.ROWID = tSigInsts.idPDU"
     " INNER JOIN tClusters ON tPDUs.idCluster = tClusters.ROWID"},
    {qvClassPDU, "tPDUs", "tPDUs.ROWID", " INNER JOIN tClusters ON tClusters.ROWID = tPDUs.idCluster"},
    {qvClassECU, "tECUs", "tConnectors.ROWID",
     " INNER JOIN tConnectors ON tECUs.ROWID = tConnectors.idECU"
     " INNER JOIN tClusters ON tClusters.ROWID = tConnectors.idCluster"},
    {qvClassLINSched, "tSchedules", "tSchedules.ROWID",
     " INNER JOIN tClusters ON tClusters.ROWID = tSchedules.idCluster"},
};

// Null for a code outside the table, which the search turns into a bad-argument status.
const SearchClass* findClass(uint32_t type) {
    for (const SearchClass& c : kSearchClasses)
        if (c.type == type) return &c;
    return nullptr;
}

void fail(cEnsStatus& status, uint32_t line, int32_t code) { setDbStatus(status, kFileSearch, line, code); }

// The subquery "(SELECT ... UNION ALL ...) WHERE ...".
std::string buildSubquery(const std::vector<const SearchClass*>& classes, uint32_t flags) {
    // At least one of the two flags must be set, else the text would end in a bare WHERE;
    // sqlSearchDatabase returns before this call when neither is.
    const bool names = (flags & kSearchMatchNames) != 0;
    const bool comments = (flags & kSearchMatchComments) != 0;
    std::string sql = "(";
    for (size_t i = 0; i < classes.size(); ++i) {
        const SearchClass& c = *classes[i];
        // UNION ALL keeps duplicates, so a class code listed twice by the caller yields its
        // matches twice, in the count as well as in the fetch.
        if (i != 0) sql += " UNION ALL ";
        // The fetch loop reads type, id and clusterId by position as columns 0 to 2. The optional
        // name and comment columns must stay behind them so that the flags cannot shift those
        // positions.
        sql += "SELECT " + std::to_string(c.type) + " AS type, " + c.idColumn + " AS id, " +
               "tClusters.ROWID AS clusterId";
        if (names) sql += std::string(", ") + c.table + ".name AS name";
        if (comments) sql += std::string(", ") + c.table + ".comment AS comment";
        sql += std::string(" FROM ") + c.table + c.joins;
    }
    // The condition stands outside the union and uses the column aliases, so a single @name and a
    // single @comment serve all classes.
    sql += ") WHERE";
    if (names) sql += " name LIKE @name ESCAPE '\\'";
    if (names && comments) sql += " OR";
    if (comments) sql += " comment LIKE @comment ESCAPE '\\'";
    return sql;
}

// Prepares `sql` and binds the pattern; the SQLite code.
int prepare(sqlite3* db, const std::string& sql, const std::string& pattern, sqlite3_stmt** statement) {
    // When preparing fails SQLite sets the statement to null, and finalizing null does nothing.
    // The caller can therefore finalize after any result of this function, and must do so, as a
    // failed bind leaves a live statement.
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, statement, nullptr);
    if (rc != SQLITE_OK) return rc;
    for (const char* parameter : {"@name", "@comment"}) {
        const int n = sqlite3_bind_parameter_index(*statement, parameter);
        // Index 0 means the query has no such parameter, as when only names are searched and
        // @comment never appears.
        if (n == 0) continue;
        rc = sqlite3_bind_text(*statement, n, pattern.c_str(), -1, SQLITE_TRANSIENT);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

// Keeps a busy database apart from other SQLite failures, which become internal errors.
void failSql(cEnsStatus& status, uint32_t line, int rc) {
    if (rc == SQLITE_BUSY)
        fail(status, line, kelvornErrDbBusy);
    else
        status.SetInternalError(kDbComponent, kFileSearch, line);
}

}  // namespace

// The keyword 50%_a becomes %50\%\_a%, which finds that literal text anywhere in a column. The
// backslash must be escaped as well, because the query declares it as the ESCAPE character.
std::string searchPattern(const char* keyword) {
    std::string pattern = "%";
    for (const char* p = keyword; *p; ++p) {
        if (*p == '\\' || *p == '%' || *p == '_') pattern += '\\';
        pattern += *p;
    }
    pattern += '%';
    return pattern;
}

// Builds one subquery and runs it twice with the same pattern, first for the total and then for
// the requested page. With 25 matches, limit 10 and offset 20, it writes 5 entries and reports a
// total of 25.
void sqlSearchDatabase(DbIndex database, const DbSearchQuery& query, DbSearchResult* results,
                       uint32_t* numResults, uint32_t* numTotalResults, cEnsStatus& status) {
    *numResults = 0;
    *numTotalResults = 0;
    if (status.IsFatal()) return;
    if (query.searchKeyword == nullptr) return status.SetInternalError(kDbComponent, kFileSearch, __LINE__);
    // An empty keyword would give the pattern %% and match every non-null text, so it ends here
    // with zero counts and no error, as does a query with neither match flag.
    if (query.searchKeyword[0] == '\0' || (query.flags & (kSearchMatchNames | kSearchMatchComments)) == 0) return;
    OpenDatabaseRecord* record = nullptr;
    if (int32_t code = openDbTable().get(database, &record); code != 0) return fail(status, __LINE__, code);
    if (query.objTypesSize > kMaxSearchClasses || (query.objTypesSize != 0 && query.objTypes == nullptr))
        return fail(status, __LINE__, kelvornErrBadArgument);
    // A null result array is accepted with limit 0, which makes the call a pure count.
    if (query.limit != 0 && results == nullptr) return fail(status, __LINE__, kelvornErrBadArgument);

    std::vector<const SearchClass*> classes;
    if (query.objTypesSize == 0) {
        for (const SearchClass& c : kSearchClasses) classes.push_back(&c);
    } else {
        for (uint32_t i = 0; i < query.objTypesSize; ++i) {
            const SearchClass* c = findClass(query.objTypes[i]);
            // One unknown code rejects the whole query before any SQL runs.
            if (c == nullptr) return fail(status, __LINE__, kelvornErrBadArgument);
            classes.push_back(c);
        }
    }
    const std::string subquery = buildSubquery(classes, query.flags);
    const std::string pattern = searchPattern(query.searchKeyword);

    sqlite3_stmt* statement = nullptr;
    int rc = prepare(record->connection, "SELECT COUNT(*) FROM " + subquery, pattern, &statement);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            *numTotalResults = static_cast<uint32_t>(sqlite3_column_int64(statement, 0));
            // SQLITE_ROW is success here; it is mapped to SQLITE_OK so that the test after
            // finalizing sees only real failures.
            rc = SQLITE_OK;
        }
    }
    // Finalized before the result is tested, so the failure path releases the statement too.
    const int countFinalize = sqlite3_finalize(statement);
    // An earlier failure is kept; the finalize code counts only when there was none.
    if (rc == SQLITE_OK || rc == SQLITE_DONE) rc = countFinalize;
    if (rc != SQLITE_OK) {
        *numTotalResults = 0;
        return failSql(status, __LINE__, rc);
    }

    statement = nullptr;
    const std::string fetch = "SELECT * FROM " + subquery + " LIMIT " + std::to_string(query.limit) + " OFFSET " +
                              std::to_string(query.offset);
    rc = prepare(record->connection, fetch, pattern, &statement);
    RefRegistry& registry = refRegistry();
    // The limit is tested before stepping, so results[*numResults] stays within the caller's array
    // and limit 0 touches no entry.
    while (rc == SQLITE_OK && *numResults < query.limit) {
        const int step = sqlite3_step(statement);
        if (step != SQLITE_ROW) {
            // SQLITE_DONE is the normal end of the page and leaves rc at SQLITE_OK; other codes
            // are carried to the check below.
            if (step != SQLITE_DONE) rc = step;
            break;
        }
        const uint32_t type = static_cast<uint32_t>(sqlite3_column_int64(statement, 0));
        const uint32_t row = static_cast<uint32_t>(sqlite3_column_int64(statement, 1));
        const uint32_t cluster = static_cast<uint32_t>(sqlite3_column_int64(statement, 2));
        DbSearchResult& entry = results[*numResults];
        entry.type = type;
        entry.object = registry.findOrCreate(type, DbRowHandle(DbRowId(row), database));
        entry.cluster = registry.findOrCreate(qvClassCluster, DbRowHandle(DbRowId(cluster), database));
        // Advanced only after the entry is filled, so the count covers complete entries.
        ++*numResults;
    }
    const int fetchFinalize = sqlite3_finalize(statement);
    if (rc == SQLITE_OK) rc = fetchFinalize;
    if (rc != SQLITE_OK) failSql(status, __LINE__, rc);
}

}  // namespace kelvorndb
