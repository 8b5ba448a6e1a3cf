/*
 * Reads, writes and copies properties for the merge back ends through PropertyValue, a variant
 * whose active type must suit the property id. The typed readers share readAs and do nothing once
 * the status is fatal, so callers can chain several reads and check once. copyProperties runs
 * copyProperty over an id list, and there the type comes from the id itself.
 */
#include "database/merge/MergeSupport.h"

#include "database/core/DbStatus.h"
#include "database/merge/PropertyWriter.h"
#include "database/props/PropertyRead.h"
#include "kelvornStatus.h"

namespace kelvorndb::merge {

namespace {

// makeReadValue supplies the variant type that belongs to the id. Asking for another T fails
// before the database is read, and a failed read returns an empty T, so only the status tells it
// from a stored empty value.
template <typename T>
T readAs(const DbRowHandle& row, uint32_t propertyId, cEnsStatus& status) {
    if (status.IsFatal()) return T{};
    PropertyValue value = makeReadValue(propertyId);
    if (!std::holds_alternative<T>(value)) {
        fail(status, __LINE__, kelvornErrPropertyNotServed);
        return T{};
    }
    getPropertyFromSql(row, propertyId, value, status);
    if (status.IsFatal()) return T{};
    return std::get<T>(std::move(value));
}

// The value a copy reads for a type nibble; false for a nibble it does not know.
bool copyValueOf(uint32_t propertyId, PropertyValue& value) {
    // The type sits in bits 24 to 27: an id of the form 0x03xxxxxx gives 3 and is read as a
    // string. Nibbles 4, 7 and 11 to 15 are refused.
    switch ((propertyId >> 24) & 0xF) {
        case 0: value = uint32_t{0}; return true;
        case 1: value = 0.0; return true;
        case 2: value = false; return true;
        case 3: value = std::string(); return true;
        case 5: value = DbRowHandle(); return true;
        case 6: value = std::vector<DbRowHandle>(); return true;
        case 8: value = std::vector<uint32_t>(); return true;
        case 9: value = uint64_t{0}; return true;
        case 10: value = std::vector<uint8_t>(); return true;
        default: return false;
    }
}

}  // namespace

// `line` is the caller's __LINE__, so the status points at the failing check and not at this
// helper.
void fail(cEnsStatus& status, uint32_t line, int32_t code) { setDbStatus(status, kFileMerge, line, code); }

std::string readText(const DbRowHandle& row, uint32_t propertyId, cEnsStatus& status) {
    return readAs<std::string>(row, propertyId, status);
}

DbRowHandle readRef(const DbRowHandle& row, uint32_t propertyId, cEnsStatus& status) {
    return readAs<DbRowHandle>(row, propertyId, status);
}

std::vector<DbRowHandle> readRefs(const DbRowHandle& row, uint32_t propertyId, cEnsStatus& status) {
    return readAs<std::vector<DbRowHandle>>(row, propertyId, status);
}

std::vector<uint32_t> readU32s(const DbRowHandle& row, uint32_t propertyId, cEnsStatus& status) {
    return readAs<std::vector<uint32_t>>(row, propertyId, status);
}

void writeRefs(const DbRowHandle& row, uint32_t propertyId, const std::vector<DbRowHandle>& refs,
               cEnsStatus& status) {
    setProperty(row, propertyId, PropertyValue(refs), status);
}

void writeRef(const DbRowHandle& row, uint32_t propertyId, const DbRowHandle& ref, cEnsStatus& status) {
    setProperty(row, propertyId, PropertyValue(ref), status);
}

void writeU32s(const DbRowHandle& row, uint32_t propertyId, const std::vector<uint32_t>& values,
               cEnsStatus& status) {
    // The view's size is in bytes: 3 values give 12. It only borrows the memory of `values`, which
    // must outlive the setProperty call.
    U32ArrayView view{values.empty() ? nullptr : values.data(), values.size() * sizeof(uint32_t)};
    setProperty(row, propertyId, PropertyValue(view), status);
}

void copyProperty(const DbRowHandle& source, const DbRowHandle& target, uint32_t propertyId, cEnsStatus& status) {
    if (status.IsFatal()) return;
    PropertyValue value;
    if (!copyValueOf(propertyId, value)) return fail(status, __LINE__, kelvornErrPropertyNotServed);
    // Failed reads and writes stay in this local status, so a property the source cannot deliver
    // leaves the target's value as it is and the copy goes on. Only an unknown type nibble makes
    // the caller's status fatal.
    cEnsStatus local;
    getPropertyFromSql(source, propertyId, value, local);
    if (local.IsFatal()) return;
    // Lists of numbers and bytes are read as vectors but written as views, so they need branches
    // of their own; `kept` owns the data until the write returns.
    if (auto* words = std::get_if<std::vector<uint32_t>>(&value)) {
        const std::vector<uint32_t> kept = std::move(*words);
        writeU32s(target, propertyId, kept, local);
    } else if (auto* bytes = std::get_if<std::vector<uint8_t>>(&value)) {
        const std::vector<uint8_t> kept = std::move(*bytes);
        setProperty(target, propertyId, PropertyValue(ByteArrayView{kept.empty() ? nullptr : kept.data(), kept.size()}),
                    local);
    } else {
        setProperty(target, propertyId, value, local);
    }
}

void copyProperties(const DbRowHandle& source, const DbRowHandle& target, std::span<const uint32_t> propertyIds,
                    cEnsStatus& status) {
    // Copies in list order and stops at the first fatal status; properties copied before that stay
    // written.
    for (uint32_t id : propertyIds) {
        copyProperty(source, target, id, status);
        if (status.IsFatal()) return;
    }
}

}  // namespace kelvorndb::merge
