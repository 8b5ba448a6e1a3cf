#pragma once
// The rules alias names, paths and file types obey, the escaping of alias
// texts written into the file, and the local-target check of the lists.
#include <string>

namespace kelvorndb::alias {

// Each throws its status (0xBFF63015 empty, 0xBFF6322C / 0xBFF6322D / 0xBFF63081).
// Names and paths never hold control characters.
void checkAliasName(const std::string& name);
void checkAliasFilePath(const std::string& path);
// Returns the upper-cased extension ("XML", "LDF", "DBC", "KCD" or "ARXML").
std::string checkAliasFileType(const std::string& path);

// ASCII comparison without regard to letter case.
bool equalsIgnoreCase(const std::string& a, const std::string& b);

// '"', '&', '\'', '<' and '>' as XML entities; every other byte copied.
std::string escapeAliasText(const std::string& text);

// True when the host of `target` (after an optional "...@" prefix) is empty,
// "localhost" or "127.0.0.1". NULL counts as empty.
bool isLocalTarget(const char* target);

}  // namespace kelvorndb::alias
