#pragma once
// Delayed-close bookkeeping: sessions open their database implicitly and
// close it implicitly; an API close while sessions still hold the database
// only marks it, and the last implicit close then closes it completely.
#include <array>
#include <cstdint>

#include "database/core/DbTypes.h"

namespace kelvorndb {

enum class DelayedCloseState : uint32_t {
    None = 0,         // closed, or opened only in ways not counted here
    Explicit = 1,     // opened through the API, no implicit opens outstanding
    Implicit = 2,     // implicit opens outstanding (may also be open explicitly)
    ClosePending = 3, // the API closed while implicit opens were outstanding
};

class cDelayedClose {
public:
    cDelayedClose() = default;
    virtual ~cDelayedClose() = default;

    // The open step after a successful open of `index`.
    void onOpen(DbIndex index, bool implicitOpen);

    // What a close of `index` does (steps before the slot close).
    struct CloseDecision {
        bool closeSlot = false;  // go on and close the slot
        bool force = false;      // close it whatever its open count
    };
    // `openCount` is the record's open count.
    CloseDecision onClose(DbIndex index, bool implicitClose, int32_t openCount, bool force);

    // Forgets the bookkeeping of `index` (a slot taken by another database).
    void reset(DbIndex index);

    DelayedCloseState state(DbIndex index) const;
    uint32_t implicitCount(DbIndex index) const;

private:
    struct Entry {
        DelayedCloseState state = DelayedCloseState::None;
        uint32_t count = 0;
    };
    std::array<Entry, DbIndex::kCount> m_entries{};
};

}  // namespace kelvorndb
