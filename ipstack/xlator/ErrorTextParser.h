#pragma once
// Descriptions of status codes from error-text files: a file, a folder of
// such files, and an errors folder with one folder per language.
#include <cstdint>

#include "foundation/kelhtl/kelhtlBasicString.h"

namespace kelerr {
class Status;
}

namespace vzErrorsParser {

// Appends the description of `code` in the file at `path` to `text` (which
// should be empty); nothing when the file holds none or has no valid header.
void findErrorDescriptionInFile(const char* path, int32_t code, kelhtl::BasicString& text, kelerr::Status& status);

// The first description of `code` in the "txt" and "err" files of `folder`,
// in listing order.
void findErrorDescription(const char* folder, int32_t code, kelhtl::BasicString& text, kelerr::Status& status);

// The language folder of `folder` first, then `folder` itself.
void findErrorDescriptionInErrorsDir(const char* folder, int32_t code, uint32_t language, kelhtl::BasicString& text,
                                     kelerr::Status& status);

// "English", "French", "German", "Japanese", "Korean", "ChineseS" for 0 to
// 5; "" and -52005 otherwise.
const char* languageFolderName(uint32_t language, kelerr::Status& status);

}  // namespace vzErrorsParser
