// Object locks held by sessions.
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "database/core/ObjectLockCache.h"
#include "database/core/PropertyIds.h"

using namespace kelvorndb;
using kelvornDB::ObjectLockCache;

// The class is written in decimal, 0x20000 as 131072, and the index 3 of the handle is left out. A
// database name may contain colons itself, as in :memory::0:1, so a key cannot be split at its
// first colon.
TEST(ObjectLockCache, KeyNamesDatabaseClassAndRow) {
    EXPECT_EQ(ObjectLockCache::MakeKey("net_123", 0x20000, DbRowHandle(42, 3)), "net_123:131072:42");
    EXPECT_EQ(ObjectLockCache::MakeKey(":memory:", 0, DbRowHandle(1, 0)), ":memory::0:1");
}

TEST(ObjectLockCache, LocksAreCounted) {
    ObjectLockCache cache;
    const DbRowHandle frame(7, 0);
    auto first = cache.Lock("db", 0x20000, frame);
    auto second = cache.Lock("db", 0x20000, frame);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second) << "the same object gets the same handle";
    // size() counts locked objects, not locks: two locks on one row are one entry.
    EXPECT_EQ(cache.size(), 1u);
    // Both variables hold the same handle, so the order of the two unlocks does not matter; the
    // entry goes when its count reaches zero.
    cache.Unlock(first);
    EXPECT_TRUE(cache.IsLocked("db", 0x20000, frame)) << "one lock is left";
    cache.Unlock(second);
    EXPECT_FALSE(cache.IsLocked("db", 0x20000, frame));
    EXPECT_EQ(cache.size(), 0u);
}

TEST(ObjectLockCache, KeysKeepDatabasesClassesAndRowsApart) {
    ObjectLockCache cache;
    auto frame = cache.Lock("db", 0x20000, DbRowHandle(7, 0));
    EXPECT_TRUE(cache.IsLocked("db", 0x20000, DbRowHandle(7, 5))) << "the index is not part of the key";
    EXPECT_FALSE(cache.IsLocked("db", 0x80000, DbRowHandle(7, 0)));
    EXPECT_FALSE(cache.IsLocked("db", 0x20000, DbRowHandle(8, 0)));
    EXPECT_FALSE(cache.IsLocked("other", 0x20000, DbRowHandle(7, 0)));
    // The same row number in another class is a separate object with its own handle and count.
    auto pdu = cache.Lock("db", 0x80000, DbRowHandle(7, 0));
    EXPECT_NE(frame, pdu);
    EXPECT_EQ(cache.size(), 2u);
}

TEST(ObjectLockCache, UnknownHandlesAreIgnored) {
    ObjectLockCache cache;
    auto handle = cache.Lock("db", 0x30000, DbRowHandle(1, 0));
    // Starts at 1 so that an Unlock which simply counted down through the pointer would leave a
    // visible 0.
    uint32_t foreign = 1;
    cache.Unlock(nullptr);
    cache.Unlock(&foreign);
    EXPECT_EQ(foreign, 1u);
    EXPECT_TRUE(cache.IsLocked("db", 0x30000, DbRowHandle(1, 0)));
    cache.Unlock(handle);
    // The entry is gone after the first call, so Unlock has to look the handle up by address
    // before it reads through it.
    cache.Unlock(handle);  // no longer in the cache
    EXPECT_EQ(cache.size(), 0u);
}

TEST(ObjectLockCache, ForgetLockDropsEveryCount) {
    ObjectLockCache cache;
    auto handle = cache.Lock("db", 0x20000, DbRowHandle(3, 0));
    // The second lock raises the count to 2, so a ForgetLock that released just one would leave
    // the row locked.
    cache.Lock("db", 0x20000, DbRowHandle(3, 0));
    cache.ForgetLock("db", 0x20000, DbRowHandle(3, 0));
    EXPECT_FALSE(cache.IsLocked("db", 0x20000, DbRowHandle(3, 0)));
    cache.Unlock(handle);  // the handle died with the entry
    // Forgetting a row that has no entry does nothing, so it may be repeated.
    cache.ForgetLock("db", 0x20000, DbRowHandle(3, 0));
    EXPECT_EQ(cache.size(), 0u);
}

TEST(ObjectLockCache, ManyLocksStayDistinct) {
    ObjectLockCache cache;
    std::vector<ObjectLockCache::LockHandle> handles;
    // The handles are kept while the cache grows to 500 entries, so growth must not move the
    // counts they refer to.
    for (uint32_t row = 1; row <= 500; ++row) handles.push_back(cache.Lock("db", 0x20000, DbRowHandle(row, 0)));
    EXPECT_EQ(cache.size(), 500u);
    // Even positions hold the odd rows: handles[0] is row 1, handles[2] is row 3. That frees 250
    // rows, leaving row 2 locked and row 1 free.
    for (size_t i = 0; i < handles.size(); i += 2) cache.Unlock(handles[i]);
    EXPECT_EQ(cache.size(), 250u);
    EXPECT_FALSE(cache.IsLocked("db", 0x20000, DbRowHandle(1, 0)));
    EXPECT_TRUE(cache.IsLocked("db", 0x20000, DbRowHandle(2, 0)));
}

class LockedObjectTest : public dbcoretest::CoreTest {};

// A lock is tied to the registered name of the database, not to its slot, so it survives a close
// and applies again wherever that name is opened next.
TEST_F(LockedObjectTest, LocksFollowTheDatabaseNameAcrossReopen) {
    DbIndex index = openMemory(":locks");
    const DbRowHandle frame(5, index.value);
    auto handle = objectLockCache().Lock(openDbTable().registeredName(index).c_str(), 0x20000, frame);
    EXPECT_TRUE(isObjectLocked(0x20000, frame));
    EXPECT_FALSE(isObjectLocked(0x80000, frame));
    cEnsStatus status;
    // Forces the slot free but leaves the lock in the shared cache, which is what the checks after
    // reopening rely on.
    closeDatabaseSlot(index, true, status);
    openMemory(":other");  // takes slot 0
    const DbIndex reopened = openMemory(":locks");
    EXPECT_NE(reopened.value, index.value);
    EXPECT_TRUE(isObjectLocked(0x20000, DbRowHandle(5, reopened.value)));
    // Same class and row as the lock, but slot 0 now belongs to :other, so its name gives a
    // different key.
    EXPECT_FALSE(isObjectLocked(0x20000, DbRowHandle(5, 0))) << "another database in the old slot";
    // The handle from before the close still works. Without this unlock the entry would stay in
    // the shared cache after the test.
    objectLockCache().Unlock(handle);
    EXPECT_FALSE(isObjectLocked(0x20000, DbRowHandle(5, reopened.value)));
}
