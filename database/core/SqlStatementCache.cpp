/*
 * Keeps prepared statements for reuse, keyed by their SQL text, and lends them out through
 * CachedStatement. Its constructor acquires a statement, the binds and step or run use it, and its
 * destructor releases it, so the cache must outlive it. The connection is not part of the key,
 * which means one cache must serve one connection.
 */
#include "database/core/SqlStatementCache.h"

#include <sqlite3.h>

#include <cmath>

namespace kelvorndb {

namespace {

sqlite3_stmt* prepare(sqlite3* connection, std::string_view sql, unsigned flags, int* rc) {
    if (connection == nullptr) {
        *rc = SQLITE_MISUSE;
        return nullptr;
    }
    sqlite3_stmt* statement = nullptr;
    *rc = sqlite3_prepare_v3(connection, sql.data(), static_cast<int>(sql.size()), flags, &statement, nullptr);
    // Empty text prepares successfully but yields no statement. Callers can rely on a null result
    // coming with an error code.
    if (*rc != SQLITE_OK || statement == nullptr) {
        sqlite3_finalize(statement);
        if (*rc == SQLITE_OK) *rc = SQLITE_ERROR;  // an empty text
        return nullptr;
    }
    return statement;
}

}  // namespace

SqlStatementCache::~SqlStatementCache() { clear(); }

sqlite3_stmt* SqlStatementCache::acquire(sqlite3* connection, std::string_view sql, int* rc) {
    *rc = SQLITE_OK;
    auto found = m_entries.find(sql);
    if (found != m_entries.end()) {
        if (!found->second.inUse) {
            found->second.inUse = true;
            return found->second.statement;
        }
        // Sharing the busy statement would disturb the outer user's bindings and position. This
        // one is not registered, so release finalises it.
        return prepare(connection, sql, 0, rc);  // nested use: a private statement
    }
    sqlite3_stmt* statement = prepare(connection, sql, SQLITE_PREPARE_PERSISTENT, rc);
    if (statement == nullptr) return nullptr;
    Entry& entry = m_entries.emplace(std::string(sql), Entry{statement, true}).first->second;
    // The map keeps a pointer to the entry, so entries must not move while others are added.
    m_byStatement.emplace(statement, &entry);
    return statement;
}

void SqlStatementCache::release(sqlite3_stmt* statement) {
    if (statement == nullptr) return;
    auto found = m_byStatement.find(statement);
    if (found == m_byStatement.end()) {
        sqlite3_finalize(statement);
        return;
    }
    sqlite3_reset(statement);
    // A reset keeps the bound values; without this, a parameter left unbound next time would reuse
    // the old one.
    sqlite3_clear_bindings(statement);
    found->second->inUse = false;
}

void SqlStatementCache::clear() {
    // A statement still in use is finalised by its release (a connection
    // closed with sqlite3_close_v2 waits for it).
    for (auto& entry : m_entries)
        if (!entry.second.inUse) sqlite3_finalize(entry.second.statement);
    m_entries.clear();
    m_byStatement.clear();
}

CachedStatement::CachedStatement(SqlStatementCache& cache, sqlite3* connection, std::string_view sql)
    : m_cache(cache) {
    m_statement = cache.acquire(connection, sql, &m_failure);
}

CachedStatement::~CachedStatement() { m_cache.release(m_statement); }

CachedStatement& CachedStatement::bindInt64(int n, int64_t value) {
    // The first failure is kept: later binds do nothing and step returns it without running the
    // statement.
    if (m_statement != nullptr && m_failure == SQLITE_OK) m_failure = sqlite3_bind_int64(m_statement, n, value);
    return *this;
}

CachedStatement& CachedStatement::bindDouble(int n, double value) {
    if (m_statement == nullptr || m_failure != SQLITE_OK) return *this;
    // SQLite would turn a NaN into NULL, so it is refused instead.
    m_failure = std::isnan(value) ? SQLITE_MISMATCH : sqlite3_bind_double(m_statement, n, value);
    return *this;
}

CachedStatement& CachedStatement::bindText(int n, const char* text) {
    if (m_statement == nullptr || m_failure != SQLITE_OK) return *this;
    m_failure = text == nullptr ? sqlite3_bind_null(m_statement, n)
                                : sqlite3_bind_text(m_statement, n, text, -1, SQLITE_TRANSIENT);
    return *this;
}

CachedStatement& CachedStatement::bindTextInPlace(int n, std::string_view text) {
    if (m_statement == nullptr || m_failure != SQLITE_OK) return *this;
    // Nothing is copied here: the bytes must stay valid and unchanged until the statement is
    // released or the parameter is bound again.
    m_failure = sqlite3_bind_text(m_statement, n, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    return *this;
}

int CachedStatement::step() {
    if (m_statement == nullptr || m_failure != SQLITE_OK) return m_failure != SQLITE_OK ? m_failure : SQLITE_MISUSE;
    return sqlite3_step(m_statement);
}

int CachedStatement::run() {
    int rc = step();
    while (rc == SQLITE_ROW) rc = sqlite3_step(m_statement);
    // Rows are discarded and completion becomes SQLITE_OK, the success value statusFromSqlite
    // expects.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace kelvorndb
