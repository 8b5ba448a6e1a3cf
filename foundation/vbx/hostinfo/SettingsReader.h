#pragma once
// The library's small settings-file reader: one section of one INI file,
// loaded on first use.
#include <cstdint>
#include <string>

struct IniFile;

namespace kel::vbx::osdep {

class SettingsReader {
public:
    static constexpr const char* kCompany = "Kelmark Devices";
    static constexpr const char* kProduct = "Default";

    // An empty section name stands for kCompany.
    SettingsReader(std::string filePath, std::string section);
    ~SettingsReader();
    SettingsReader(const SettingsReader&) = delete;
    SettingsReader& operator=(const SettingsReader&) = delete;

    // The unsigned value of `key` (an empty key stands for kProduct): 1
    // found and valid, 0 missing (also when the file cannot be loaded),
    // negative for a value that is no unsigned 32-bit number.
    int GetUnsigned(const std::string& key, uint32_t& value);

private:
    bool Load();

    std::string path_;
    std::string section_;
    IniFile* ini_ = nullptr;
    bool loaded_ = false;
};

}  // namespace kel::vbx::osdep
