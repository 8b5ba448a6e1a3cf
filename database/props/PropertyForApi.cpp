// getPropertyForApi: the common body of dbaGetPropertySize and dbaGetProperty.
#include <cstring>
#include <vector>

#include "database/core/DbCoreState.h"
#include "database/core/DbStatus.h"
#include "database/core/PropertyIds.h"
#include "database/props/PropertyRead.h"
#include "database/props/PropsFileIds.h"
#include "foundation/files/kelPathText.h"
#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

void fail(cEnsStatus& status, uint32_t line, int32_t code) { setDbStatus(status, kFilePropertyForApi, line, code); }

// Accepts null, because callers may have no cache. Clearing the valid flag is what retires the
// entry, since a lookup tests it before comparing ids.
void emptyEntry(LastReadEntry* entry) {
    if (entry == nullptr) return;
    entry->valid = 0;
    entry->buffer.clear();
    entry->propertyId = 0;
    entry->ref = 0;
}

// Writes a fixed-size value in its API width: a bool becomes one byte holding 0 or 1, an EnumU32
// its four-byte number, and the other numbers their own size. The remaining alternatives write
// nothing. memcpy is used because the caller's buffer need not be aligned for the type.
void storeFixed(const PropertyValue& value, void* buffer) {
    std::visit(
        [buffer](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                const uint8_t byte = v ? 1 : 0;
                std::memcpy(buffer, &byte, 1);
            } else if constexpr (std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t> ||
                                 std::is_same_v<T, double>) {
                std::memcpy(buffer, &v, sizeof v);
            } else if constexpr (std::is_same_v<T, EnumU32>) {
                std::memcpy(buffer, &v.value, sizeof v.value);
            }
        },
        value);
}

// The stored UTF-8 text in the caller's locale encoding. What the encoding
// cannot hold (or bytes that are not UTF-8) reads as '?' with a warning.
std::string textForCaller(const std::string& text, cEnsStatus& status) {
    std::string local;
    const int code = Utf8ToLocal(text.c_str(), false, local);
    // Tested before the general failure check, so that running out of memory is not reported as
    // text that could not be converted.
    if (code == kelapalerr_memoryFull) throwDbError(kFilePropertyForApi, __LINE__, kelvornErrOutOfMemory);
    if (code < 0) {
        Utf8ToLocalReplacing(text.c_str(), '?', local);
        setDbStatus(status, kFilePropertyForApi, __LINE__, kelvornWarnDbTextNotConverted);
    }
    return local;
}

// The references of every object of the database that has one.
void allReferences(DbIndex index, uint32_t* size, void* buffer, cEnsStatus& status) {
    if (!index.isValid()) return fail(status, __LINE__, kelvornErrBadArgument);
    const size_t count = refRegistry().countRefs(index);
    const uint32_t bytes = static_cast<uint32_t>(count * sizeof(DbObjectRef));
    if (buffer == nullptr) {
        *size = bytes;
        return;
    }
    std::vector<DbObjectRef> refs(count);
    // The vector was sized from the earlier count. A larger result means the list did not fit, so
    // it is refused instead of being returned incomplete.
    if (refRegistry().listRefs(index, refs.data(), count) > count) return fail(status, __LINE__, kelvornErrBadArgument);
    copyVariableValue(bytes, refs.data(), size, buffer, status);
}

}  // namespace

void getPropertyForApi(DbObjectRef ref, uint32_t propertyId, uint32_t* size, void* buffer, LastReadLookup cache,
                       cEnsStatus& status) {
    const DbRowHandle row = refRegistry().lookup(ref);
    // This error is thrown and not put into the status, so a caller has to handle both ways of
    // failing.
    if (!row.isValid()) throwDbError(kFilePropertyForApi, __LINE__, kelvornErrDbNotOpen);
    getPropertyForApi(ref, row, propertyId, size, buffer, cache, status);
}

