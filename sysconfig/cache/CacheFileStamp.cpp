#include "sysconfig/cache/CacheFileStamp.h"

#include <sys/stat.h>

#include <sstream>

#include "foundation/settings/cFileReaderWriter.h"

namespace kelvornsae {

namespace {

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

// The declaration alone, without the root element.
const char kStaleDeviceCacheText[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

bool tCacheFileStamp::operator==(const tCacheFileStamp& other) const {
    if (exists != other.exists) return false;
    if (!exists) return true;
    return device == other.device && inode == other.inode && size == other.size &&
           SameTime(modified, other.modified) && SameTime(changed, other.changed);
}

tCacheFileStamp CacheFileStampOf(const std::string& path) {
    tCacheFileStamp stamp;
    struct stat status {};
    if (path.empty() || ::lstat(path.c_str(), &status) != 0) return stamp;
    stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modified = status.st_mtim;
    stamp.changed = status.st_ctim;
    return stamp;
}

void MarkDeviceCacheStale(const std::string& path) {
    if (path.empty()) return;
    cFileReaderWriter file(path);
    std::istringstream in(kStaleDeviceCacheText);
    file.Write(in);
}

}  // namespace kelvornsae
