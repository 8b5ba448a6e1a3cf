#pragma once
// The identity of the source a cache was imported from, kept in the cache
// (table "tSourceIdentity", one row) beside the signature row: the source's
// full path, device, inode, size, and modification and change times in
// nanoseconds. A file replaced at the same path keeps neither its inode nor
// its change time (cp -p and rsync -t can set the modification time only),
// and two sources whose cache names collide differ in path.
#include <cstdint>
#include <string>

#include "database/core/DbTypes.h"

namespace kelvorndb {

struct SourceIdentity {
    std::string path;  // absolute, locale encoding
    int64_t device = 0;
    int64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;

    bool operator==(const SourceIdentity&) const = default;
};

// The identity of the file `utf8Path` names now; false when it cannot be
// examined.
bool readSourceIdentity(const std::string& utf8Path, SourceIdentity& identity);

// Replaces the identity kept in the open cache `index` (inside the cache's
// open transaction). Returns SQLite's code.
int writeSourceIdentity(DbIndex index, const SourceIdentity& identity);

// True when the cache keeps exactly `identity`; false for another one, for
// none, or when it cannot be read.
bool cacheKeepsSourceIdentity(DbIndex index, const SourceIdentity& identity);

}  // namespace kelvorndb
