/*
 * Builds trace file paths from the product folder table or a given folder; an exception from the
 * path classes becomes an empty text and does not reach the caller.
 */
#include "trace/engine/vornTraceFolders.h"

#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"

namespace nVORNTRACE000 {

std::string ProductTracePath(int kind, const char* fileName) {
    try {
        qvpath::cSysqWrapper wrapper;
        qvpath::cPath path(kind, wrapper);
        path.Append(fileName);
        return path.GetPath();
    } catch (...) {
        return {};
    }
}

std::string JoinTracePath(const std::string& folder, const char* fileName) {
    if (folder.empty()) return {};
    return folder + "/" + fileName;
}

}  // namespace nVORNTRACE000
