#pragma once
// Directory creation and path trimming shared by the standard folders and
// the product folder table.
#include <string>

namespace kelerr {
class Status;
}

namespace kelsysq {

// Creates one directory with mode 0700. *existed (may be null) tells whether
// it was there already. Nothing happens when `status` holds an error.
//   -52006 the parent is missing
//   -52013 something other than a directory stands at the path
//   -52008 any other failure of mkdir
void MakeDirectory(const char* path, kelerr::Status& status, bool* existed);

using MakeDirectoryFunction = void (*)(const char* path, kelerr::Status& status, bool* existed);

// Creates every missing directory of `path`: the whole path is tried first,
// each missing parent steps back one level, then the missing levels are
// created downwards with `create`. *existed (may be null) ends true only when
// the path already existed. The first failing level's code and detail are
// merged into `status`.
void MakeDirectories(const char* path, MakeDirectoryFunction create, kelerr::Status& status, bool* existed);
// The same with MakeDirectory.
void MakeDirectories(const char* path, kelerr::Status& status, bool* existed = nullptr);

// Removes trailing white space, NUL characters and '/' from the end, then
// white space from the start.
void TrimTrailingSeparators(std::string& text);

}  // namespace kelsysq
