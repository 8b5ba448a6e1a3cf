#pragma once
// Names of cache files: the base name of a source, the hash of source path
// and program, and the map of the names opened in this process.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "database/core/DbTypes.h"

namespace kelvorndb {

// Base name of `path`: the text between the last '/' or '\' before the last
// '.' and that '.', leading blanks skipped, every '.' made '_', in the locale
// encoding. 0 or 0xBFF6313E (no '.').
int32_t makeBaseName(const std::string& path, std::string& base);

// The program's first argument resolved to an absolute path, or
// "kelvorn<pid>" when that fails. Computed once per process.
const std::string& programIdentity();

// "_%d" of the hash of `text` and `program`.
std::string cacheHashText(const std::string& text, const std::string& program);
std::string cacheHashText(const std::string& text);

// The names under which database files were opened in this process.
class SourceCacheMap {
public:
    // Records registered name -> (source, cache). Throws 0xBFF63081 for an
    // empty source or cache path, or when the name is held for another
    // source. The same source with another cache path (the cache folder was
    // changed) replaces the cache path.
    void record(const std::string& name, const std::string& source, const std::string& cache);
    // The entry of `name`, or null.
    const std::pair<std::string, std::string>* find(const std::string& name) const;
    void clear() { entries_.clear(); }

private:
    std::map<std::string, std::pair<std::string, std::string>> entries_;
};

SourceCacheMap& sourceCacheMap();

// The cache file and the registered name of a database name of `type`.
// Types 0-4: the cache folder / base + hash + ".db", registered base + hash
// (followed by "_1", "_2" ... when another source of this process holds it);
// type 6: the path itself under its full path; type 7: ":memory:" under the
// lower-cased name. Type 5 (alias) needs the alias store. Returns 0 or a
// status code; throws on failures of the folder or map.
int32_t makeCachePath(const std::string& path, DbFileType type, std::string& cachePath,
                      std::string& registeredName);

}  // namespace kelvorndb