void getPropertyForApi(DbObjectRef ref, const DbRowHandle& row, uint32_t propertyId, uint32_t* size, void* buffer,
                       LastReadLookup cache, cEnsStatus& status) {
    RefRegistry& registry = refRegistry();
    LastReadEntry* entry = cache != nullptr ? cache(row.index) : nullptr;

    // Only a read with a buffer may use the entry, and only for the same property and reference as
    // the size query that filled it. A second size query always reads the value again.
    if (buffer != nullptr && entry != nullptr && entry->valid && entry->propertyId == propertyId && entry->ref == ref) {
        // The bytes are moved out and the entry emptied before the copy, so an entry serves one
        // read at most, whether or not the copy succeeds.
        const std::vector<uint8_t> bytes = std::move(entry->buffer);
        emptyEntry(entry);
        copyVariableValue(static_cast<uint32_t>(bytes.size()), bytes.data(), size, buffer, status);
        return;
    }
    // Any other call drops the entry, so a kept value never outlives the next property call on the
    // same database.
    emptyEntry(entry);

    // Handled ahead of the type switch because the answer comes from the reference registry; only
    // the row's database index is used.
    if (propertyId == qvPropInternalDatabase_AllRefs) return allReferences(row.index, size, buffer, status);

    const uint32_t type = propertyValueType(propertyId);
    switch (type) {
        case 0x00:
        case 0x01:
        case 0x02:
        case 0x09:
        case 0x0E: {
            checkFixedSize(getFixedPropertySize(propertyId), size, buffer, status);
            // A size query ends here without touching the database, since a fixed size depends on
            // the property id alone.
            if (buffer == nullptr) return;
            PropertyValue value = makeReadValue(propertyId);
            getPropertyFromSql(row, propertyId, value, status);
            storeFixed(value, buffer);
            return;
        }
        case 0x05: {
            checkFixedSize(getFixedPropertySize(propertyId), size, buffer, status);
            if (buffer == nullptr) return;
            // Zeroed first, so a reference that points to no row, or whose read fails, gives the
            // caller 0 and not leftover bytes.
            std::memset(buffer, 0, sizeof(DbObjectRef));
            PropertyValue value = makeReadValue(propertyId);
            getPropertyFromSql(row, propertyId, value, status);
            const DbRowHandle& target = std::get<DbRowHandle>(value);
            if (!status.IsFatal() && target.row.isValid()) {
                const DbObjectRef targetRef = registry.findOrCreate(getReferencedClass(propertyId), target);
                std::memcpy(buffer, &targetRef, sizeof targetRef);
            }
            return;
        }
        case 0x0F: {
            checkFixedSize(getFixedPropertySize(propertyId), size, buffer, status);
            if (buffer == nullptr) return;
            // The value carries the caller's own buffer, so the reader fills it directly and no
            // store step follows.
            PropertyValue value = makeReadValue(propertyId, buffer);
            getPropertyFromSql(row, propertyId, value, status);
            return;
        }
        case 0x03:
        case 0x06:
        case 0x08:
        case 0x0A: break;
        default: return fail(status, __LINE__, kelvornErrPropertyNotServed);
    }

    // Variable-size values are read in full even for a size query, because the length is known
    // only after the read and, for text, after the conversion to the locale's encoding.
    PropertyValue value = makeReadValue(propertyId);
    getPropertyFromSql(row, propertyId, value, status);
    if (status.IsFatal()) return;
    std::vector<uint8_t> bytes;
    switch (type) {
        case 0x03: {
            const std::string local = textForCaller(std::get<std::string>(value), status);
            bytes.assign(local.begin(), local.end());
            // The terminating NUL belongs to the value and counts in its size: "abc" takes 4 bytes
            // and an empty text 1.
            bytes.push_back(0);
            break;
        }
        case 0x06: {
            const uint32_t targetClass = getReferencedClass(propertyId);
            for (const DbRowHandle& handle : std::get<std::vector<DbRowHandle>>(value)) {
                // The rows become references here, so even a size query can create registry
                // entries. The bytes it keeps already hold the references that the following read
                // returns.
                const DbObjectRef r = registry.findOrCreate(targetClass, handle);
                const auto* p = reinterpret_cast<const uint8_t*>(&r);
                bytes.insert(bytes.end(), p, p + sizeof r);
            }
            break;
        }
        case 0x08: {
            const auto& values = std::get<std::vector<uint32_t>>(value);
            const auto* p = reinterpret_cast<const uint8_t*>(values.data());
            // The size is in bytes, not elements: a list of two numbers gives 8.
            bytes.assign(p, p + values.size() * sizeof(uint32_t));
            break;
        }
        default: bytes = std::move(std::get<std::vector<uint8_t>>(value)); break;
    }
    // Only a completely empty status allows caching. A read served from the entry repeats no
    // warnings, so a text converted with '?' is read again and warns again. Type 0x0A values are
    // not kept. The test comes before the copy, so whatever the copy adds to the status has no
    // influence.
    const bool cacheable = buffer == nullptr && (type == 0x03 || type == 0x06 || type == 0x08) && status.IsEmpty();
    copyVariableValue(static_cast<uint32_t>(bytes.size()), bytes.data(), size, buffer, status);
    if (cacheable && entry != nullptr) {
        // Moved only after the copy above has used the bytes.
        entry->buffer = std::move(bytes);
        entry->valid = 1;
        entry->propertyId = propertyId;
        entry->ref = ref;
    }
}

}  // namespace kelvorndb
