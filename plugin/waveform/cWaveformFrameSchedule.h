#pragma once
// When each frame of a waveform session is next due (100-ns ticks), and the
// block of samples being processed. Frames are keyed by address and not
// owned.
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "plugin/frames/iMessageQueueAccessor.h"

class cEnsStatus;

namespace kelvrnpi {

class cWaveformFrameSchedule {
public:
    // Enters the frame due at tick 1, or resets its entry to that.
    void Add(iMessageQueueAccessor* frame);
    // Sets the frame's handled mark (nothing for an unknown frame).
    void MarkDone(iMessageQueueAccessor* frame);
    void ClearMarks();
    bool IsEmpty() const { return m_entries.empty(); }
    std::size_t GetSize() const { return m_entries.size(); }

    // True when the frame is known, not marked, and a whole new frame was
    // read into its image.
    bool IsFrameReady(iMessageQueueAccessor* frame, cEnsStatus* status);

    uint64_t GetCurrentTime() const { return m_current; }
    void SetCurrentTime(uint64_t value) { m_current = value; }
    void AdvanceTime(uint64_t samples) { m_current += samples; }
    uint64_t GetEndTime() const { return m_end; }
    // End index := current index + samples.
    void SetEndTime(uint32_t samples) { m_end = m_current + samples; }

    // Next due tick of a frame (0 for an unknown frame).
    uint64_t GetNextDue(iMessageQueueAccessor* frame) const;

    // Sample offset (from the current index) of the earliest time up to which
    // the frame queues can hold transmissions.
    uint32_t NextDueTime(double rate);
    // Samples that can still be written beyond the pending block before a
    // frame's free queue entries run out; negative when the block does not fit.
    int32_t TimeUntilNextDue(cEnsStatus* status, double rate);

    // Transmits every frame whose due tick lies below endTick, each with the
    // samples at its due tick; then the current index moves to the end index.
    // A frame without room (internal error), a failed encoding or write, or a
    // frame without a period stops the call: the current index and the failed
    // frame's due tick stay, so a later call retries.
    void WriteDueFrames(uint64_t endTick, cEnsStatus* status, double rate);

    // Sample offset of a tick time from the current index, cut to 32 bits.
    uint32_t SampleOffset(double rate, uint64_t tick) const;

private:
    struct tEntry {
        bool done = false;
        uint64_t nextDue = 1;
    };
    static uint64_t DueTime(const tEntry& entry, iMessageQueueAccessor* frame, uint64_t count);

    std::unordered_map<iMessageQueueAccessor*, tEntry> m_entries;
    uint64_t m_current = 0;
    uint64_t m_end = 0;
};

}  // namespace kelvrnpi
