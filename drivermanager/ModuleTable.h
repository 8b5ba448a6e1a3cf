#pragma once
// The module table: file names of the modules by tModuleId, and the entry
// names of plug-ins and hardware managers (without the "KELVORN_" prefix).
#include <cstdint>

#include "kelvrndm.h"

namespace nVORNDM120 {

inline constexpr int kModuleTableSize = 14;

// Slots of the entry names.
inline constexpr int kSlotReleasePlugIn = 9;
inline constexpr int kSlotAcquirePlugIn = 10;
inline constexpr int kSlotReleaseHwm = 12;
inline constexpr int kSlotAcquireHwm = 13;

// Index 0 is a placeholder; slots 8 and 11 are empty (null).
extern const char* const g_ModuleTable[kModuleTableSize];

// Prefix of every entry-point symbol.
inline constexpr const char kEntryPrefix[] = "KELVORN_";

// True for the module ids 1 to 7.
inline bool IsValidModuleId(int32_t moduleId) {
    return moduleId >= kModuleDriverManager && moduleId <= kModulePlugInAe;
}

}  // namespace nVORNDM120
