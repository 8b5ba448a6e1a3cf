/*
 * Looks up one unsigned setting, creating the IniFile handle and loading the file when a lookup
 * first needs them; the destructor frees the handle.
 */
#include "foundation/vbx/hostinfo/SettingsReader.h"

#include <utility>

#include "foundation/ini/IniFile.h"

namespace kel::vbx::osdep {

SettingsReader::SettingsReader(std::string filePath, std::string section)
    : path_(std::move(filePath)), section_(section.empty() ? kCompany : std::move(section)) {}

SettingsReader::~SettingsReader() { IniFile_Free(ini_); }

bool SettingsReader::Load() {
    if (loaded_) return true;
    if (!ini_) ini_ = IniFile_New(0);
    if (!ini_) return false;
    // A failed load leaves loaded_ false, so the next lookup tries the file again with the same
    // handle.
    loaded_ = IniFile_Load(ini_, path_.c_str()) == 0;
    return loaded_;
}

int SettingsReader::GetUnsigned(const std::string& key, uint32_t& value) {
    if (!Load()) return 0;
    return IniFile_GetUnsigned(ini_, section_.c_str(), key.empty() ? kProduct : key.c_str(), &value);
}

}  // namespace kel::vbx::osdep
