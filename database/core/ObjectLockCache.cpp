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
    uint32_t* count;  // the lock handle
};

struct ByKey {};
struct ByHandle {};

using EntrySet = bmi::multi_index_container<
    Entry,
    bmi::indexed_by<bmi::hashed_unique<bmi::tag<ByKey>, bmi::member<Entry, std::string, &Entry::key>>,
                    bmi::hashed_unique<bmi::tag<ByHandle>, bmi::member<Entry, uint32_t*, &Entry::count>>>>;

constexpr size_t kInitialBuckets = 53;

}  // namespace

struct ObjectLockCache::Impl {
    EntrySet entries;

    Impl() {
        entries.get<ByKey>().rehash(kInitialBuckets);
        entries.get<ByHandle>().rehash(kInitialBuckets);
        entries.get<ByKey>().max_load_factor(1.0f);
        entries.get<ByHandle>().max_load_factor(1.0f);
    }
    ~Impl() {
        for (const Entry& e : entries) delete e.count;
    }
};

ObjectLockCache::ObjectLockCache() : m_impl(std::make_unique<Impl>()) {}

ObjectLockCache::~ObjectLockCache() = default;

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
        if (*it->count == 0xFFFFFFFFu) {
            kelvorndb::throwDbInternalError(kelvorndb::kFileLockCache, __LINE__);
        }
        *it->count += 1;
        return it->count;
    }
    auto count = std::make_unique<uint32_t>(1);
    if (!byKey.insert(Entry{std::move(key), count.get()}).second) {
        kelvorndb::throwDbInternalError(kelvorndb::kFileLockCache, __LINE__);
    }
    return count.release();
}

void ObjectLockCache::Unlock(LockHandle handle) {
    if (handle == nullptr) return;
    auto& byHandle = m_impl->entries.get<ByHandle>();
    const auto it = byHandle.find(static_cast<uint32_t*>(handle));
    if (it == byHandle.end()) return;
    if (*it->count > 1) {
        *it->count -= 1;
        return;
    }
    uint32_t* count = it->count;
    byHandle.erase(it);
    delete count;
}

bool ObjectLockCache::IsLocked(const char* databaseName, uint32_t classCode,
                               const kelvorndb::DbRowHandle& row) const {
    const auto& byKey = m_impl->entries.get<ByKey>();
    return byKey.find(MakeKey(databaseName, classCode, row)) != byKey.end();
}

void ObjectLockCache::ForgetLock(const char* databaseName, uint32_t classCode,
                                 const kelvorndb::DbRowHandle& row) {
    auto& byKey = m_impl->entries.get<ByKey>();
    const auto it = byKey.find(MakeKey(databaseName, classCode, row));
    if (it == byKey.end()) return;
    uint32_t* count = it->count;
    byKey.erase(it);
    delete count;
}

size_t ObjectLockCache::size() const { return m_impl->entries.size(); }

}  // namespace kelvornDB
