/*
 * Moves the content of an SQLite database between three forms: the database itself, a CacheContent
 * in memory, and a flat binary file of counts, lengths and tagged cells. saveCheckedCacheContent
 * sends content through the whole circle once and compares it after each half. The registered
 * raw-insert work then needs only the flat file: it loads it while preparing and runs
 * writeCacheContent as the measured step. The reader and writer of the flat file must change
 * together, since the format carries no version or field names.
 */
#include "bench/cold/CacheRows.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "bench/cold/ColdSample.h"

namespace kelbench {

namespace {

// Uses the storage class of the individual value, not the declared column type, because SQLite
// lets the two differ from row to row.
Cell readCell(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER: return static_cast<int64_t>(sqlite3_column_int64(statement, column));
        case SQLITE_FLOAT: return sqlite3_column_double(statement, column);
        case SQLITE_NULL: return std::monostate{};
        default: {
            // The text is fetched before its length, so that the byte count refers to the UTF-8
            // form just produced. Building the string from that count also keeps embedded zero
            // bytes.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        }
    }
}

// Turns an SQL NULL into an empty string, since a std::string must not be built from a null
// pointer.
std::string columnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? text : "";
}

// Parameter numbers start at 1. SQLITE_STATIC makes SQLite use the string's own memory without a
// copy, so the cell must stay alive and unchanged until the statement has been stepped.
void bindCell(sqlite3_stmt* statement, int n, const Cell& cell) {
    if (const auto* i = std::get_if<int64_t>(&cell)) sqlite3_bind_int64(statement, n, *i);
    else if (const auto* d = std::get_if<double>(&cell)) sqlite3_bind_double(statement, n, *d);
    else if (const auto* t = std::get_if<std::string>(&cell))
        sqlite3_bind_text(statement, n, t->data(), static_cast<int>(t->size()), SQLITE_STATIC);
    else sqlite3_bind_null(statement, n);
}

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// Numbers are written as eight raw bytes in the machine's own byte order, so a file is meant for
// the same kind of machine. A text is its length followed by its bytes: "abc" takes 8 + 3 = 11
// bytes.
void putWord(FILE* f, uint64_t value) { std::fwrite(&value, sizeof value, 1, f); }
void putText(FILE* f, const std::string& text) {
    putWord(f, text.size());
    std::fwrite(text.data(), 1, text.size(), f);
}
bool getWord(FILE* f, uint64_t& value) { return std::fread(&value, sizeof value, 1, f) == 1; }
bool getText(FILE* f, std::string& text) {
    uint64_t size = 0;
    // Lengths above 1 GiB are refused before the resize, so a damaged length word does not trigger
    // a huge allocation.
    if (!getWord(f, size) || size > (1u << 30)) return false;
    text.resize(size);
    return std::fread(text.data(), 1, size, f) == size;
}

}  // namespace

// Appends to content without clearing it, so callers pass an empty one.
bool readCacheContent(const std::string& file, CacheContent& content) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually supplies a handle even when opening fails, and it has to be closed as
        // well.
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* list = nullptr;
    // Indexes that SQLite creates by itself have no SQL text and are left out; they come back when
    // their table is created. Rowid order puts a table ahead of its indexes, so the statements can
    // be replayed as listed.
    sqlite3_prepare_v2(db, "SELECT type,name,sql FROM sqlite_master WHERE sql NOT NULL ORDER BY rowid", -1, &list,
                       nullptr);
    std::vector<std::string> tables;
    while (list && sqlite3_step(list) == SQLITE_ROW) {
        content.schema.push_back(columnText(list, 2));
        if (columnText(list, 0) == "table") tables.push_back(columnText(list, 1));
    }
    sqlite3_finalize(list);
    for (const std::string& table : tables) {
        TableRows& rows = content.tables.emplace_back();
        rows.name = table;
        sqlite3_stmt* select = nullptr;
        // ROWID is selected explicitly because * does not include it under that name. A table of 3
        // columns gives count 4: the name loop starts at 1 and stores 3 names, while each row
        // stores 4 cells.
        sqlite3_prepare_v2(db, ("SELECT ROWID,* FROM \"" + table + "\" ORDER BY ROWID").c_str(), -1, &select,
                           nullptr);
        const int count = sqlite3_column_count(select);
        for (int c = 1; c < count; ++c) rows.columns.emplace_back(sqlite3_column_name(select, c));
        while (select && sqlite3_step(select) == SQLITE_ROW) {
            std::vector<Cell>& row = rows.rows.emplace_back();
            for (int c = 0; c < count; ++c) row.push_back(readCell(select, c));
        }
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    return !content.tables.empty();
}

// Each list is preceded by its element count. The width of a row is not stored, because it follows
// from the column count plus one for ROWID.
bool saveCacheContent(const std::string& file, const CacheContent& content) {
    File f(std::fopen(file.c_str(), "wb"), &std::fclose);
    if (!f) return false;
    putWord(f.get(), content.schema.size());
    for (const std::string& statement : content.schema) putText(f.get(), statement);
    putWord(f.get(), content.tables.size());
    for (const TableRows& table : content.tables) {
        putText(f.get(), table.name);
        putWord(f.get(), table.columns.size());
        for (const std::string& column : table.columns) putText(f.get(), column);
        putWord(f.get(), table.rows.size());
        for (const std::vector<Cell>& row : table.rows) {
            for (const Cell& cell : row) {
                // The tag is the position of the type in Cell: 0 null, 1 integer, 2 double, 3
                // text. Reordering the variant changes the file format, and loadCacheContent tests
                // for these numbers. A null cell is its tag alone.
                putWord(f.get(), cell.index());
                if (const auto* i = std::get_if<int64_t>(&cell)) putWord(f.get(), static_cast<uint64_t>(*i));
                else if (const auto* d = std::get_if<double>(&cell)) std::fwrite(d, sizeof *d, 1, f.get());
                else if (const auto* t = std::get_if<std::string>(&cell)) putText(f.get(), *t);
            }
        }
    }
    // Closing flushes the last buffered bytes, so its result counts too. release() hands the
    // pointer over, which keeps the smart pointer from closing the file a second time.
    return std::ferror(f.get()) == 0 && std::fclose(f.release()) == 0;
}

