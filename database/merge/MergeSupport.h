#pragma once
// What the merge sources share: class codes, the file id of their failures,
// and reading, writing and copying properties of rows.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "database/core/DbTypes.h"
#include "database/props/PropertyValue.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb::merge {

inline constexpr uint32_t kFileMerge = 35;

inline constexpr uint32_t kClassCluster = 0x10000;
inline constexpr uint32_t kClassFrame = 0x20000;
inline constexpr uint32_t kClassSignal = 0x30000;
inline constexpr uint32_t kClassSubframe = 0x40000;
inline constexpr uint32_t kClassEcu = 0x50000;
inline constexpr uint32_t kClassSchedule = 0x60000;
inline constexpr uint32_t kClassEntry = 0x70000;
inline constexpr uint32_t kClassPdu = 0x80000;

// Records `code` (1: internal error) with the merge's file id.
void fail(cEnsStatus& status, uint32_t line, int32_t code);

// Reads one property in the alternative of its type byte. On a failure the
// status holds it and the result is empty.
std::string readText(const DbRowHandle& row, uint32_t propertyId, cEnsStatus& status);
DbRowHandle readRef(const DbRowHandle& row, uint32_t propertyId, cEnsStatus& status);
std::vector<DbRowHandle> readRefs(const DbRowHandle& row, uint32_t propertyId, cEnsStatus& status);
std::vector<uint32_t> readU32s(const DbRowHandle& row, uint32_t propertyId, cEnsStatus& status);

void writeRefs(const DbRowHandle& row, uint32_t propertyId, const std::vector<DbRowHandle>& refs,
               cEnsStatus& status);
void writeRef(const DbRowHandle& row, uint32_t propertyId, const DbRowHandle& ref, cEnsStatus& status);
void writeU32s(const DbRowHandle& row, uint32_t propertyId, const std::vector<uint32_t>& values,
               cEnsStatus& status);

// Copies one property from source to target. A value that cannot be read
// or written is skipped without a trace; only a type the copy does not know
// sets 0xBFF6308D.
void copyProperty(const DbRowHandle& source, const DbRowHandle& target, uint32_t propertyId, cEnsStatus& status);
// The same for a list of properties, in order; stops at the first failure.
void copyProperties(const DbRowHandle& source, const DbRowHandle& target, std::span<const uint32_t> propertyIds,
                    cEnsStatus& status);

}  // namespace kelvorndb::merge
