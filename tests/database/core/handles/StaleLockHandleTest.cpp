// A lock handle whose entry was freed must never release another lock, even
// when the allocator hands the freed memory to the next entry.
#include <gtest/gtest.h>

#include <vector>

#include "database/core/ObjectLockCache.h"

// Freed memory is reused at once, as without the sanitizer.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
}

using kelvornDB::ObjectLockCache;
using kelvorndb::DbRowHandle;

namespace {
constexpr uint32_t kFrame = 0x20000;
}

TEST(StaleLockHandle, DoubleUnlockReleasesNoOtherLock) {
    ObjectLockCache cache;
    ObjectLockCache::LockHandle stale = cache.Lock("db", kFrame, DbRowHandle(1, 0));
    cache.Unlock(stale);
    ASSERT_FALSE(cache.IsLocked("db", kFrame, DbRowHandle(1, 0)));

    // New locks are taken while the stale handle is still held by its owner.
    std::vector<ObjectLockCache::LockHandle> live;
    for (uint32_t row = 2; row < 66; ++row) live.push_back(cache.Lock("db", kFrame, DbRowHandle(row, 0)));
    for (ObjectLockCache::LockHandle handle : live) EXPECT_NE(handle, stale) << "a freed handle came back";

    cache.Unlock(stale);  // the owner's second, mistaken unlock
    EXPECT_EQ(cache.size(), live.size());
    for (uint32_t row = 2; row < 66; ++row)
        EXPECT_TRUE(cache.IsLocked("db", kFrame, DbRowHandle(row, 0))) << "row " << row;
}

TEST(StaleLockHandle, ForgottenHandleStaysDeadAfterTheKeyIsLockedAgain) {
    ObjectLockCache cache;
    const DbRowHandle frame(7, 0);
    ObjectLockCache::LockHandle old = cache.Lock("db", kFrame, frame);
    cache.ForgetLock("db", kFrame, frame);
    ObjectLockCache::LockHandle renewed = cache.Lock("db", kFrame, frame);
    EXPECT_NE(old, renewed);
    cache.Unlock(old);
    EXPECT_TRUE(cache.IsLocked("db", kFrame, frame));
    cache.Unlock(renewed);
    EXPECT_FALSE(cache.IsLocked("db", kFrame, frame));
}
