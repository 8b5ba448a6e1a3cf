// Exports that create, find, delete, search and lock objects, handle
// references and error objects, and merge.
#include "database/api/ErrorObjects.h"
#include "database/api/ExportFrame.h"
#include "database/api/LastReadCache.h"
#include "database/core/DbCoreState.h"
#include "database/core/PropertyIds.h"
#include "database/merge/Merge.h"
#include "database/objects/ObjectModel.h"
#include "database/objects/SearchDatabase.h"
#include "database/props/AttribMan.h"
#include "kelvornDB.h"

using namespace kelvorndb;

namespace {

constexpr uint32_t kClusterClass = 0x10000;

// Classes dbaMerge accepts as a source. The target is held to kClusterClass alone, so a frame
// (0x20000) can be merged into a cluster but not the other way round. Codes outside the list, 0
// included, are refused.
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

void dbaCreateObject(tDbObjectRef ParentObjRef, uint32_t Class, const char* Name, tDbObjectRef* DbObjectRef,
                     cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        // Both pointers are checked before the next line writes 0, so each later failure leaves
        // the caller with reference 0 and not with an old value.
        if (!Name || !DbObjectRef) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        *DbObjectRef = 0;
        if (isErrorObjectRef(ParentObjRef)) return errorObjectCheck(ParentObjRef, status, __LINE__);
        // resolveRef gets the status itself, so on an invalid row the lambda only returns and adds
        // no second error. The other exports here rely on the same split.
        const DbRowHandle parent = resolveRef(ParentObjRef, status, __LINE__);
        if (!parent.isValid()) return;
        // A new object can take the row id of a deleted one.
        resetLastRead(parent.index);
        attribMan().ForgetDatabase(parent.index);
        DbRowHandle created;
        sqlCreateObject(RefRegistry::classOf(ParentObjRef), parent, Class, Name, &created, status);
        if (status.IsFatal()) return;
        const uint32_t ref = refRegistry().findOrCreate(Class, created);
        if (ref == 0) {
            // No reference can be issued: the object goes again.
            cEnsStatus undo;
            // The undo has a status of its own, so its outcome cannot mix with the error reported
            // to the caller, which is kelvornErrInternal whether or not the row could be removed.
            sqlDeleteObject(created, Class, undo);
            return setExportStatus(status, __LINE__, kelvornErrInternal);
        }
        *DbObjectRef = ref;
    });
}

// An object that does not exist is no error of this export: if the search ends without a fatal
// status and without a row, the reference stays 0 and nothing is added to the status. Callers must
// test the reference as well as the status.
void dbaFindObject(tDbObjectRef ParentObjectRef, uint32_t Class, const char* ObjectName, tDbObjectRef* DbObjectRef,
                   cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        if (!DbObjectRef) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        *DbObjectRef = 0;
        if (isErrorObjectRef(ParentObjectRef)) return errorObjectCheck(ParentObjectRef, status, __LINE__);
        const DbRowHandle parent = resolveRef(ParentObjectRef, status, __LINE__);
        if (!parent.isValid()) return;
        // Checked only after the parent is resolved, so a bad parent together with a null name
        // reports the parent's error.
        if (!ObjectName) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        DbRowHandle found;
        sqlFindObject(RefRegistry::classOf(ParentObjectRef), parent, Class, ObjectName, &found, status);
        if (status.IsFatal() || !found.isValid()) return;
        *DbObjectRef = refRegistry().findOrCreate(Class, found);
    });
}

// Removes the row first and its reference second. The checks for an error object, an unknown
// reference and a lock come before any cache or row is touched, so a refused call changes nothing.
void dbaDeleteObject(tDbObjectRef DbObjectRef, cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        if (isErrorObjectRef(DbObjectRef)) {
            int32_t stored = 0;
            // An error object is not deleted here; the call answers with the code stored in it. If
            // the object is unknown or holds 0 there is no error to pass on, so
            // kelvornErrDbNotOpen stands in and the call does not look like a success.
            if (!findErrorObject(DbObjectRef, &stored) || stored == 0)
                return setExportStatus(status, __LINE__, kelvornErrDbNotOpen);
            return setExportStatus(status, __LINE__, stored);
        }
        DbRowHandle row = resolveRef(DbObjectRef, status, __LINE__);
        if (!row.isValid()) return;
        if (isObjectLocked(RefRegistry::classOf(DbObjectRef), row))
            return setExportStatus(status, __LINE__, kelvornErrDbObjectLocked);
        // Both caches are dropped before the row goes, because its row id can be given to a new
        // object, which would then be answered with the old values.
        resetLastRead(row.index);
        attribMan().ForgetDatabase(row.index);
        sqlDeleteObject(row, RefRegistry::classOf(DbObjectRef), status);
        // After a fatal delete the reference stays registered, so the caller can still use it for
        // the object.
        if (!status.IsFatal()) refRegistry().remove(DbObjectRef);
    });
}

void dbaSearchDatabase(tDbObjectRef databaseRef, const void* query, void* results, uint32_t* numResults,
                       uint32_t* numTotalResults, cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        if (isErrorObjectRef(databaseRef)) return errorObjectCheck(databaseRef, status, __LINE__);
        const DbRowHandle database = resolveRef(databaseRef, status, __LINE__);
        if (!database.isValid()) return;
        if (!query || !numResults || !numTotalResults) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        // The untyped pointers are cast without a check: `query` must point to a DbSearchQuery and
        // `results` to DbSearchResult elements. Only the database slot is passed on, not the row.
        sqlSearchDatabase(database.index, *static_cast<const DbSearchQuery*>(query),
                          static_cast<DbSearchResult*>(results), numResults, numTotalResults, status);
    });
}

