#pragma once
// The client library's toggle set (component "kelvrnipstack", settings file
// /var/local/kelware/systemsettings/kelvrnipstack_features.ini) and its
// toggle "debugInformation".
#include <cstdint>

#include "ipstack/api/RuntimeToggles.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

inline constexpr const char kDebugToggleName[] = "debugInformation";

// The process-wide set, made when the library loads.
runtime_toggles::tBoolToggles& ClientToggles();

// The toggle "debugInformation"; off when it cannot be read.
bool IsDebugToggleOn();

// Sets "debugInformation" for the rest of the process (nonzero is on);
// behind the export qvOverrideDebugToggle. Without a usable toggle store
// nothing changes.
void OverrideDebugToggle(uint8_t value);

}  // namespace nKELVRNIPSTACK_LIB_23_8
