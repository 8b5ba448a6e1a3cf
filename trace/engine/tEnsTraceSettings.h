#pragma once
// The trace settings file "vornTrace.ini" and the settings read from it.
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/kelapal/quarks/tStatus.h"

namespace nVORNTRACE000 {

inline constexpr size_t kTraceSettingsPathSize = 260;
inline constexpr uint32_t kTraceComponentCount = 32;
inline constexpr const char kTraceSettingsFileName[] = "vornTrace.ini";

struct tEnsTraceSettings {
    char path[kTraceSettingsPathSize] = {};  // empty when it was not built
    bool enable = false;
    bool allComponents = true;  // unless "components" names at least one id
    bool components[kTraceComponentCount] = {};
    int32_t depth = 100;
    bool duration = false;
    bool directWrite = false;
};

// Everything but the path back to the defaults (tracing off).
void ResetTraceSettings(tEnsTraceSettings& settings);

// The settings file's path: the product's trace settings folder with
// "vornTrace.ini" appended; empty when it cannot be built or has 260
// characters or more.
std::string BuildTraceSettingsPath();

// Parses the settings lines of an open file into `settings`. Returns false
// for a bad file (unknown key, a value that does not parse, a component id
// outside 0-31, a line without a value).
bool ParseTraceSettings(FILE* file, tEnsTraceSettings& settings);

// Writes the template with the current local time, replacing the file at
// `path` as a whole (through a new file renamed into place, mode 0644).
bool WriteTraceSettingsTemplate(const char* path);

// Reads the file at `path` into `settings` (path stored). A missing, bad or
// unreadable file is rebuilt from the template, and then, as for an empty
// path, the settings are the defaults.
void ReadTraceSettingsFile(const std::string& path, tEnsTraceSettings& settings);

// ReadTraceSettingsFile with BuildTraceSettingsPath().
void ReadTraceSettings(tEnsTraceSettings& settings, nKELAPAL000::tStatus& status);

}  // namespace nVORNTRACE000