// Expects an empty content: a null cell is not assigned but left at the value it was created with.
bool loadCacheContent(const std::string& file, CacheContent& content) {
    File f(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!f) return false;
    uint64_t count = 0;
    if (!getWord(f.get(), count)) return false;
    content.schema.resize(count);
    for (std::string& statement : content.schema)
        if (!getText(f.get(), statement)) return false;
    if (!getWord(f.get(), count)) return false;
    content.tables.resize(count);
    for (TableRows& table : content.tables) {
        uint64_t columns = 0, rows = 0;
        if (!getText(f.get(), table.name) || !getWord(f.get(), columns)) return false;
        table.columns.resize(columns);
        for (std::string& column : table.columns)
            if (!getText(f.get(), column)) return false;
        if (!getWord(f.get(), rows)) return false;
        table.rows.resize(rows);
        for (std::vector<Cell>& row : table.rows) {
            row.resize(columns + 1);
            for (Cell& cell : row) {
                uint64_t kind = 0;
                if (!getWord(f.get(), kind)) return false;
                if (kind == 1) {
                    uint64_t value = 0;
                    if (!getWord(f.get(), value)) return false;
                    cell = static_cast<int64_t>(value);
                } else if (kind == 2) {
                    double value = 0;
                    if (std::fread(&value, sizeof value, 1, f.get()) != 1) return false;
                    cell = value;
                } else if (kind == 3) {
                    std::string text;
                    if (!getText(f.get(), text)) return false;
                    cell = std::move(text);
                }
            }
        }
    }
    return true;
}

// No journal and no syncs but the last commit's, one transaction, a
// connection without SQLite's own mutex: the settings the import writes a
// cache with.
bool writeCacheContent(const std::string& file, const CacheContent& content) {
    std::error_code ignored;
    // A leftover file would already hold the tables that the schema statements are about to
    // create.
    std::filesystem::remove(file, ignored);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool ok = sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr,
                           nullptr) == SQLITE_OK;
    // The schema includes the indexes, so they exist before the first row and each insert has to
    // maintain them. After a failure, ok skips the remaining statements.
    for (const std::string& statement : content.schema)
        ok = ok && sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const TableRows& table : content.tables) {
        std::string sql = "INSERT INTO \"" + table.name + "\"(ROWID";
        std::string values = "?";
        for (const std::string& column : table.columns) {
            sql += ",\"" + column + "\"";
            values += ",?";
        }
        // For a table t with columns a and b this gives INSERT INTO "t"(ROWID,"a","b")
        // VALUES(?,?,?), matching the cell order with ROWID first.
        sql += ") VALUES(" + values + ")";
        sqlite3_stmt* insert = nullptr;
        ok = ok && sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) == SQLITE_OK;
        for (const std::vector<Cell>& row : table.rows) {
            if (!ok) break;
            for (std::size_t c = 0; c < row.size(); ++c) bindCell(insert, static_cast<int>(c + 1), row[c]);
            ok = sqlite3_step(insert) == SQLITE_DONE;
            // A stepped statement must be reset before it can be bound again. Old bindings survive
            // the reset, but the next row has the same width and overwrites them all.
            sqlite3_reset(insert);
        }
        // Runs after a failure too, because sqlite3_close refuses a connection that still has open
        // statements. Finalizing a null statement does nothing.
        sqlite3_finalize(insert);
    }
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    // The close comes first in the expression so that it also happens when ok is already false.
    return sqlite3_close(db) == SQLITE_OK && ok;
}

bool saveCheckedCacheContent(const std::string& file, const std::string& scratch, const CacheContent& content) {
    CacheContent loaded, written;
    // The first comparison covers the flat file, the second the database written from it. The
    // chain stops at the first failure; the scratch database is removed either way, but the flat
    // file stays.
    const bool same = saveCacheContent(file, content) && loadCacheContent(file, loaded) && loaded == content &&
                      writeCacheContent(scratch, loaded) && readCacheContent(scratch, written) && written == content;
    std::error_code ignored;
    std::filesystem::remove(scratch, ignored);
    return same;
}

bool registerRawInsertWork() {
    return registerColdWork("raw-insert", [](const std::vector<std::string>& args) -> ColdStep {
        if (args.size() != 2) return {};
        // The step runs after this lambda has returned, so it shares ownership of the loaded rows.
        // Returning an empty step on bad arguments or a failed load makes the child exit with an
        // error.
        auto content = std::make_shared<CacheContent>();
        if (!loadCacheContent(args[0], *content)) return {};
        const std::string target = args[1];
        return [content, target] { return writeCacheContent(target, *content); };
    });
}

}  // namespace kelbench
