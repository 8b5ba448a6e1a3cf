#pragma once
// Where the trace library keeps its files: the product folder table's
// folder of a kind, with a file name appended.
#include <string>

namespace nVORNTRACE000 {

inline constexpr int kTraceSettingsFolderKind = 11;
inline constexpr int kTraceLogFolderKind = 12;

// The product folder of `kind` with `fileName` appended (UTF-8), or an empty
// text when the path cannot be built.
std::string ProductTracePath(int kind, const char* fileName);

// `folder` + "/" + `fileName` (an empty folder gives an empty text).
std::string JoinTracePath(const std::string& folder, const char* fileName);

}  // namespace nVORNTRACE000
