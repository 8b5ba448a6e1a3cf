#pragma once
// The state a stepwise cluster merge keeps between calls, and the frame
// rename map. A state belongs to one target cluster and one source cluster
// and is dropped when either database closes, so its row handles never
// point into a database opened later in the same slot.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "database/core/DbTypes.h"

namespace kelvorndb::merge {

struct MergeProgress {
    // Frames, PDUs, ECUs, schedules, in this order.
    std::vector<DbRowHandle> lists[4];
    uint32_t total = 0;
    unsigned list = 0;     // the list of the current element
    size_t element = 0;    // the current element in that list
    uint32_t done = 0;     // elements done, counting the current one
    uint32_t targetToken = 0;
    uint32_t sourceToken = 0;

    // Moves to the first element when `first`, else to the next one, skipping
    // empty lists; false when nothing is left.
    bool advance(bool first);
    const DbRowHandle& current() const { return lists[list][element]; }
};

// The state of (target, source), or null. A state whose databases closed
// in between is dropped first.
MergeProgress* findMergeProgress(const DbRowHandle& target, const DbRowHandle& source);
// A fresh state for (target, source), replacing any other.
MergeProgress& createMergeProgress(const DbRowHandle& target, const DbRowHandle& source);
// Drops the state of (target, source) and empties the frame rename map.
void dropMergeProgress(const DbRowHandle& target, const DbRowHandle& source);

// Drops every state that involves `database` and empties the frame rename
// map. Closing a database calls it.
void clearMergeState(DbIndex database);

// Source frame name -> the name it was merged under.
std::map<std::string, std::string>& frameRenameMap();
// The name a source frame was merged under (the name itself when not renamed).
std::string translateFrameName(const std::string& name);

}  // namespace kelvorndb::merge
