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

constexpr size_t kMaxAttributeName = 128;

bool attributeNameAccepted(const char* name) {
    return name != nullptr && strnlen(name, kMaxAttributeName + 1) <= kMaxAttributeName;
}

}  // namespace

int32_t importAddAttribute(DbIndex* database, uint32_t objectType, ImportObjectId id, const char* name,
                           const char* value, uint8_t isDefault) {
    try {
        OpenDatabaseRecord* record = nullptr;
        if (int32_t code = resolveImportDatabase(database, &record); code != 0) return KEL_IMPORT_FAIL(code);
        if (!attributeNameAccepted(name) || id > kMaxImportObjectId) return KEL_IMPORT_FAIL(kelvornErrBadArgument);
        const char* sql = nullptr;
        switch (objectType) {
            case CLUSTER: sql = "INSERT INTO tCluAttrs(idCluster,name,value,isDef) VALUES(?,?,?,?)"; break;
            case TRIGGERING: sql = "INSERT INTO tFrmAttrs(idTrig,name,value,isDef) VALUES(?,?,?,?)"; break;
            case SIGNAL: sql = "INSERT INTO tSigAttrs(idSigInst,name,value,isDef) VALUES(?,?,?,?)"; break;
            case ECU: sql = "INSERT INTO tECUAttrs(idCon,name,value,isDef) VALUES(?,?,?,?)"; break;
            default: return 0;  // accepted, nothing stored
        }
        const int rc = importExec(*record, sql, static_cast<uint32_t>(id), name, value,
                                  static_cast<uint32_t>(isDefault));
        return KEL_IMPORT_FAIL(importSqlStatus(rc, true));
    } catch (...) {
        return KEL_IMPORT_FAIL(statusFromCurrentException());
    }
}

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
            default: classCode = 0; break;
        }
        const int rc = importExec(*record, "INSERT INTO tAttrEnums(type,name,value) VALUES(?,?,?)", classCode, name, value);
        return KEL_IMPORT_FAIL(importSqlStatus(rc, true));
    } catch (...) {
        return KEL_IMPORT_FAIL(statusFromCurrentException());
    }
}

int32_t importAddValueTable(DbIndex* database, ImportObjectId sigInstId, const char* valueTable) {
    try {
        OpenDatabaseRecord* record = nullptr;
        if (int32_t code = resolveImportDatabase(database, &record); code != 0) return KEL_IMPORT_FAIL(code);
        if (sigInstId > kMaxImportObjectId) return KEL_IMPORT_FAIL(kelvornErrBadArgument);
        const int rc = importExec(*record, "INSERT INTO tVTables(idSigInst,vtable) VALUES(?,?)",
                                  static_cast<uint32_t>(sigInstId), valueTable);
        return KEL_IMPORT_FAIL(importSqlStatus(rc, true));
    } catch (...) {
        return KEL_IMPORT_FAIL(statusFromCurrentException());
    }
}

}  // namespace kelvorndb
