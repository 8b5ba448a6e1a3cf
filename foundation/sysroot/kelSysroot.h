#pragma once
// Relocation of the system's fixed absolute paths under a simulated root.
//
// When the environment variable KELVORN_SYSROOT names a folder, every fixed
// absolute path the system reads or writes ("/proc/driver/kel", "/dev/kel",
// "/etc/kelware", "/sys/kernel/realtime", product folders under /var/lib,
// /usr/share, /tmp) resolves below that folder. Unset or empty, paths are
// used as they are. This is the only place that reads the variable.
#include <string>
#include <string_view>

namespace kelsysroot {

// The simulated root folder without a trailing '/', or "" when none is set.
std::string Root();

// True when a simulated root is set.
bool IsActive();

// `absolutePath` below the simulated root when one is set; relative paths
// and paths already below the root are returned unchanged.
std::string Resolve(std::string_view absolutePath);

}  // namespace kelsysroot
