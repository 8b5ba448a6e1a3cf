#pragma once
// The prepared-statement table: 127 numbered SQL texts, prepared per open
// database on first use and kept until the database closes, and the one
// process-wide "current statement" the bind, step and column operations act on.
//
// No lock of its own: callers hold the API lock from Select to the last
// column read.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "database/core/DbTypes.h"

struct sqlite3_stmt;

namespace kelvorndb {

// Number of entries of the statement table.
inline constexpr unsigned kStatementCount = 127;

// Text of statement n, or nullptr for reserved entries and n above 126.
const char* statementText(unsigned n);

class CPrecompStatement {
public:
    CPrecompStatement() = default;
    virtual ~CPrecompStatement();
    CPrecompStatement(const CPrecompStatement&) = delete;
    CPrecompStatement& operator=(const CPrecompStatement&) = delete;

    // Gives `index` an empty array. Invalid index: 0xBFF63001; an index that
    // still has one: that array is finalised and freed, 0xBFF63001.
    int32_t AttachDatabase(DbIndex index);
    // Finalises every statement of `index`; without `keep` frees the array too.
    // Invalid index or no array: 0xBFF63001.
    int32_t ReleaseDatabase(DbIndex index, bool keep);
    // Prepares statement n when needed and makes it current (reset when
    // `reset`). Invalid index, no array or n > 126: 0xBFF63001 (current
    // statement unchanged); see Prepare for the rest.
    int32_t Select(DbIndex index, unsigned n, bool reset = true);
    // 0xBFF63131 no open database; 0xBFF630C0 reserved entry; 0xBFF63001
    // SQLite refuses the text.
    int32_t Prepare(DbIndex index, unsigned n);
    bool hasArray(DbIndex index) const;

    // SQLite's step code: 100 row, 101 done, anything else an error.
    int Step();

    // Parameters are numbered from 0. Refusal: 0xBFF63001.
    int32_t BindInt(int n, int32_t value);
    int32_t BindInt64(int n, int64_t value);
    // The text is copied by SQLite (it need not outlive the call). NULL binds NULL.
    int32_t BindText(int n, const char* text);

    // Column readers; columns are numbered from 0. NULL: 0xBFF6313B.
    int ColumnType(int n);                       // SQLite storage class (5 = NULL)
    int32_t ColumnIntRaw(int n);                 // NULL reads 0
    int32_t ColumnU32(int n, uint32_t& value);
    int32_t ColumnBool(int n, uint8_t& value);   // integer cut to one byte
    int32_t ColumnInt64(int n, int64_t& value);
    int32_t ColumnDouble(int n, double& value);
    // Pointer valid until the next step or reset.
    int32_t ColumnText(int n, const char*& text);
    // 0xBFF6313B also for an empty text.
    int32_t ColumnString(int n, std::string& value);
    // malloc'ed copy freed by the caller; 0xBFF63010 out of memory.
    int32_t ColumnTextDup(DbIndex unused, int n, char*& text);
    int32_t ColumnTextToString(DbIndex unused, int n, std::string& value);

    sqlite3_stmt* current() const { return m_current; }

private:
    using StatementArray = std::array<sqlite3_stmt*, kStatementCount>;
    static void finalizeAll(StatementArray& statements);

    std::array<std::unique_ptr<StatementArray>, DbIndex::kCount> m_arrays;
    sqlite3_stmt* m_current = nullptr;
};

}  // namespace kelvorndb
