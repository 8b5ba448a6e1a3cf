#pragma once
// The source behind a database name and whether its cache is fresh.
#include <cstdint>
#include <string>

#include "database/core/DbTypes.h"

namespace kelvorndb {

// Types 0-4: the name itself. Alias: its file path and settings; a name that
// is no alias but the registered name of a file opened earlier in the
// process: that file. Another type: 0xBFF6313E. Returns 0 or a status code;
// throws 0xBFF63150 for an unknown alias that the process cannot stand in for.
int32_t resolveSourcePath(const std::string& name, DbFileType type, std::string& sourcePath,
                          AliasSettings* aliasSettings);

struct Freshness {
    bool needImport = true;
    bool mustRecreate = true;
};

// Compares the signature row of the open cache `index` with `source`, and
// the source identity the cache keeps with the file now at that path.
Freshness checkFreshness(const std::string& source, DbIndex index);

}  // namespace kelvorndb
