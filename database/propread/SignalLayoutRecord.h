#pragma once
// The 80-byte signal layout record the driver plug-ins read in one call.
#include <cstddef>
#include <cstdint>

#include "database/core/DbTypes.h"

namespace kelvorndb::propread {

inline constexpr size_t kSignalRecordSize = 80;
// The data type of a signal of more than 64 bits.
inline constexpr uint32_t kSignalTypeByteArray = 3;

// Zeroes and fills the record; a null record fails with 0xBFF630C0.
// Failures are thrown.
void fillSignalLayoutRecord(const DbRowHandle& signal, void* record);

}  // namespace kelvorndb::propread
