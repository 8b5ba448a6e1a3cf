/*
 * Looks up an object's name with numbered prepared statements and hands it out as a std::string or
 * a malloc'ed C string. The class code picks the statement and the column; an ECU takes two steps,
 * because its own row only refers to the row that holds the name. The helpers leave the found row
 * current in the shared precompStatement(), so the column has to be read before another statement
 * is selected. Errors go into the status, and a status that is already fatal makes both functions
 * return at once.
 */
#include "database/props/ObjectName.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

#include "database/core/DbCoreState.h"
#include "database/core/DbStatus.h"
#include "database/props/PropsFileIds.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

void fail(cEnsStatus& status, uint32_t line, int32_t code) { setDbStatus(status, kFileObjectName, line, code); }

// Statement n for `row` stepped once: 0 with the row current, 0xBFF6313F, or
// the select/bind failure.
int32_t readRow(DbIndex index, unsigned n, uint32_t row) {
    CPrecompStatement& ps = precompStatement();
    if (int32_t code = ps.Select(index, n); code != 0) return code;
    if (int32_t code = ps.BindInt64(0, row); code != 0) return code;
    return ps.Step() == SQLITE_ROW ? 0 : kelvornErrDbRowNotFound;
}

// Follows a reference column: statement `first` gives the row that statement
// `second` reads the name from.
int32_t readThrough(DbIndex index, unsigned first, int column, unsigned second, uint32_t row) {
    if (int32_t code = readRow(index, first, row); code != 0) return code;
    uint32_t target = 0;
    // The reference is copied out before the second readRow selects another statement on the same
    // object. An undefined reference becomes row 0 and goes through the normal lookup.
    if (precompStatement().ColumnU32(column, target) != 0) target = 0;
    return readRow(index, second, target);
}

}  // namespace

void getObjectNameString(uint32_t classCode, const DbRowHandle& object, std::string& name, cEnsStatus& status) {
    if (status.IsFatal()) return;
    const DbIndex index = object.index;
    const uint32_t row = object.row.value;
    int32_t code = 0;
    int column = 0;
    switch (classCode) {
        case qvClassCluster: code = readRow(index, 0, row); break;
        case qvClassFrame: code = readRow(index, 1, row); break;
        case qvClassSignal: code = readRow(index, 9, row); break;
        case qvClassSubframe: code = readRow(index, 44, row); column = 2; break;
        case qvClassECU: code = readThrough(index, 67, 1, 56, row); break;
        case qvClassPDU: code = readRow(index, 114, row); break;
        default: return fail(status, __LINE__, kelvornErrBadArgument);
    }
    if (code != 0) return fail(status, __LINE__, code);
    const char* text = nullptr;
    if (int32_t read = precompStatement().ColumnText(column, text); read != 0) return fail(status, __LINE__, read);
    // Copied while the row is still current. The length stops at the first NUL or at 128 bytes, so
    // a stored name of 200 bytes gives its first 128.
    name.assign(text, strnlen(text, kMaxObjectName));
}

void getObjectName(uint32_t classCode, const DbRowHandle& object, char** name, cEnsStatus& status) {
    if (status.IsFatal()) return;
    std::string text;
    getObjectNameString(classCode, object, text, status);
    // On failure *name stays unwritten, so the caller has nothing to free.
    if (status.IsFatal()) return;
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return fail(status, __LINE__, kelvornErrOutOfMemory);
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *name = copy;
}

}  // namespace kelvorndb