// Takes the class from the reference value through classOf, with neither lock nor status and
// without resolving a row. The answer therefore does not tell whether the object still exists.
// `Class` may be null, as the code is also returned.
uint32_t dbaGetReferenceClass(tDbObjectRef DbObjectRef, uint32_t* Class) {
    uint32_t classCode = RefRegistry::classOf(DbObjectRef);
    if (Class) *Class = classCode;
    return classCode;
}

// Composes the reference from the slot of the resolved row, with 0 and 1 as the other parts: an
// object in slot 3 gives makeObjectRef(3, 0, 1). On an error *databaseRef keeps its old value,
// since it is not set to 0 first.
void dbaGetDatabaseRefFromObjRef(tDbObjectRef anyDbObjectRef, tDbObjectRef* databaseRef, cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        if (!databaseRef) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        if (isErrorObjectRef(anyDbObjectRef)) return errorObjectCheck(anyDbObjectRef, status, __LINE__);
        DbRowHandle row = resolveRef(anyDbObjectRef, status, __LINE__);
        if (!row.isValid()) return;
        *databaseRef = makeObjectRef(row.index.value, 0, 1);
    });
}

// The status parameter is ignored, so an unknown reference shows only as the answer 0.
uint8_t dbaCheckSameDatabase(tDbObjectRef ref1, tDbObjectRef ref2, cEnsStatus*) {
    uint8_t same = 0;
    runLocked(nullptr, __LINE__, [&](cEnsStatus&) {
        DbIndex first = refRegistry().lookup(ref1).index;
        DbIndex second = refRegistry().lookup(ref2).index;
        // Without the validity test two unknown references would compare equal through their
        // invalid indexes and pass as the same database.
        same = first.isValid() && first == second ? 1 : 0;
    });
    return same;
}

void dbaGetLastUndefinedReqPropID(tDbObjectRef DbObjectRef, uint32_t* PropertyID, cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        if (isErrorObjectRef(DbObjectRef)) return errorObjectCheck(DbObjectRef, status, __LINE__);
        // A plain lookup is enough because only the slot is needed, not the row. It reports
        // nothing itself, so the next line sets the error.
        DbIndex index = refRegistry().lookup(DbObjectRef).index;
        if (!index.isValid()) return setExportStatus(status, __LINE__, kelvornErrDbNotOpen);
        if (int32_t code = openDbTable().getLastUndefinedProp(index, PropertyID); code != 0)
            setExportStatus(status, __LINE__, code);
    });
}

// The new reference stands for an error code. Exports recognise it with isErrorObjectRef and take
// their error branch before they try to resolve a row.
void dbaCreateErrorObject(int32_t errStatus, tDbObjectRef* errorRef, cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        if (!errorRef) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        *errorRef = createErrorObject(errStatus);
    });
}

tDbLockHandle dbaLockDatabaseObject(tDbObjectRef DbObjectRef, cEnsStatus* st) {
    tDbLockHandle handle = nullptr;
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        // A status that is already fatal on entry means no lock is taken and null is returned, so
        // a caller that chains calls on one status must test the handle.
        if (status.IsFatal()) return;
        DbRowHandle row = resolveRef(DbObjectRef, status, __LINE__);
        if (!row.isValid()) return;
        // The lock is requested with the registered database name besides the class and the row.
        // dbaDeleteObject and dbaSetProperty refuse objects for which isObjectLocked answers true.
        handle = objectLockCache().Lock(openDbTable().registeredName(row.index).c_str(),
                                        RefRegistry::classOf(DbObjectRef), row);
    });
    return handle;
}

// There is no status to fill, so the caller learns nothing about the outcome.
void dbaUnlockDatabaseObject(tDbLockHandle lockHandle) {
    runLocked(nullptr, __LINE__, [&](cEnsStatus&) { objectLockCache().Unlock(lockHandle); });
}

void dbaMerge(tDbObjectRef TargetClusterRef, tDbObjectRef SourceObjRef, uint32_t CopyMode, const char* Prefix,
              uint32_t WaitForComplete, uint32_t* PercentComplete, cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        // A null progress pointer is recorded as an internal error with component and file, unlike
        // the kelvornErrBadArgument used for the class checks below.
        if (!PercentComplete) return status.SetInternalError(kDbComponent, kFileExports, __LINE__);
        if (isErrorObjectRef(TargetClusterRef)) return errorObjectCheck(TargetClusterRef, status, __LINE__);
        if (isErrorObjectRef(SourceObjRef)) return errorObjectCheck(SourceObjRef, status, __LINE__);
        const DbRowHandle target = resolveRef(TargetClusterRef, status, __LINE__);
        if (!target.isValid()) return;
        const DbRowHandle source = resolveRef(SourceObjRef, status, __LINE__);
        if (!source.isValid()) return;
        // The classes are compared only after both references resolve, so a stale reference
        // reports its own error and not a wrong class.
        if (RefRegistry::classOf(TargetClusterRef) != kClusterClass)
            return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        if (!isMergeSourceClass(RefRegistry::classOf(SourceObjRef)))
            return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        // The merge writes into the target's database, so the attribute answer kept for that slot
        // is dropped before it starts.
        attribMan().ForgetDatabase(target.index);
        merge::runMerge(target, source, RefRegistry::classOf(SourceObjRef), CopyMode, Prefix, WaitForComplete != 0,
                        PercentComplete, status);
    });
}
