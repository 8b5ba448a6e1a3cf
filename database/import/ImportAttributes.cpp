// Attributes, attribute enumerations and value tables of the DBC and KCD
// reader.
#include <cstring>

#include "database/core/DbCoreState.h"
#include "database/core/SqlHelpers.h"
#include "database/import/ImportInterface.h"
#include "database/import/ImportSupport.h"
#include "database/open/ExceptionStatus.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

// Counted in bytes without the terminator, so multi-byte characters use up more than one.
constexpr size_t kMaxAttributeName = 128;

// Looks at no more than 129 bytes, enough to tell a name that is too long without reading on to
// its end. 128 bytes pass, 129 do not; null is refused and an empty name is accepted.
bool attributeNameAccepted(const char* name) {
    return name != nullptr && strnlen(name, kMaxAttributeName + 1) <= kMaxAttributeName;
}

}  // namespace

// Adds one attribute value to one object. The database, name and id are checked before the object
// type, so a bad name is an error even for a type that stores nothing. Exceptions are turned into
// a status code and do not reach the caller.
int32_t importAddAttribute(DbIndex* database, uint32_t objectType, ImportObjectId id, const char* name,
                           const char* value, uint8_t isDefault) {
    try {
        OpenDatabaseRecord* record = nullptr;
        if (int32_t code = resolveImportDatabase(database, &record); code != 0) return KEL_IMPORT_FAIL(code);
        if (!attributeNameAccepted(name) || id > kMaxImportObjectId) return KEL_IMPORT_FAIL(kelvornErrBadArgument);
        const char* table = nullptr;
        const char* idColumn = nullptr;
        // Each kind of object has its own table and its own id column, so `id` must belong to the
        // kind given. Past the switch both pointers are set, because the default case returns.
        switch (objectType) {
            case CLUSTER: table = "tCluAttrs", idColumn = "idCluster"; break;
            case TRIGGERING: table = "tFrmAttrs", idColumn = "idTrig"; break;
            case SIGNAL: table = "tSigAttrs", idColumn = "idSigInst"; break;
            case ECU: table = "tECUAttrs", idColumn = "idCon"; break;
            default: return 0;  // accepted, nothing stored
        }
        ImportObjectId row = 0;
        const int rc = importInsertRow(*record, table,
                                       {{idColumn, static_cast<int64_t>(id)},
                                        {"name", importText(name)},
                                        {"value", importText(value)},
                                        {"isDef", int64_t{isDefault}}},
                                       &row);
        return KEL_IMPORT_FAIL(importSqlStatus(rc, true));
    } catch (...) {
        return KEL_IMPORT_FAIL(statusFromCurrentException());
    }
}

// Stores an enumeration for a kind of object, not for a single one, so there is no id to check.
// All kinds share one table and are told apart by the class code in the type column: SIGNAL is
// stored as 0x30000, for example.
int32_t importAddAttributeEnum(DbIndex* database, uint32_t objectType, const char* name, const char* value) {
    try {
        OpenDatabaseRecord* record = nullptr;
        if (int32_t code = resolveImportDatabase(database, &record); code != 0) return KEL_IMPORT_FAIL(code);
        if (!attributeNameAccepted(name)) return KEL_IMPORT_FAIL(kelvornErrBadArgument);
        uint32_t classCode = 0;
        switch (objectType) {
            case CLUSTER: classCode = 0x10000; break;
            case TRIGGERING: classCode = 0x20000; break;
            case SIGNAL: classCode = 0x30000; break;
            case ECU: classCode = 0x50000; break;
            // Unlike in importAddAttribute, an object type without a case is still stored, with
            // type 0.
            default: classCode = 0; break;
        }
        ImportObjectId row = 0;
        const int rc = importInsertRow(*record, "tAttrEnums",
                                       {{"type", int64_t{classCode}}, {"name", importText(name)}, {"value", importText(value)}},
                                       &row);
        return KEL_IMPORT_FAIL(importSqlStatus(rc, true));
    } catch (...) {
        return KEL_IMPORT_FAIL(statusFromCurrentException());
    }
}

// Adds one row for each call and passes the table's text on whole, without parsing it here.
int32_t importAddValueTable(DbIndex* database, ImportObjectId sigInstId, const char* valueTable) {
    try {
        OpenDatabaseRecord* record = nullptr;
        if (int32_t code = resolveImportDatabase(database, &record); code != 0) return KEL_IMPORT_FAIL(code);
        // Only the upper limit is tested; whether the signal instance exists is not looked up
        // here.
        if (sigInstId > kMaxImportObjectId) return KEL_IMPORT_FAIL(kelvornErrBadArgument);
        ImportObjectId row = 0;
        const int rc = importInsertRow(*record, "tVTables",
                                       {{"idSigInst", static_cast<int64_t>(sigInstId)}, {"vtable", importText(valueTable)}},
                                       &row);
        // The result tells only whether the insert worked; the new row's id is not handed back to
        // the caller.
        return KEL_IMPORT_FAIL(importSqlStatus(rc, true));
    } catch (...) {
        return KEL_IMPORT_FAIL(statusFromCurrentException());
    }
}

}  // namespace kelvorndb
