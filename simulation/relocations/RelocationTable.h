#pragma once
// Answers of the path-relocation library, read from the simulated root.
//
// When a simulated root is set, the file "kelrelocations.conf" at its top
// may move installation folders: one "key=folder" a line, blank lines and
// lines starting with '#' ignored, white space around key and folder
// trimmed, the first line of a key wins. A folder must be absolute.
#include <string>

namespace kelrelocations {

inline constexpr const char* kRelocationFileName = "kelrelocations.conf";
// Files larger than this are refused rather than read.
inline constexpr long kMaxRelocationFileSize = 64 * 1024;

// Path of the relocation file, or "" when no simulated root is set.
std::string RelocationFilePath();

// The relocation answer for `key`: the folder's length (> 0) with the folder
// and its NUL in `buffer`; 0 to keep the default (no simulated root, no file,
// key not listed); -1 on failure (bad arguments, unreadable or malformed file,
// a folder that is empty, relative or does not fit `size` bytes with its NUL).
int RelocatedDir(const char* key, char* buffer, int size);

}  // namespace kelrelocations
