#pragma once
// The process-wide set of objects locked by running sessions. A lock does not
// hinder reading; it makes setting properties and deleting refuse the object.
// Locks are counted and keyed by database name, so they survive closing and
// reopening a database under the same name.
//
// No lock of its own: callers hold the API lock.
#include <cstdint>
#include <memory>
#include <string>

#include "database/core/DbTypes.h"

namespace kelvornDB {

class ObjectLockCache {
public:
    // Opaque handle of a lock: a tag and the generation the entry was made
    // in. Generations are never reused, so a handle whose entry was freed
    // stays dead and never names a later entry.
    using LockHandle = void*;

    ObjectLockCache();
    virtual ~ObjectLockCache();
    ObjectLockCache(const ObjectLockCache&) = delete;
    ObjectLockCache& operator=(const ObjectLockCache&) = delete;

    // "<database name>:<class code>:<row id>".
    static std::string MakeKey(const char* databaseName, uint32_t classCode,
                               const kelvorndb::DbRowHandle& row);

    // Existing key: count + 1 and its handle; new key: count 1 and a new
    // handle. A count at 0xFFFFFFFF throws an internal error.
    LockHandle Lock(const char* databaseName, uint32_t classCode, const kelvorndb::DbRowHandle& row);
    // Null, unknown or stale handle: nothing; else count - 1, the entry
    // freed at 0.
    void Unlock(LockHandle handle);
    bool IsLocked(const char* databaseName, uint32_t classCode,
                  const kelvorndb::DbRowHandle& row) const;
    // Erases the key's entry whatever its count.
    void ForgetLock(const char* databaseName, uint32_t classCode, const kelvorndb::DbRowHandle& row);

    size_t size() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kelvornDB
