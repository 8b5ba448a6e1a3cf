/*
 * Keeps one process-wide toggle set and offers a read and an override of a single debug toggle
 * through it. Both calls drop the error status, so a failed read shows as off.
 */
#include "ipstack/api/DebugToggle.h"

#include "ipstack/shared/IpStackLocation.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

constexpr const char kClientSettingsFileName[] = "features.ini";
constexpr const char kClientSettingsFolderName[] = "kelware";

}  // namespace

runtime_toggles::tBoolToggles& ClientToggles() {
    // Declared before the set, whose constructor writes an accessor failure into it.
    static runtime_toggles::tStatus creation;
    static runtime_toggles::tBoolToggles toggles(runtime_toggles::SystemSettingsAccessor::Instance(),
                                                 kClientComponent, kClientSettingsFileName,
                                                 kClientSettingsFolderName, creation);
    return toggles;
}

namespace {
// Made when the library loads: no fork catches it half made.
[[maybe_unused]] const bool g_madeAtLoad = (ClientToggles(), true);
}  // namespace

bool IsDebugToggleOn() {
    runtime_toggles::tStatus ignored;
    bool on = false;
    ClientToggles().Get(kDebugToggleName, false, on, ignored);
    return on;
}

void OverrideDebugToggle(uint8_t value) {
    runtime_toggles::tStatus ignored;
    // The stored value answers later reads ahead of the settings file, until a reload clears it.
    ClientToggles().Set(kDebugToggleName, value != 0, ignored);
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
