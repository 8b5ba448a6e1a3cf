/*
 * Gives the class readers one way to handle failures: the query and dispatch wrappers turn error
 * codes and error statuses into exceptions, and currentExceptionStatus turns the exception back
 * into a status at the reader's edge.
 */
#include "database/propread/ReaderSupport.h"

#include <exception>

#include "database/core/DbCoreState.h"
#include "database/core/SqlHelpers.h"
#include "database/core/SqlQueries.h"
#include "database/props/PropertyRead.h"

namespace kelvorndb::propread {

void recordUndefined(DbIndex index, uint32_t propertyId) { openDbTable().setLastUndefinedProp(index, propertyId); }

cEnsStatus currentExceptionStatus() {
    cEnsStatus status;
    try {
        // Rethrown so that the handlers below can sort it by type; with no exception in flight
        // this would end the program.
        throw;
    } catch (const nZOVURA000::cExceptionBase& e) {
        status = e.GetStatus();
    } catch (const std::bad_alloc&) {
        setDbStatus(status, kFileReaders, __LINE__, kelvornErrOutOfMemory);
    } catch (...) {
        status.SetInternalError(kDbComponent, kFileReaders, __LINE__);
    }
    return status;
}

std::vector<uint32_t> listRowIds(DbIndex index, uint32_t listKind, uint32_t parentKind, uint32_t parentRow) {
    uint32_t* rows = nullptr;
    const int32_t code = queryRowIds(index, listKind, parentKind, parentRow, &rows);
    // Owned before the code is checked, so a list returned along with an error is released too.
    RowIdArrayPtr owned(rows);
    if (code != 0) fail(__LINE__, code);
    return std::vector<uint32_t>(owned.get(), owned.get() + countRowIds(owned.get()));
}

PropertyValue readOther(const DbRowHandle& row, uint32_t propertyId) {
    PropertyValue value = makeReadValue(propertyId);
    cEnsStatus status;
    getPropertyFromSql(row, propertyId, value, status);
    throwIfFatal(status);
    return value;
}

}  // namespace kelvorndb::propread
