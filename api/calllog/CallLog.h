#pragma once
// The API's side of call logging: the one-time check of the logging tool's
// version that chooses the mode word, and the tool's element-size calls.
// Without the tool library, or with a tool of version 2.4 or older, the
// mode word stays the built-in one, which reads 0 (logging off).
#include <cstdint>

#include "foundation/traceclient/kelScopeLog.h"

namespace nVORNAPI120 {

// Type numbers passed to the tool, one per parameter or return value.
enum tCallLogType : uint32_t {
    kLogF64Value = 20,     // a double property value
    kLogInteger = 71,      // 32-bit integers (sizes, counts, ids, modes)
    kLogBoolResult = 74,   // a returned bool value
    kLogStatus = 75,       // the returned status
    kLogPropertyName = 79, // a property id given as its name
    kLogDouble = 81,       // doubles (time-outs)
    kLogPointer = 82,      // references, buffers, pointers
    kLogBoolValue = 85,    // a bool property value
    kLogTextValue = 90,    // texts
};

// The api id the API's cookies are made with.
inline constexpr uint32_t kCallLogApiId = 47;

// Runs kelScopeLog_CheckVersion the first time any of the exports that
// start logging calls it.
void RunCallLogVersionCheckOnce();

// True when the mode word reads a value other than 0.
bool IsCallLoggingOn();

// For tests: forget the mode word chosen and the check done.
void ResetCallLogModeForTest();

}  // namespace nVORNAPI120

// Chooses the mode word from the tool's version; answers whether the
// built-in "off" word is in use.
bool kelScopeLog_CheckVersion();

void kelScopeLog_SetParamElementSize(tKelScopeCookie cookie, uint32_t index, const void* address,
                                     uint32_t elementSize, uint32_t totalSize, const char* name, uint32_t type);
void kelScopeLog_SetReturnElementSize(tKelScopeCookie cookie, uint32_t index, const void* address,
                                      uint32_t elementSize, uint32_t totalSize, const char* name, uint32_t type);
void kelScopeLog_SetFuncReturnElementSize(tKelScopeCookie cookie, uint32_t index, const void* address,
                                          uint32_t elementSize, uint32_t totalSize, const char* name, uint32_t type,
                                          bool success);
