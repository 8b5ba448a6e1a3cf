#pragma once
// The folders the database library uses: each an optional override set by
// the exported folder setters, else a product folder (alias file 0, cache 1,
// configuration 15).
#include <optional>
#include <string>

namespace kelvorndb {

enum class DbFolder { AliasFile = 0, Cache = 1, Config = 2, Temporary = 3 };

// Stores a copy of `path`, or clears the override for NULL.
void setFolderOverride(DbFolder folder, const char* path);
std::optional<std::string> folderOverride(DbFolder folder);

// The database cache folder in the locale encoding.
std::string getCacheDirLocalPath();
// The alias-file and configuration folders (UTF-8).
std::string getAliasFileDirPath();
std::string getConfigDirPath();

// folder + "/" + component (no doubled '/').
std::string appendPathComponent(const std::string& folder, const std::string& component);

}  // namespace kelvorndb
