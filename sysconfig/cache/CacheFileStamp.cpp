/*
 * Judges by file metadata whether the device cache is still current, and can mark it stale.
 * ConfigurationStampOf takes a snapshot of the cache and of each stored file, and CacheIsNewer
 * compares their times. MarkDeviceCacheStale overwrites the cache with a bare XML declaration.
 */
#include "sysconfig/cache/CacheFileStamp.h"

#include <sys/stat.h>

#include <sstream>

#include "foundation/settings/cFileReaderWriter.h"

namespace kelvornsae {

namespace {

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool Earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

// The declaration alone, without the root element.
const char kStaleDeviceCacheText[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

bool tCacheFileStamp::operator==(const tCacheFileStamp& other) const {
    if (exists != other.exists) return false;
    // Two missing files are equal, whatever the other members hold.
    if (!exists) return true;
    return device == other.device && inode == other.inode && size == other.size &&
           SameTime(modified, other.modified) && SameTime(changed, other.changed);
}

tCacheFileStamp CacheFileStampOf(const std::string& path) {
    tCacheFileStamp stamp;
    struct stat status {};
    // lstat describes a symbolic link itself, not its target. Any failure, not just a missing
    // file, gives the stamp that does not exist.
    if (path.empty() || ::lstat(path.c_str(), &status) != 0) return stamp;
    stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modified = status.st_mtim;
    stamp.changed = status.st_ctim;
    return stamp;
}

tConfigurationStamp ConfigurationStampOf(const std::string& cachePath, const std::vector<std::string>& storedPaths) {
    tConfigurationStamp stamp;
    stamp.cache = CacheFileStampOf(cachePath);
    for (const std::string& path : storedPaths) stamp.stored.push_back(CacheFileStampOf(path));
    return stamp;
}

bool tConfigurationStamp::CacheIsNewer() const {
    if (!cache.exists) return false;
    // A modification time set back (a copied or touched file) does not make
    // the cache newer: its status-change time is when it last changed here.
    const timespec written = Earlier(cache.changed, cache.modified) ? cache.changed : cache.modified;
    for (const tCacheFileStamp& file : stored) {
        if (!file.exists) continue;
        // Takes the later time, against the earlier one for the cache, so doubt counts against the
        // cache. Cache times 100 and 105 give 100, stored times 90 and 100 give 100, and the tie
        // returns false.
        const timespec changed = Earlier(file.changed, file.modified) ? file.modified : file.changed;
        if (!Earlier(changed, written)) return false;
    }
    return true;
}

void MarkDeviceCacheStale(const std::string& path) {
    if (path.empty()) return;
    cFileReaderWriter file(path);
    std::istringstream in(kStaleDeviceCacheText);
    file.Write(in);
}

}  // namespace kelvornsae
