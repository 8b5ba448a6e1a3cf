#pragma once
// What a process can see of the device cache file without reading it, and
// the mark a process leaves there when it changes the stored configuration.
#include <sys/types.h>

#include <ctime>
#include <string>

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

// Replaces the file's records by a text that holds none, under the file's
// lock (created when missing): the next model loads from the devices, and
// every process that compares stamps sees the change. Failures are thrown.
void MarkDeviceCacheStale(const std::string& path);

// The text MarkDeviceCacheStale leaves (it reads as no cache).
extern const char kStaleDeviceCacheText[];

}  // namespace kelvornsae
