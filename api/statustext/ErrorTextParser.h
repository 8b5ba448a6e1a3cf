#pragma once
// Reader of the error-text files that hold the descriptions of status codes:
// plain text files with a small tag syntax, one folder per language.
#include <cstdint>
#include <string>

namespace vzErrorsParser {

// Searches the folder's regular files whose extension is "txt" or "err", in
// listing order, for the description of `code` and stores the first one
// found in `text` (UTF-8). Returns 0 (also when no file describes the code:
// `text` is then empty) or a negative platform code: -52006 for a folder or
// file that cannot be read or parsed, -52000 for lack of memory.
int32_t findErrorDescription(const std::string& folder, int32_t code, std::string& text);

// The same for one file; `text` stays empty when the file has no entry for
// the code or is not an error-text file.
int32_t findErrorDescriptionInFile(const std::string& path, int32_t code, std::string& text);

}  // namespace vzErrorsParser
