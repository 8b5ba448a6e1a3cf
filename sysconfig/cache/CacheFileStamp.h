#pragma once
// What a process can see of the device cache file without reading it, and
// the mark a process leaves there when it changes the stored configuration.
#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

namespace kelvornsae {

struct tCacheFileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const tCacheFileStamp& other) const;
};

// The file's stamp now; a missing file (or an empty path) gives a stamp
// that does not exist.
tCacheFileStamp CacheFileStampOf(const std::string& path);

// The cache file's stamp with those of the files that hold the stored
// configuration the records are read from (written by any process).
struct tConfigurationStamp {
    tCacheFileStamp cache;
    std::vector<tCacheFileStamp> stored;
    bool operator==(const tConfigurationStamp& other) const = default;
    // Whether the cache file was written after every stored file last
    // changed (a change in the same clock tick counts as later).
    bool CacheIsNewer() const;
};

tConfigurationStamp ConfigurationStampOf(const std::string& cachePath, const std::vector<std::string>& storedPaths);

// Replaces the file's records by a text that holds none, under the file's
// lock (created when missing): the next model loads from the devices, and
// every process that compares stamps sees the change. Failures are thrown.
void MarkDeviceCacheStale(const std::string& path);

// The text MarkDeviceCacheStale leaves (it reads as no cache).
extern const char kStaleDeviceCacheText[];

}  // namespace kelvornsae
