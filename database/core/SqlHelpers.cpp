/*
 * Runs formatted SQL on an open database, turns SQLite result codes into database status codes,
 * and converts values to and from the texts and arrays used around it. Updates of a double column
 * go through sqlExecPrintf, which owns and frees the SQL text it builds. Row-id arrays end at the
 * first 0, so 0 cannot be carried as an id. The text functions work in fixed buffers and keep
 * within their sizes themselves.
 */
#include "database/core/SqlHelpers.h"

#include <sqlite3.h>

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "kelvornStatus.h"

namespace kelvorndb {

int sqlExecPrintf(OpenDatabaseRecord& record, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* sql = sqlite3_vmprintf(format, args);
    va_end(args);
    // SQLite returns no text when memory runs out; reporting it as a result code leaves callers
    // one value to check.
    if (sql == nullptr) return SQLITE_NOMEM;
    const int rc = sqlite3_exec(record.connection, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
    return rc;
}

int32_t statusFromSqlite(int sqliteCode, int32_t otherwise) {
    if (sqliteCode == SQLITE_OK) return 0;
    // The low byte holds the primary code, so extended busy codes count as busy too: 517 & 0xFF is
    // 5.
    if ((sqliteCode & 0xFF) == SQLITE_BUSY) return kelvornErrDbBusy;
    return otherwise;
}

int sqlUpdateDoubleColumn(OpenDatabaseRecord& record, const char* table, const char* column,
                          uint32_t rowId, double value) {
    // An infinity would be printed as "inf", which is not an SQL number.
    if (value > DBL_MAX) value = DBL_MAX;
    if (value < -DBL_MAX) value = -DBL_MAX;
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    // A locale with a decimal comma.
    if (char* comma = std::strchr(text, ',')) *comma = '.';
    return sqlExecPrintf(record, "UPDATE \"%w\" SET \"%w\"=%s WHERE ROWID=%u", table, column, text, rowId);
}

uint32_t* copyRowIdArray(const uint32_t* first, const uint32_t* last) {
    const size_t count = first != nullptr && last > first ? static_cast<size_t>(last - first) : 0;
    // The extra element holds the terminator, so an empty or null range still gives a valid array.
    auto* array = static_cast<uint32_t*>(std::malloc((count + 1) * sizeof(uint32_t)));
    if (array == nullptr) throw std::bad_alloc();
    if (count != 0) std::memcpy(array, first, count * sizeof(uint32_t));
    array[count] = 0;
    return array;
}

size_t countRowIds(const uint32_t* array) {
    size_t count = 0;
    if (array != nullptr) {
        while (array[count] != 0) ++count;
    }
    return count;
}

const int32_t* parseIntList4(const char* text, uint32_t* count) {
    thread_local int32_t values[4];
    *count = 0;
    if (text == nullptr) return values;
    const char* p = text;
    while (*p != '\0' && *count < 4) {
        // strtol stops at the comma. For "1,,3" the second pass starts at ",3", finds no digits
        // and stores 0.
        values[(*count)++] = static_cast<int32_t>(std::strtol(p, nullptr, 10));
        const char* comma = std::strchr(p, ',');
        if (comma == nullptr) break;
        p = comma + 1;
        // A trailing comma adds no element: "1,2," gives count 2.
        if (*p == '\0') break;
    }
    return values;
}

const char* formatIntList4(const int32_t* values, uint32_t count) {
    // Four values of at most 11 characters, three commas and the terminator need 48 bytes.
    thread_local char text[64];
    text[0] = '\0';
    switch (count) {
        case 1: std::snprintf(text, sizeof text, "%d", values[0]); break;
        case 2: std::snprintf(text, sizeof text, "%d,%d", values[0], values[1]); break;
        case 3: std::snprintf(text, sizeof text, "%d,%d,%d", values[0], values[1], values[2]); break;
        case 4:
            std::snprintf(text, sizeof text, "%d,%d,%d,%d", values[0], values[1], values[2], values[3]);
            break;
        default: break;
    }
    return text;
}

bool isSqlIdentifier(const char* name) {
    if (name == nullptr) return false;
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (!isLetter(name[0]) && name[0] != '_') return false;
    size_t length = 1;
    for (const char* p = name + 1; *p != '\0'; ++p, ++length) {
        if (!isLetter(*p) && !isDigit(*p) && *p != '_') return false;
        // length counts the characters before *p, so a 129th character is refused.
        if (length >= 128) return false;
    }
    return true;
}

int compareNoCase(const char* a, const char* b) {
    // Folding by hand keeps the result independent of the locale.
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    const auto* pa = reinterpret_cast<const unsigned char*>(a);
    const auto* pb = reinterpret_cast<const unsigned char*>(b);
    for (;; ++pa, ++pb) {
        const int ca = lower(*pa);
        const int cb = lower(*pb);
        if (ca != cb || ca == 0) return ca - cb;
    }
}

void appendPduSuffix(const char* name, char (&buffer)[kPduNameBufferSize]) {
    static constexpr char kSuffix[] = "_pdu";
    size_t length = name != nullptr ? std::strlen(name) : 0;
    // 124 characters plus the 5 bytes of the suffix with its terminator fill the 129-byte buffer
    // exactly.
    if (length >= 125) length = 124;
    if (length != 0) std::memcpy(buffer, name, length);
    std::memcpy(buffer + length, kSuffix, sizeof kSuffix);
}

}  // namespace kelvorndb
