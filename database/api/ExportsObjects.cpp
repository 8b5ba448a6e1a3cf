// Exports that create, find, delete, search and lock objects, handle
// references and error objects, and merge.
#include "database/api/ErrorObjects.h"
#include "database/api/ExportFrame.h"
#include "database/api/LastReadCache.h"
#include "database/core/DbCoreState.h"
#include "database/core/PropertyIds.h"
#include "kelvornDB.h"

using namespace kelvorndb;

namespace {

constexpr uint32_t kClusterClass = 0x10000;

bool isMergeSourceClass(uint32_t classCode) {
    switch (classCode) {
        case 0x10000:  // cluster
        case 0x20000:  // frame
        case 0x50000:  // ECU
        case 0x60000:  // LIN schedule
        case 0x80000:  // PDU
            return true;
        default:
            return false;
    }
}

}  // namespace

void dbaCreateObject(tDbObjectRef ParentObjRef, uint32_t, const char* Name, tDbObjectRef* DbObjectRef,
                     cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        if (!Name || !DbObjectRef) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        *DbObjectRef = 0;
        if (isErrorObjectRef(ParentObjRef)) return errorObjectCheck(ParentObjRef, status, __LINE__);
        if (!resolveRef(ParentObjRef, status, __LINE__).isValid()) return;
        reportNotServed(status, __LINE__);
    });
}

void dbaFindObject(tDbObjectRef ParentObjectRef, uint32_t, const char*, tDbObjectRef* DbObjectRef, cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        if (!DbObjectRef) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        *DbObjectRef = 0;
        if (isErrorObjectRef(ParentObjectRef)) return errorObjectCheck(ParentObjectRef, status, __LINE__);
        if (!resolveRef(ParentObjectRef, status, __LINE__).isValid()) return;
        reportNotServed(status, __LINE__);
    });
}

void dbaDeleteObject(tDbObjectRef DbObjectRef, cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        if (isErrorObjectRef(DbObjectRef)) {
            int32_t stored = 0;
            if (!findErrorObject(DbObjectRef, &stored) || stored == 0)
                return setExportStatus(status, __LINE__, kelvornErrDbNotOpen);
            return setExportStatus(status, __LINE__, stored);
        }
        DbRowHandle row = resolveRef(DbObjectRef, status, __LINE__);
        if (!row.isValid()) return;
        if (isObjectLocked(RefRegistry::classOf(DbObjectRef), row))
            return setExportStatus(status, __LINE__, kelvornErrDbObjectLocked);
        resetLastRead(row.index);
        reportNotServed(status, __LINE__);
    });
}

void dbaSearchDatabase(tDbObjectRef databaseRef, const void*, void*, uint32_t*, uint32_t*, cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        if (isErrorObjectRef(databaseRef)) return errorObjectCheck(databaseRef, status, __LINE__);
        if (!resolveRef(databaseRef, status, __LINE__).isValid()) return;
        reportNotServed(status, __LINE__);
    });
}

uint32_t dbaGetReferenceClass(tDbObjectRef DbObjectRef, uint32_t* Class) {
    uint32_t classCode = RefRegistry::classOf(DbObjectRef);
    if (Class) *Class = classCode;
    return classCode;
}

void dbaGetDatabaseRefFromObjRef(tDbObjectRef anyDbObjectRef, tDbObjectRef* databaseRef, cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        if (!databaseRef) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        if (isErrorObjectRef(anyDbObjectRef)) return errorObjectCheck(anyDbObjectRef, status, __LINE__);
        DbRowHandle row = resolveRef(anyDbObjectRef, status, __LINE__);
        if (!row.isValid()) return;
        *databaseRef = makeObjectRef(row.index.value, 0, 1);
    });
}

uint8_t dbaCheckSameDatabase(tDbObjectRef ref1, tDbObjectRef ref2, cEnsStatus*) {
    DbIndex first = refRegistry().lookup(ref1).index;
    DbIndex second = refRegistry().lookup(ref2).index;
    return first.isValid() && first == second ? 1 : 0;
}

void dbaGetLastUndefinedReqPropID(tDbObjectRef DbObjectRef, uint32_t* PropertyID, cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        if (isErrorObjectRef(DbObjectRef)) return errorObjectCheck(DbObjectRef, status, __LINE__);
        DbIndex index = refRegistry().lookup(DbObjectRef).index;
        if (!index.isValid()) return setExportStatus(status, __LINE__, kelvornErrDbNotOpen);
        if (int32_t code = openDbTable().getLastUndefinedProp(index, PropertyID); code != 0)
            setExportStatus(status, __LINE__, code);
    });
}

void dbaCreateErrorObject(int32_t errStatus, tDbObjectRef* errorRef, cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        if (!errorRef) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        *errorRef = createErrorObject(errStatus);
    });
}

tDbLockHandle dbaLockDatabaseObject(tDbObjectRef DbObjectRef, cEnsStatus* st) {
    tDbLockHandle handle = nullptr;
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        if (status.IsFatal()) return;
        DbRowHandle row = resolveRef(DbObjectRef, status, __LINE__);
        if (!row.isValid()) return;
        handle = objectLockCache().Lock(openDbTable().registeredName(row.index).c_str(),
                                        RefRegistry::classOf(DbObjectRef), row);
    });
    return handle;
}

void dbaUnlockDatabaseObject(tDbLockHandle lockHandle) {
    runLocked(nullptr, __LINE__, [&](cEnsStatus&) { objectLockCache().Unlock(lockHandle); });
}

void dbaMerge(tDbObjectRef TargetClusterRef, tDbObjectRef SourceObjRef, uint32_t, const char*, uint32_t,
              uint32_t* PercentComplete, cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        if (!PercentComplete) return status.SetInternalError(kDbComponent, kFileExports, __LINE__);
        if (isErrorObjectRef(TargetClusterRef)) return errorObjectCheck(TargetClusterRef, status, __LINE__);
        if (isErrorObjectRef(SourceObjRef)) return errorObjectCheck(SourceObjRef, status, __LINE__);
        if (!resolveRef(TargetClusterRef, status, __LINE__).isValid()) return;
        if (!resolveRef(SourceObjRef, status, __LINE__).isValid()) return;
        if (RefRegistry::classOf(TargetClusterRef) != kClusterClass)
            return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        if (!isMergeSourceClass(RefRegistry::classOf(SourceObjRef)))
            return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        reportNotServed(status, __LINE__);
        *PercentComplete = 0;
    });
}
