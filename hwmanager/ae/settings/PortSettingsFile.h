#pragma once
// "kelvrnae.ini": the six persisted port settings of the automotive-Ethernet
// boards, recorded as "<serial hex>_<port>_<item>" keys with quoted decimal
// values in the section "PortSetting". Written only; other sections and
// keys survive every write. Writers in one process are serialised by one
// mutex, writers in different processes by an exclusive flock on the file.
#include <cstdint>
#include <string>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/ae/settings/PortSettingIds.h"

namespace kelvrnhm_ae_1_0 {

// Status location of the settings file.
inline constexpr uint32_t kFileIdPortSettings = 2;
inline constexpr const char kPortSettingsFileName[] = "kelvrnae.ini";
inline constexpr const char kPortSettingsSection[] = "PortSetting";

// The file's path: the shared-state product folder (kind 18) and the file
// name. Empty (with the reason in `status`) when the folder table fails.
std::string PortSettingsFilePath(cEnsStatus& status);

// Records one item in the file; nothing when the status holds an error.
// The file is created (0644) when missing; its folder is not. A failed
// rewrite leaves the previous content in place.
void PersistPortSetting(uint32_t serial, uint32_t port, const char* item, uint32_t value, cEnsStatus& status);

}  // namespace kelvrnhm_ae_1_0
