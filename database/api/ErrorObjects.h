#pragma once
// Error objects: references of class 0xF that carry a status instead of
// naming a database object.
#include <cstdint>

#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

inline constexpr uint32_t kErrorObjectClassCode = 0xF0000;
inline constexpr uint32_t kErrorObjectBase = 0x8F000000;
inline constexpr uint32_t kMaxErrorObjectNumber = 4095;

bool isErrorObjectRef(DbObjectRef ref);

// 0x8F000000 | n with n = 1, 2, ... 4095, 1, ...; stores `storedStatus`
// under it (replacing an older entry of that reference).
DbObjectRef createErrorObject(int32_t storedStatus);
// True and the stored status when the reference is known.
bool findErrorObject(DbObjectRef ref, int32_t* storedStatus);
void removeErrorObject(DbObjectRef ref);

// The check every export makes for an error-object reference: unknown
// 0xBFF63131; a negative stored status as an error, a positive one as a
// warning; 0 reports nothing.
void errorObjectCheck(DbObjectRef ref, cEnsStatus& status, uint32_t line);

// Forgets every error object and restarts the numbering (tests).
void resetErrorObjects();

}  // namespace kelvorndb
