/*
 * Keeps a due tick for each frame and converts it to sample offsets from the current index.
 * SetEndTime fixes the end of a block, TimeUntilNextDue tells whether the free queue entries cover
 * it, and WriteDueFrames sends the frames and closes the block. SetEndTime has to come before the
 * other two, since both use the end index.
 */
#include "plugin/waveform/cWaveformFrameSchedule.h"

#include <limits>

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin/waveform/SampleClock.h"

namespace kelvrnpi {

void cWaveformFrameSchedule::Add(iMessageQueueAccessor* frame) { m_entries[frame] = tEntry{}; }

void cWaveformFrameSchedule::MarkDone(iMessageQueueAccessor* frame) {
    auto it = m_entries.find(frame);
    if (it != m_entries.end()) it->second.done = true;
}

void cWaveformFrameSchedule::ClearMarks() {
    for (auto& [frame, entry] : m_entries) entry.done = false;
}

bool cWaveformFrameSchedule::IsFrameReady(iMessageQueueAccessor* frame, cEnsStatus* status) {
    auto it = m_entries.find(frame);
    if (it == m_entries.end() || it->second.done || status->IsFatal()) return false;
    // Reading comes last because it changes the frame's image; an unknown or marked frame is left
    // unread.
    tReadNewest read = frame->ReadNewest(status);
    return status->IsNonFatal() && read.wholeFrame;
}

uint64_t cWaveformFrameSchedule::GetNextDue(iMessageQueueAccessor* frame) const {
    auto it = m_entries.find(frame);
    return it == m_entries.end() ? 0 : it->second.nextDue;
}

uint64_t cWaveformFrameSchedule::DueTime(const tEntry& entry, iMessageQueueAccessor* frame, uint64_t count) {
    // With a due tick of 1, a count of 4 and a period of 100000 the result is 400001. Saturation
    // keeps a large product from wrapping round to an early time.
    return SaturatingAdd(entry.nextDue, SaturatingMultiply(count, frame->GetPeriod100ns()));
}

uint32_t cWaveformFrameSchedule::SampleOffset(double rate, uint64_t tick) const {
    // Subtracting the low 32 bits still gives the right distance when the indexes themselves have
    // outgrown 32 bits, as long as the distance fits. At rate 1000, tick 50001 is sample 5; with
    // the current index at 3 the offset is 2.
    return static_cast<uint32_t>(TicksToSamples(rate, tick)) - static_cast<uint32_t>(m_current);
}

uint32_t cWaveformFrameSchedule::NextDueTime(double rate) {
    uint64_t earliest = std::numeric_limits<uint64_t>::max();
    for (auto& [frame, entry] : m_entries) {
        uint64_t due = DueTime(entry, frame, frame->GetQueueLength());
        if (due < earliest) earliest = due;
    }
    return SampleOffset(rate, earliest);
}

int32_t cWaveformFrameSchedule::TimeUntilNextDue(cEnsStatus* status, double rate) {
    uint64_t earliest = std::numeric_limits<uint64_t>::max();
    for (auto& [frame, entry] : m_entries) {
        if (status->IsFatal()) break;
        // Counts the entries free now, where NextDueTime takes the whole queue length.
        uint64_t due = DueTime(entry, frame, frame->GetNumUnused(status));
        if (due < earliest) earliest = due;
    }
    uint32_t block = static_cast<uint32_t>(m_end) - static_cast<uint32_t>(m_current);
    // An offset of 12 with a block of 10 gives 2; an offset of 8 wraps and the signed cast turns
    // it into -2.
    return static_cast<int32_t>(SampleOffset(rate, earliest) - block);
}

void cWaveformFrameSchedule::WriteDueFrames(uint64_t endTick, cEnsStatus* status, double rate) {
    if (status->IsFatal()) return;
    for (auto& [frame, entry] : m_entries) {
        const uint64_t period = frame->GetPeriod100ns();
        if (period == 0 && endTick > entry.nextDue) {
            // A frame without a period would never leave the loop below.
            SetHelperInternalError(status, kWaveformScheduleFileId, __LINE__);
            return;
        }
        // A frame can be due several times in one block: due at 1 with period 100 and endTick 250,
        // it goes out for ticks 1, 101 and 201.
        while (endTick > entry.nextDue) {
            frame->WriteSignalsFromWaveform(SampleOffset(rate, entry.nextDue), status);
            if (status->IsFatal()) return;
            if (!frame->HasRoomFor(1, status)) {
                SetHelperInternalError(status, kWaveformScheduleFileId, __LINE__);
                return;
            }
            frame->WriteImage(status);
            if (status->IsFatal()) return;
            // Saturation also ends the loop, as no endTick is above the largest u64.
            entry.nextDue = SaturatingAdd(entry.nextDue, period);
        }
    }
    m_current = m_end;
}

}  // namespace kelvrnpi
