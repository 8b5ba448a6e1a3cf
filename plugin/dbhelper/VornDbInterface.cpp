/*
 * Passes each database call straight to the matching function of the linked library, with the
 * arguments in the same order. Nothing is checked, cached or translated on the way, so errors
 * reach the caller exactly as the library writes them into the status.
 */
#include "plugin/dbhelper/VornDbInterface.h"

#include "kelvornDB.h"

namespace keldynlibgen {

void ImplicitVornDb::OpenDatabase(uint8_t implicitOpen, const char* name, uint32_t* databaseRef,
                                  cEnsStatus* status) {
    dbaOpenDatabase(implicitOpen, name, databaseRef, status);
}

void ImplicitVornDb::CloseDatabase(uint8_t implicitClose, uint32_t databaseRef, uint8_t force, cEnsStatus* status) {
    dbaCloseDatabase(implicitClose, databaseRef, force, status);
}

void ImplicitVornDb::FindObject(uint32_t parentRef, uint32_t classCode, const char* name, uint32_t* ref,
                                cEnsStatus* status) {
    dbaFindObject(parentRef, classCode, name, ref, status);
}

void ImplicitVornDb::GetPropertySize(uint32_t ref, uint32_t propertyId, uint32_t* size, cEnsStatus* status) {
    dbaGetPropertySize(ref, propertyId, size, status);
}

void ImplicitVornDb::GetProperty(uint32_t ref, uint32_t propertyId, uint32_t size, void* value,
                                 cEnsStatus* status) {
    dbaGetProperty(ref, propertyId, size, value, status);
}

// The library function takes no status, so the parameter stays unnamed and the caller's status is
// left untouched; it says nothing about whether the lookup worked.
void ImplicitVornDb::GetReferenceClass(uint32_t ref, uint32_t* classOut, cEnsStatus*) {
    dbaGetReferenceClass(ref, classOut);
}

void* ImplicitVornDb::LockDatabaseObject(uint32_t ref, cEnsStatus* status) {
    return dbaLockDatabaseObject(ref, status);
}

void ImplicitVornDb::UnlockDatabaseObject(void* lockHandle) { dbaUnlockDatabaseObject(lockHandle); }

}  // namespace keldynlibgen
