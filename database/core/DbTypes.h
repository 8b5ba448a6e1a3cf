#pragma once
// Value types that name rows and open databases, and the few small records
// shared by the whole database library.
#include <cstdint>

namespace kelvorndb {

// SQLite row id of an object's row; 0 means "no row". Comparisons are false
// unless both sides are valid.
struct DbRowId {
    uint32_t value = 0;

    constexpr DbRowId() = default;
    constexpr explicit DbRowId(uint32_t v) : value(v) {}
    constexpr bool isValid() const { return value != 0; }

    friend constexpr bool operator==(DbRowId a, DbRowId b) {
        return a.isValid() && b.isValid() && a.value == b.value;
    }
    friend constexpr bool operator<(DbRowId a, DbRowId b) {
        return a.isValid() && b.isValid() && a.value < b.value;
    }
};

// Slot of the open-database table, 0..62; 63 means "no database".
struct DbIndex {
    static constexpr uint8_t kNone = 63;
    static constexpr unsigned kCount = 63;  // number of slots

    uint8_t value = kNone;

    constexpr DbIndex() = default;
    constexpr explicit DbIndex(unsigned v) : value(static_cast<uint8_t>(v > kNone ? kNone : v)) {}
    constexpr bool isValid() const { return value < kNone; }

    friend constexpr bool operator==(DbIndex a, DbIndex b) {
        return a.isValid() && b.isValid() && a.value == b.value;
    }
    friend constexpr bool operator<(DbIndex a, DbIndex b) {
        return a.isValid() && b.isValid() && a.value < b.value;
    }
};

// A row of an open database. The invalid handle is (row 0, index 63).
struct DbRowHandle {
    DbRowId row;
    DbIndex index;

    constexpr DbRowHandle() = default;
    constexpr DbRowHandle(DbRowId r, DbIndex i) : row(r), index(i) {}
    constexpr DbRowHandle(uint32_t r, unsigned i) : row(r), index(i) {}
    constexpr bool isValid() const { return row.isValid() && index.isValid(); }

    // Ordered by database index first, then row id; equal when both parts are.
    friend constexpr bool operator==(const DbRowHandle& a, const DbRowHandle& b) {
        return a.index == b.index && a.row == b.row;
    }
    friend constexpr bool operator<(const DbRowHandle& a, const DbRowHandle& b) {
        if (a.index < b.index) return true;
        if (b.index < a.index) return false;
        return a.index == b.index && a.row < b.row;
    }
};

// 32-bit database object reference (see ObjectRef.h for the bit layout).
using DbObjectRef = uint32_t;

// The kind of a database name by its extension.
enum class DbFileType : uint32_t {
    Fibex = 0,     // "xml"
    Dbc = 1,       // "dbc"
    Kcd = 2,       // "kcd"
    Ldf = 3,       // "ldf"
    Autosar = 4,   // "arxml"
    Alias = 5,     // no extension, no path separator
    Sqlite = 6,    // "db"
    InMemory = 7,  // NULL, empty or an in-memory name such as ":memory:"
    Other = 8,     // any other extension
    NoExtension = 9,  // a path with '/' or '\' and no extension
};

// The four values an alias lends to a database opened or converted under it;
// all 0 when there is no alias.
struct AliasSettings {
    uint64_t baudRate = 0;
    uint64_t canFdBaudRate = 0;
    uint8_t ignoreAppProtocol = 0;
    uint32_t canFdIsoMode = 0;
};

}  // namespace kelvorndb
