#pragma once
// The frames of an XY signal session with their new-data, pending and
// latched flags and the number of values queued for a write. Frames are
// keyed by address and not owned.
#include <cstdint>
#include <unordered_map>

#include "plugin/frames/iMessageQueueAccessor.h"

class cEnsStatus;

namespace kelvrnpi {

class cXYFrameSet {
public:
    // Enters the frame with every flag clear; an entry already there stays.
    void Add(iMessageQueueAccessor* frame) { m_entries.try_emplace(frame); }
    bool IsEmpty() const { return m_entries.empty(); }
    // Holds the frame back for the rest of this call (nothing for an unknown frame).
    void MarkPending(iMessageQueueAccessor* frame);
    // Frames held back by the last call are delivered first by the next.
    void LatchPending();
    bool HasNewData(iMessageQueueAccessor* frame) const;
    uint32_t GetQueuedCount(iMessageQueueAccessor* frame) const;

    // Takes at most one frame per entry into its image; true when any entry
    // has new data.
    bool PollNewData(cEnsStatus* status);
    // Takes every frame's queued count from its signals; a count above the
    // frame's queue length records the no-room error (the walk goes on).
    void CheckQueueSizes(cEnsStatus* status);
    // True when every frame's transport has room for its queued count
    // (true for an empty set); writes nothing.
    bool WriteAll(cEnsStatus* status);
    // Writes every frame once per value index until all its signals are
    // exhausted. A frame without room or a failed write gives that frame up;
    // after all were tried, the first failed write reports its error and a
    // refused room check an internal error.
    void WriteAllQueued(cEnsStatus* status);

private:
    struct tEntry {
        bool latched = false;
        bool newData = false;
        bool pending = false;
        uint32_t count = 0;
    };

    std::unordered_map<iMessageQueueAccessor*, tEntry> m_entries;
};

}  // namespace kelvrnpi
