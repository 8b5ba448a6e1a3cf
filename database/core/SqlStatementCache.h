#pragma once
// Prepared statements of one connection, kept by their SQL text so that
// repeated statements (an import runs thousands) are prepared once and then
// only bound, stepped and reset.
//
// No lock of its own: callers hold the API lock.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace kelvorndb {

class SqlStatementCache {
public:
    SqlStatementCache() = default;
    ~SqlStatementCache();
    SqlStatementCache(const SqlStatementCache&) = delete;
    SqlStatementCache& operator=(const SqlStatementCache&) = delete;

    // A statement for `sql` on `connection`, prepared on first use, for the
    // caller alone until it hands it back with release(). When the cached
    // one is still in use (a nested use of the same text) a private one is
    // prepared and finalised at release. Null when SQLite refuses the text
    // (*rc then holds its code). A cache serves one connection: clear it
    // before that connection closes.
    sqlite3_stmt* acquire(sqlite3* connection, std::string_view sql, int* rc);
    // Resets the statement and clears its bindings (or finalises a private one).
    void release(sqlite3_stmt* statement);
    // Finalises every statement.
    void clear();
    size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        sqlite3_stmt* statement = nullptr;
        bool inUse = false;
    };
    // Looked up by the caller's text without copying it.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> m_entries;
    std::unordered_map<sqlite3_stmt*, Entry*> m_byStatement;
};

// One use of a cached statement: bind (parameters numbered from 1), then
// run or step; the statement goes back to the cache when the use ends.
class CachedStatement {
public:
    CachedStatement(SqlStatementCache& cache, sqlite3* connection, std::string_view sql);
    ~CachedStatement();
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;

    // Binding fails quietly; the failure is reported by run() and step().
    CachedStatement& bindInt64(int n, int64_t value);
    // A NaN is refused (run() fails), as SQL text would refuse it.
    CachedStatement& bindDouble(int n, double value);
    // Null text binds NULL; the text is copied.
    CachedStatement& bindText(int n, const char* text);
    // Binds the text without copying it: it must stay unchanged until the
    // statement has run.
    CachedStatement& bindTextInPlace(int n, std::string_view text);

    // Steps to the end: 0 (SQLITE_OK) when done, else SQLite's code
    // (5 busy). A statement that did not prepare gives its prepare code.
    int run();
    // Steps once: SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    sqlite3_stmt* get() const { return m_statement; }
    // The prepare or bind failure so far (0 none).
    int failure() const { return m_failure; }

private:
    SqlStatementCache& m_cache;
    sqlite3_stmt* m_statement = nullptr;
    int m_failure = 0;
};

}  // namespace kelvorndb
