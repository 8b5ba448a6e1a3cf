// Property exports: the class, pointer, lock and size checks of the frame.
// Reading and writing the values arrive with the property layer.
#include <cstring>

#include "database/api/ErrorObjects.h"
#include "database/api/ExportFrame.h"
#include "database/api/LastReadCache.h"
#include "database/core/DbCoreState.h"
#include "database/core/PropertyIds.h"
#include "database/props/AttribMan.h"
#include "database/props/PropertyRead.h"
#include "database/propwrite/SetProperty.h"
#include "kelvornDB.h"

using namespace kelvorndb;

namespace {

// Fixed sizes dbaSetProperty checks when a value is given.
int32_t checkSetPropertySize(uint32_t propertyId, uint32_t size, const void* value) {
    // Types 0x00, 0x05 and 0x0E need 4 bytes, 0x01 needs 8 and 0x02 needs 1; a size of 4 for type
    // 0x01 is refused. A null value passes with any size, since dbaSetProperty judges null later.
    // Types without a case, such as 0x03, are not checked for size here.
    switch (propertyValueType(propertyId)) {
        case 0x00:
        case 0x05:
        case 0x0E:
            return value && size != 4 ? kelvornErrBadArgument : 0;
        case 0x01:
            return value && size != 8 ? kelvornErrBadArgument : 0;
        case 0x02:
            return value && size != 1 ? kelvornErrBadArgument : 0;
        default:
            return 0;
    }
}

// Types dbaSetProperty hands to the write layer. Of 0x00 to 0x0F, the types 0x04, 0x07, 0x0B, 0x0C
// and 0x0D are left out and end in kelvornErrPropertyNotServed.
bool isSettableType(uint32_t type) {
    switch (type) {
        case 0x00: case 0x01: case 0x02: case 0x03: case 0x05: case 0x06:
        case 0x08: case 0x09: case 0x0A: case 0x0E: case 0x0F:
            return true;
        default:
            return false;
    }
}

}  // namespace

void dbaGetPropertySize(tDbObjectRef DbObjectRef, uint32_t PropertyID, uint32_t* PropertySize, cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        checkPropertyClass(DbObjectRef, PropertyID, &findErrorObject);
        if (!PropertySize) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        *PropertySize = 0;
        const DbRowHandle row = resolveRef(DbObjectRef, status, __LINE__);
        if (!row.isValid()) return;
        // The null buffer makes this a size query. lastReadEntry is passed as a function, so the
        // read layer can reach the slot's cache entry and a following dbaGetProperty can use it.
        getPropertyForApi(DbObjectRef, row, PropertyID, PropertySize, nullptr, &lastReadEntry, status);
    });
}

void dbaGetProperty(tDbObjectRef DbObjectRef, uint32_t PropertyID, uint32_t PropertySize, void* PropertyValue,
                    cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        checkPropertyClass(DbObjectRef, PropertyID, &findErrorObject);
        // Null is accepted only together with size 0; null with a size would promise a buffer that
        // is not there.
        if (!PropertyValue && PropertySize != 0) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        const DbRowHandle row = resolveRef(DbObjectRef, status, __LINE__);
        if (!row.isValid()) return;
        // No buffer: a size query whose size is not handed out.
        uint32_t size = PropertySize;
        getPropertyForApi(DbObjectRef, row, PropertyID, &size, PropertyValue, &lastReadEntry, status);
    });
}

// The order of the checks fixes which error wins: reference, lock, class, size, type, then null
// value. Nothing is written until all have passed.
void dbaSetProperty(tDbObjectRef DbObjectRef, uint32_t PropertyID, uint32_t PropertySize, const void* PropertyValue,
                    cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        if (isErrorObjectRef(DbObjectRef)) return errorObjectCheck(DbObjectRef, status, __LINE__);
        DbRowHandle row = resolveRef(DbObjectRef, status, __LINE__);
        if (!row.isValid()) return;
        const uint32_t classCode = RefRegistry::classOf(DbObjectRef);
        if (isObjectLocked(classCode, row)) return setExportStatus(status, __LINE__, kelvornErrDbObjectLocked);
        // Bits 16 to 23 of the property id hold the class it belongs to. An id of 0x00020005 gives
        // 0x00020000 and so fits a reference of class 0x20000 only. A mismatch is answered with
        // kelvornErrDbNotOpen.
        if (classCode != (PropertyID & 0x00FF0000)) return setExportStatus(status, __LINE__, kelvornErrDbNotOpen);
        if (int32_t code = checkSetPropertySize(PropertyID, PropertySize, PropertyValue); code != 0)
            return setExportStatus(status, __LINE__, code);
        // Dropped before the write so that no later read returns the old value. If a check below
        // still refuses the call, the only cost is that the next read computes its value again.
        resetLastRead(row.index);
        const uint32_t type = propertyValueType(PropertyID);
        if (!isSettableType(type)) return setExportStatus(status, __LINE__, kelvornErrPropertyNotServed);
        // Only type 0x05 may be set with a null value. For the other types this is where null is
        // caught, because checkSetPropertySize let it through.
        if (!PropertyValue && type != 0x05) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        propwrite::setPropertyForApi(row, PropertyID, PropertySize, PropertyValue, status);
    });
}

void dbaGetDBCAttributeSize(tDbObjectRef DbObjectRef, uint32_t Mode, const char* AttributeName,
                            uint32_t* AttributeTextSize, cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        if (!AttributeName || !AttributeTextSize) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        if (isErrorObjectRef(DbObjectRef)) return errorObjectCheck(DbObjectRef, status, __LINE__);
        const DbRowHandle row = resolveRef(DbObjectRef, status, __LINE__);
        if (!row.isValid()) return;
        // Lookup leaves its answer in the shared attribute manager, and textSize reads it from
        // there. Both must stay inside one locked call, or another lookup could replace the answer
        // in between.
        attribMan().Lookup(row, static_cast<int32_t>(Mode), RefRegistry::classOf(DbObjectRef), AttributeName, status);
        if (!status.IsFatal()) *AttributeTextSize = attribMan().textSize();
    });
}

void dbaGetDBCAttribute(tDbObjectRef DbObjectRef, uint32_t Mode, const char* AttributeName, uint32_t AttributeTextSize,
                        char* AttributeText, uint8_t* IsDefault, cEnsStatus* st) {
    runLocked(st, __LINE__, [&](cEnsStatus& status) {
        if (!AttributeName || !IsDefault) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        if (isErrorObjectRef(DbObjectRef)) return errorObjectCheck(DbObjectRef, status, __LINE__);
        const DbRowHandle row = resolveRef(DbObjectRef, status, __LINE__);
        if (!row.isValid()) return;
        cAttribMan& attributes = attribMan();
        // Looks the attribute up again and does not rely on an earlier size call, so the export
        // also works alone and with a buffer size the caller already knows.
        attributes.Lookup(row, static_cast<int32_t>(Mode), RefRegistry::classOf(DbObjectRef), AttributeName, status);
        if (status.IsFatal()) return;
        // The buffer may be larger than the text but not smaller: for an answer of 12 bytes, 11 is
        // refused. In that case nothing is copied and *IsDefault stays unwritten, so there is no
        // cut text.
        if (!AttributeText || AttributeTextSize < attributes.textSize())
            return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        std::memcpy(AttributeText, attributes.text(), attributes.textSize());
        *IsDefault = attributes.isDefault();
    });
}
