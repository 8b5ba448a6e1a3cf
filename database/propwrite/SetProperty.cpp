/*
 * Takes one property value, either as a typed PropertyValue or as raw caller bytes, and routes it
 * to the writer of the object's class. Raw bytes are first checked and converted by valueForApi,
 * with references resolved to rows; dispatchValue then flattens the typed value into a pointer and
 * size, and setPropertyByClass picks the writer from a table by class number. Helpers throw on
 * failure, and runWriter, which the class writers use too, turns exceptions into the caller's
 * status. A status that is already fatal stops a call before it does anything.
 */
#include "database/propwrite/SetProperty.h"

#include <cstring>
#include <new>
#include <string>
#include <variant>

#include "database/core/DbCoreState.h"
#include "database/core/PropertyIds.h"
#include "database/merge/PropertyWriter.h"
#include "database/propread/ClassReaders.h"
#include "database/propwrite/WriterSupport.h"
#include "database/propwrite/Writers.h"
#include "kelvornProperties.h"

namespace kelvorndb::propwrite {

namespace {

// Indexed by class number, so the order is part of the contract: 0 is the database, 3 the signal,
// 4 the subframe, 8 the PDU. A new writer has to sit at the position of its class number.
constexpr ClassWriter kWriters[] = {
    &setDatabaseProperty,   &setClusterProperty,     &setFrameProperty,
    &setSignalProperty,     &setSubframeProperty,    &setEcuProperty,
    &setLinScheduleProperty, &setLinScheduleEntryProperty, &setPduProperty,
};

void setError(cEnsStatus& status, uint32_t line, int32_t code) { setDbStatus(status, kFileWriters, line, code); }

// The (data, size) pair a writer receives for the value's type byte.
void dispatchValue(const DbRowHandle& object, uint32_t propertyId, const PropertyValue& value, cEnsStatus& status) {
    // std::get throws std::bad_variant_access when the value holds another alternative;
    // runWriter's last handler makes that an internal error. The pointers passed on refer to the
    // value or to locals, so they hold only for the duration of the call.
    switch (propertyValueType(propertyId)) {
        case qvPropTypeU32: return setPropertyByClass(object, propertyId, &std::get<uint32_t>(value), 4, status);
        case qvPropTypeDouble: return setPropertyByClass(object, propertyId, &std::get<double>(value), 8, status);
        case qvPropTypeBool: {
            // Writers receive a flag as one byte holding 0 or 1, whatever the size of bool.
            const uint8_t byte = std::get<bool>(value) ? 1 : 0;
            return setPropertyByClass(object, propertyId, &byte, 1, status);
        }
        case qvPropTypeString: {
            const std::string& text = std::get<std::string>(value);
            // The size counts the terminating NUL, so "abc" is passed as 4 bytes.
            return setPropertyByClass(object, propertyId, text.c_str(), static_cast<uint32_t>(text.size() + 1), status);
        }
        // References go as the address of the handle, or of the vector of handles, with size 0.
        // The size says nothing about them, and a writer has to know the type from the property
        // id.
        case qvPropTypeRef: return setPropertyByClass(object, propertyId, &std::get<DbRowHandle>(value), 0, status);
        case qvPropTypeRefArray:
            return setPropertyByClass(object, propertyId, &std::get<std::vector<DbRowHandle>>(value), 0, status);
        case qvPropTypeU32Array: {
            const U32ArrayView& view = std::get<U32ArrayView>(value);
            // The size is in bytes, not elements: three values give 12.
            return setPropertyByClass(object, propertyId, view.data, static_cast<uint32_t>(view.bytes), status);
        }
        case qvPropTypeU64: return setPropertyByClass(object, propertyId, &std::get<uint64_t>(value), 8, status);
        case qvPropTypeByteArray: {
            const ByteArrayView& view = std::get<ByteArrayView>(value);
            return setPropertyByClass(object, propertyId, view.data, static_cast<uint32_t>(view.bytes), status);
        }
        case qvPropTypeEnum: return setPropertyByClass(object, propertyId, &std::get<EnumU32>(value).value, 4, status);
        default: return setError(status, __LINE__, kelvornErrPropertyNotServed);
    }
}

// A reference of the caller resolved to a row of the object's database
// and of the class the property names.
DbRowHandle resolveReference(DbObjectRef ref, uint32_t expectedClass, DbIndex index) {
    // Zero is the null reference and yields an invalid handle without an error. The caller decides
    // whether that is acceptable.
    if (ref == 0) return DbRowHandle();
    const DbRowHandle row = refRegistry().lookup(ref);
    if (!row.isValid()) fail(__LINE__, kelvornErrDbNotOpen);
    // The class is taken from the reference itself, the database from the row it resolved to. Both
    // must match, since a writer stores only the row id, which would point at an unrelated row in
    // another database or table.
    if (RefRegistry::classOf(ref) != expectedClass || !(row.index == index)) fail(__LINE__, kelvornErrBadArgument);
    return row;
}

template <typename T>
T fixedValue(const void* data, uint32_t size) {
    // The size must match exactly. This also stops a null pointer with size 0 before the copy;
    // memcpy is used because the caller's bytes need not be aligned for T.
    if (size != sizeof(T)) fail(__LINE__, kelvornErrBadArgument);
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

PropertyValue valueForApi(const DbRowHandle& object, uint32_t propertyId, uint32_t size, const void* data) {
    const uint32_t type = propertyValueType(propertyId);
    // Null data with size 0 gets past this line, but only the array types accept it, as an empty
    // array. Fixed-size types fail in fixedValue, and strings have their own null check.
    if (data == nullptr && type != qvPropTypeRef && size != 0) fail(__LINE__, kelvornErrBadArgument);
    switch (type) {
        case qvPropTypeU32: return fixedValue<uint32_t>(data, size);
        case qvPropTypeDouble: return fixedValue<double>(data, size);
        case qvPropTypeBool: return fixedValue<uint8_t>(data, size) != 0;
        case qvPropTypeU64: return fixedValue<uint64_t>(data, size);
        case qvPropTypeEnum: return EnumU32{fixedValue<uint32_t>(data, size)};
        case qvPropTypeString: {
            if (data == nullptr) fail(__LINE__, kelvornErrBadArgument);
            // Size 0 means the text is NUL-terminated. Otherwise "abcdef" with size 3 gives "abc",
            // and "ab", NUL, "cd" with size 5 gives "ab".
            const char* text = static_cast<const char*>(data);
            // The text ends at its NUL or at the caller's size, whichever comes first.
            return size == 0 ? std::string(text) : std::string(text, strnlen(text, size));
        }
        case qvPropTypeRef:
            // Null data or fewer than four bytes count as the null reference, which clears the
            // property instead of failing. With more than four bytes only the first four are read.
            return resolveReference(data != nullptr && size >= 4 ? fixedValue<uint32_t>(data, 4) : 0,
                                    getReferencedClass(propertyId), object.index);
        case qvPropTypeRefArray: {
            if (size % sizeof(DbObjectRef) != 0) fail(__LINE__, kelvornErrBadArgument);
            std::vector<DbRowHandle> rows;
            const auto* bytes = static_cast<const uint8_t*>(data);
            for (uint32_t offset = 0; offset < size; offset += sizeof(DbObjectRef)) {
                DbObjectRef ref = 0;
                std::memcpy(&ref, bytes + offset, sizeof ref);
                const DbRowHandle row = resolveReference(ref, getReferencedClass(propertyId), object.index);
                // Unlike a single reference, an array element may not be null: one zero refuses
                // the whole array before anything is written.
                if (!row.isValid()) fail(__LINE__, kelvornErrBadArgument);
                rows.push_back(row);
            }
            return rows;
        }
        case qvPropTypeU32Array:
            if (size % sizeof(uint32_t) != 0) fail(__LINE__, kelvornErrBadArgument);
            // The view points into the caller's buffer without a copy. That is enough because the
            // write finishes before setPropertyForApi returns.
            return U32ArrayView{size != 0 ? static_cast<const uint32_t*>(data) : nullptr, size};
        case qvPropTypeByteArray:
            return ByteArrayView{size != 0 ? static_cast<const uint8_t*>(data) : nullptr, size};
        default: fail(__LINE__, kelvornErrPropertyNotServed);
    }
}

}  // namespace

// The boundary between throwing code and status codes: nothing thrown by body leaves this
// function. An error that carries a status keeps it, running out of memory gets its own code, and
// anything else becomes an internal error.
void runWriter(cEnsStatus& status, void (*body)(void*), void* context) {
    if (status.IsFatal()) return;
    try {
        body(context);
    } catch (const nZOVURA000::cExceptionBase& e) {
        status.Merge(e.GetStatus());
    } catch (const std::bad_alloc&) {
        setError(status, __LINE__, kelvornErrOutOfMemory);
    } catch (...) {
        status.SetInternalError(kDbComponent, kFileWriters, __LINE__);
    }
}

void setPropertyByClass(const DbRowHandle& object, uint32_t propertyId, const void* data, uint32_t size,
                        cEnsStatus& status) {
    if (status.IsFatal()) return;
    const uint32_t classNumber = propertyClassNumber(propertyId);
    // Numbers past the table's end, 9 and up, are refused here, before the table is indexed.
    if (classNumber >= std::size(kWriters)) return setError(status, __LINE__, kelvornErrPropertyNotServed);
    kWriters[classNumber](object, propertyId, data, size, status);
}

void setProperty(const DbRowHandle& object, uint32_t propertyId, const PropertyValue& value, cEnsStatus& status) {
    if (status.IsFatal()) return;
    // Failures arrive two ways: dispatchValue and the class writers set status directly, while a
    // failed std::get throws and is caught here.
    runWriter(status, [&] { dispatchValue(object, propertyId, value, status); });
}

void setPropertyForApi(const DbRowHandle& object, uint32_t propertyId, uint32_t size, const void* data,
                       cEnsStatus& status) {
    // The conversion runs inside the lambda so that its exceptions also reach status. The
    // qualified name switches off argument-dependent lookup, so kelvorndb::setProperty is not
    // considered for this call.
    runWriter(status, [&] { propwrite::setProperty(object, propertyId, valueForApi(object, propertyId, size, data), status); });
}

void registerPropertyWriter() { setPropertyWriter(&setProperty); }

namespace {

// The library's readers and writer are in place before any export runs
// (this file is linked in with dbaSetProperty).
const bool g_registered = (registerPropertyWriter(), registerPropertyReaders(), true);

}  // namespace

}  // namespace kelvorndb::propwrite
