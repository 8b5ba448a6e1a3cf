/*
 * Maps error-object references to stored statuses in one process-wide table. createErrorObject
 * hands out the references, errorObjectCheck turns one back into a status, and removal forgets it.
 * The table has no lock of its own, so calls that may overlap must be serialised by the caller.
 */
#include "database/api/ErrorObjects.h"

#include <map>

#include "database/core/DbStatus.h"
#include "database/core/RefRegistry.h"
#include "database/open/OpenFileIds.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

struct ErrorObjectMap {
    std::map<uint32_t, int32_t> stored;
    uint32_t next = 1;
};

ErrorObjectMap& errorObjects() {
    static ErrorObjectMap map;
    return map;
}

}  // namespace

bool isErrorObjectRef(DbObjectRef ref) { return RefRegistry::classOf(ref) == kErrorObjectClassCode; }

DbObjectRef createErrorObject(int32_t storedStatus) {
    ErrorObjectMap& map = errorObjects();
    // The number sits in the low bits: 1 gives 0x8F000001 and 4095 gives 0x8F000FFF.
    DbObjectRef ref = kErrorObjectBase | map.next;
    // After 4095 the count restarts at 1. Removing an entry does not free its number earlier.
    map.next = map.next >= kMaxErrorObjectNumber ? 1 : map.next + 1;
    map.stored[ref] = storedStatus;
    return ref;
}

bool findErrorObject(DbObjectRef ref, int32_t* storedStatus) {
    const ErrorObjectMap& map = errorObjects();
    auto found = map.stored.find(ref);
    if (found == map.stored.end()) return false;
    if (storedStatus) *storedStatus = found->second;
    return true;
}

void removeErrorObject(DbObjectRef ref) { errorObjects().stored.erase(ref); }

void errorObjectCheck(DbObjectRef ref, cEnsStatus& status, uint32_t line) {
    int32_t stored = 0;
    if (!findErrorObject(ref, &stored)) return setDbStatus(status, kFileExports, line, kelvornErrDbNotOpen);
    setDbStatus(status, kFileExports, line, stored);
}

void resetErrorObjects() { errorObjects() = ErrorObjectMap{}; }

}  // namespace kelvorndb
