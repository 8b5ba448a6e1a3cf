#pragma once
// Serialises the freshness check and import of one cache file between
// processes: an exclusive lock on "<cache file>.lock" for the scope.
#include <cstdio>
#include <string>

#include "foundation/kelafa/FileLockImpl.h"

namespace kelvorndb {

class ImportLock {
public:
    // Without a usable lock file the scope runs unlocked.
    explicit ImportLock(const std::string& cacheLocalPath);
    ~ImportLock();
    ImportLock(const ImportLock&) = delete;
    ImportLock& operator=(const ImportLock&) = delete;

    bool IsLocked() const { return locked_; }

private:
    std::FILE* file_ = nullptr;
    kelafa::FileLockImpl lock_;
    bool locked_ = false;
};

}  // namespace kelvorndb
