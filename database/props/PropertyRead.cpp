/*
 * Reads one property of a row by trying two sources in turn. getPropertyFromSql checks that the
 * value's alternative fits the property's type byte, then asks the class readers, and turns to the
 * accessors in readDerived when they report the property as not served. Accessors throw, while
 * callers expect a status, so readDerived translates each exception at that border.
 */
#include "database/props/PropertyRead.h"

#include <memory>
#include <new>

#include "database/core/DbStatus.h"
#include "database/core/PropertyIds.h"
#include "database/props/ClassPropertyReaders.h"
#include "database/props/PropsFileIds.h"
#include "database/props/SqlAccessors.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

void fail(cEnsStatus& status, uint32_t line, int32_t code) { setDbStatus(status, kFilePropertyFromSql, line, code); }

// The derived path: the accessor of the row's class answers.
void readDerived(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status) {
    try {
        auto sql = std::make_shared<SqlDatabaseAccessor>(row.index);
        std::unique_ptr<iPropertyAccessorGetProperty> accessor;
        switch (propertyClassNumber(propertyId)) {
            case 1: accessor = std::make_unique<ClusterPropertyAccessor>(sql); break;
            case 8: accessor = std::make_unique<PduPropertyAccessor>(sql); break;
            default: throwDbError(kFilePropertyFromSql, __LINE__, kelvornErrPropertyNotServed);
        }
        accessor->GetProperty(row, propertyId, value);
    } catch (const nZOVURA000::cExceptionBase& e) {
        // Comes first so that an exception carrying its own status keeps its code; the handlers
        // below only have a general code to give.
        status.Merge(e.GetStatus());
    } catch (const std::bad_alloc&) {
        fail(status, __LINE__, kelvornErrOutOfMemory);
    } catch (const std::exception&) {
        status.SetInternalError(kDbComponent, kFilePropertyFromSql, __LINE__);
    }
}

// Ids no class reader serves: asking the class reader first would only
// cost it a row read and a thrown 0xBFF6308D.
bool servedOnlyDerived(uint32_t propertyId) { return propertyId == qvPropPDU_PayloadLen; }

}  // namespace

void getPropertyFromSql(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status) {
    if (status.IsFatal()) return;
    const uint32_t type = propertyValueType(propertyId);
    const int alternative = readAlternativeOf(type);
    if (alternative < 0) return fail(status, __LINE__, kelvornErrPropertyNotServed);
    // The readers fetch the alternative by type, so a value made for another property is stopped
    // here as an internal error.
    if (static_cast<int>(value.index()) != alternative)
        return status.SetInternalError(kDbComponent, kFilePropertyFromSql, __LINE__);

    if (servedOnlyDerived(propertyId)) return readDerived(row, propertyId, value, status);
    if (type == 0x03 || type == 0x08 || type == 0x0A || type == 0x06) {
        // Readers fill a fresh value; a failed read leaves the caller's untouched.
        PropertyValue read = makeReadValue(propertyId);
        getClassProperty(row, propertyId, read, status);
        // A reference list is handed over even after a failed read, unlike the other types in this
        // branch.
        if (!status.IsFatal() || type == 0x06) value = std::move(read);
    } else {
        getClassProperty(row, propertyId, value, status);
    }
    if (status.IsFatal() && status.GetCode() == kelvornErrPropertyNotServed) {
        // The not-served error must be cleared before the second attempt, or it would stay in the
        // status after a successful read. If no accessor knows the property either, readDerived
        // sets the same code again.
        status.Clear();
        readDerived(row, propertyId, value, status);
    }
}

}  // namespace kelvorndb
