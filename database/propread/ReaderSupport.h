#pragma once
// Conventions the class readers share: failures are thrown inside a reader
// and turned into its status at the reader's edge; NULL columns are
// *Required* (recorded, then 0xBFF6313B), *Error* (0xBFF6313B) or defaulted.
#include <cstdint>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "database/core/DbStatus.h"
#include "database/core/DbTypes.h"
#include "database/props/PropertyValue.h"
#include "database/props/PropsFileIds.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"

namespace kelvorndb::propread {

inline constexpr uint32_t kFileReaders = kFilePropertyFromSql;

[[noreturn]] inline void fail(uint32_t line, int32_t code) { throwDbError(kFileReaders, line, code); }

// Stores the id as the database's last undefined required property.
void recordUndefined(DbIndex index, uint32_t propertyId);

// *Required*: a NULL value records the id and fails with 0xBFF6313B.
template <typename T>
T required(DbIndex index, uint32_t propertyId, const std::optional<T>& value, uint32_t line) {
    if (!value) {
        recordUndefined(index, propertyId);
        fail(line, kelvornErrDbValueUndefined);
    }
    return *value;
}

// *Error*: a NULL value fails with 0xBFF6313B and records nothing.
template <typename T>
T definedOrFail(const std::optional<T>& value, uint32_t line) {
    if (!value) fail(line, kelvornErrDbValueUndefined);
    return *value;
}

// Throws the status's error, if it holds one.
inline void throwIfFatal(const cEnsStatus& status) { ThrowIfEnsError(status); }

// Throws a status code that is an error.
inline void throwIfError(int32_t code, uint32_t line) {
    if (code < 0 || code == cEnsStatus::kInternalErrorCode) fail(line, code);
}

// The error of whatever is in flight, as a status word (inside a catch).
cEnsStatus currentExceptionStatus();

// Runs a reader's body; whatever it throws ends up in the status.
template <typename Body>
void runReader(cEnsStatus& status, Body&& body) {
    if (status.IsFatal()) return;
    try {
        std::forward<Body>(body)();
    } catch (...) {
        status.Merge(currentExceptionStatus());
    }
}

// The code a read leaves: 0 on success, else the error's code. For the
// configuration statuses, whose value is a status code.
template <typename Body>
int32_t codeOf(Body&& body) {
    try {
        std::forward<Body>(body)();
        return 0;
    } catch (...) {
        return currentExceptionStatus().GetCode();
    }
}

// The rows of a list of the SQL layer (queryRowIds); failures thrown.
std::vector<uint32_t> listRowIds(DbIndex index, uint32_t listKind, uint32_t parentKind, uint32_t parentRow);

// Reads a property of another object through the read dispatch.
PropertyValue readOther(const DbRowHandle& row, uint32_t propertyId);

template <typename T>
T readOtherAs(const DbRowHandle& row, uint32_t propertyId) {
    return std::get<T>(readOther(row, propertyId));
}

// The value's alternative, which the caller chose from the id's type byte.
template <typename T>
void store(PropertyValue& value, T v) {
    std::get<T>(value) = std::move(v);
}

}  // namespace kelvorndb::propread
