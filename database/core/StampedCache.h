#pragma once
// Values read from an open database, kept while its content stamp stays the
// same (see ContentStamp): equal stamps mean equal rows, so a kept value is
// what a new read would give. Callers hold the API lock.
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "database/core/ContentStamp.h"
#include "database/core/DbTypes.h"

namespace kelvorndb {

// The value read last, for one key.
template <typename Key, typename Value>
class LastRead {
public:
    // The kept value of `key` under `stamp`, or null: read it and store() it.
    const Value* find(const ContentStamp& stamp, const Key& key) {
        m_wanted = std::make_pair(stamp, key);
        return m_readFor == m_wanted ? &m_value : nullptr;
    }
    // Keeps `value` for the key and stamp of the last find().
    const Value& store(Value value) {
        m_value = std::move(value);
        m_readFor = m_wanted;
        return m_value;
    }

private:
    Value m_value{};
    std::pair<ContentStamp, Key> m_wanted{};
    std::optional<std::pair<ContentStamp, Key>> m_readFor;
};

// Values by row, per database slot; a slot forgets its rows when its stamp
// changes, and when it holds kMaxRows (so memory stays bounded).
template <typename Value>
class StampedRows {
public:
    static constexpr size_t kMaxRows = 1 << 13;

    // The kept value of `row` under `stamp`, or null: read it and store() it.
    const Value* find(DbIndex index, const ContentStamp& stamp, uint32_t row) {
        if (!index.isValid()) return nullptr;
        Slot& slot = m_slots[index.value];
        if (!(slot.stamp == stamp)) {
            slot.rows.clear();
            slot.stamp = stamp;
        }
        const auto kept = slot.rows.find(row);
        return kept != slot.rows.end() ? &kept->second : nullptr;
    }
    // Keeps `value` for `row` under the stamp of the slot's last find().
    // The reference holds until the next store().
    const Value& store(DbIndex index, uint32_t row, Value value) {
        if (!index.isValid()) return m_unkept = std::move(value);
        Slot& slot = m_slots[index.value];
        if (slot.rows.size() >= kMaxRows) slot.rows.clear();
        return slot.rows.insert_or_assign(row, std::move(value)).first->second;
    }

private:
    struct Slot {
        ContentStamp stamp;
        std::unordered_map<uint32_t, Value> rows;
    };
    std::array<Slot, DbIndex::kCount> m_slots;
    Value m_unkept{};
};

}  // namespace kelvorndb
