#pragma once
// The rows of a cache database, for the raw-insert baseline: read from a
// cache an import made, kept in a flat file a fresh process loads without
// SQLite, and written into a new file as the import writes a cache (its
// schema, its journal and sync settings, one transaction, prepared
// statements).
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kelbench {

using Cell = std::variant<std::monostate, int64_t, double, std::string>;

struct TableRows {
    std::string name;
    std::vector<std::string> columns;  // without ROWID
    std::vector<std::vector<Cell>> rows;  // ROWID first
    bool operator==(const TableRows&) const = default;
};

// The schema (tables and indexes in creation order) and every row of a cache.
struct CacheContent {
    std::vector<std::string> schema;
    std::vector<TableRows> tables;
    bool operator==(const CacheContent&) const = default;
};

// False when the file cannot be read or has no tables.
bool readCacheContent(const std::string& file, CacheContent& content);

// The content as a flat file and back; false on a write or read failure.
bool saveCacheContent(const std::string& file, const CacheContent& content);
bool loadCacheContent(const std::string& file, CacheContent& content);

// Saves the content to `file` and checks the baseline on it once: loaded
// back and written to `scratch`, the database must hold exactly the content.
bool saveCheckedCacheContent(const std::string& file, const std::string& scratch, const CacheContent& content);

// Writes the content into a new database file `file` as an import writes
// its cache; false when a statement failed.
bool writeCacheContent(const std::string& file, const CacheContent& content);

// Registers the cold work "raw-insert <dump> <target>": loads the dump
// (untimed), then writes it.
bool registerRawInsertWork();

}  // namespace kelbench
