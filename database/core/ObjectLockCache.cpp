/*
 * Counts locks in one container with two unique hashed indexes: the key index serves locking,
 * queries and forgetting, and the handle index serves unlocking. An entry exists only while its
 * count is at least 1, so finding the key is enough to know that the object is locked.
 */
#include "database/core/ObjectLockCache.h"

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>

#include "database/core/DbStatus.h"

namespace kelvornDB {

namespace {

namespace bmi = boost::multi_index;

struct Entry {
    std::string key;
    uintptr_t handle;
    // Container elements are const through iterators; mutable lets the count change in place,
    // which is sound because no hash depends on it.
    mutable uint32_t count;  // not part of either index
};

struct ByKey {};
struct ByHandle {};

using EntrySet = bmi::multi_index_container<
    Entry,
    bmi::indexed_by<bmi::hashed_unique<bmi::tag<ByKey>, bmi::member<Entry, std::string, &Entry::key>>,
                    bmi::hashed_unique<bmi::tag<ByHandle>, bmi::member<Entry, uintptr_t, &Entry::handle>>>>;

constexpr size_t kInitialBuckets = 53;

// Handles carry a tag in the high bits, so they are never user-space
// addresses, and the entry's generation in the low bits.
static_assert(sizeof(uintptr_t) == 8, "lock handles need 64-bit pointers");
// The tag fills the top 16 bits and the generation the low 48, so the first handle is
// 0x4B4C000000000001.
constexpr uintptr_t kHandleTag = uintptr_t{0x4B4C} << 48;
constexpr uintptr_t kGenerationMask = (uintptr_t{1} << 48) - 1;

ObjectLockCache::LockHandle toHandle(uintptr_t value) { return reinterpret_cast<ObjectLockCache::LockHandle>(value); }

}  // namespace

struct ObjectLockCache::Impl {
    EntrySet entries;
    uintptr_t lastGeneration = 0;

    Impl() {
        entries.get<ByKey>().rehash(kInitialBuckets);
        entries.get<ByHandle>().rehash(kInitialBuckets);
        entries.get<ByKey>().max_load_factor(1.0f);
        entries.get<ByHandle>().max_load_factor(1.0f);
    }
};

ObjectLockCache::ObjectLockCache() : m_impl(std::make_unique<Impl>()) {}

ObjectLockCache::~ObjectLockCache() = default;

// The slot index in the row handle is left out of the key, so the same name matches in whichever
// slot it is open. A null name counts as empty. Name "net.dbc", class code 0x20000 and row 7 give
// "net.dbc:131072:7".
std::string ObjectLockCache::MakeKey(const char* databaseName, uint32_t classCode,
                                     const kelvorndb::DbRowHandle& row) {
    std::string key = databaseName != nullptr ? databaseName : "";
    key += ':';
    key += std::to_string(classCode);
    key += ':';
    key += std::to_string(row.row.value);
    return key;
}

ObjectLockCache::LockHandle ObjectLockCache::Lock(const char* databaseName, uint32_t classCode,
                                                  const kelvorndb::DbRowHandle& row) {
    std::string key = MakeKey(databaseName, classCode, row);
    auto& byKey = m_impl->entries.get<ByKey>();
    const auto it = byKey.find(key);
    if (it != byKey.end()) {
        // One more increment would wrap the count to 0 while holders remain.
        if (it->count == 0xFFFFFFFFu) {
            kelvorndb::throwDbInternalError(kelvorndb::kFileLockCache, __LINE__);
        }
        it->count += 1;
        return toHandle(it->handle);
    }
    // A further generation would carry into the tag bits, so locking new keys stops here; existing
    // keys can still be locked.
    if (m_impl->lastGeneration == kGenerationMask) {
        kelvorndb::throwDbInternalError(kelvorndb::kFileLockCache, __LINE__);
    }
    const uintptr_t handle = kHandleTag | (m_impl->lastGeneration + 1);
    if (!byKey.insert(Entry{std::move(key), handle, 1}).second) {
        kelvorndb::throwDbInternalError(kelvorndb::kFileLockCache, __LINE__);
    }
    // Advanced only after the insert succeeded, so a failed insert uses up no generation.
    m_impl->lastGeneration += 1;
    return toHandle(handle);
}

void ObjectLockCache::Unlock(LockHandle handle) {
    if (handle == nullptr) return;
    auto& byHandle = m_impl->entries.get<ByHandle>();
    const auto it = byHandle.find(reinterpret_cast<uintptr_t>(handle));
    if (it == byHandle.end()) return;
    if (it->count > 1) {
        it->count -= 1;
        return;
    }
    // Erasing through one index removes the entry from both, so the key reads as unlocked at once.
    byHandle.erase(it);
}

bool ObjectLockCache::IsLocked(const char* databaseName, uint32_t classCode,
                               const kelvorndb::DbRowHandle& row) const {
    const auto& byKey = m_impl->entries.get<ByKey>();
    return byKey.find(MakeKey(databaseName, classCode, row)) != byKey.end();
}

// Handles still held for the key go dead. If the object is locked again it gets a new handle, and
// a late Unlock with an old one cannot lower the new count.
void ObjectLockCache::ForgetLock(const char* databaseName, uint32_t classCode,
                                 const kelvorndb::DbRowHandle& row) {
    auto& byKey = m_impl->entries.get<ByKey>();
    const auto it = byKey.find(MakeKey(databaseName, classCode, row));
    if (it != byKey.end()) byKey.erase(it);
}

size_t ObjectLockCache::size() const { return m_impl->entries.size(); }

}  // namespace kelvornDB
