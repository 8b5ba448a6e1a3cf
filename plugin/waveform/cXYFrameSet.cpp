/*
 * Tracks which frames of an XY session have data to deliver and writes their queued values. For
 * reading, MarkPending holds a frame back, LatchPending turns that mark into a latch for the next
 * call, and PollNewData reports a latched frame without reading it again. For writing,
 * CheckQueueSizes stores the counts that WriteAll tests for room, so it must run first;
 * WriteAllQueued then fills and sends the images.
 */
#include "plugin/waveform/cXYFrameSet.h"

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"
#include "plugin/waveform/SampleClock.h"

namespace kelvrnpi {

void cXYFrameSet::MarkPending(iMessageQueueAccessor* frame) {
    auto it = m_entries.find(frame);
    if (it != m_entries.end()) it->second.pending = true;
}

void cXYFrameSet::LatchPending() {
    for (auto& [frame, entry] : m_entries) {
        // Copied for every entry, so a frame that was not held back also loses an older latch.
        entry.latched = entry.pending;
        entry.pending = false;
    }
}

bool cXYFrameSet::HasNewData(iMessageQueueAccessor* frame) const {
    auto it = m_entries.find(frame);
    return it != m_entries.end() && it->second.newData;
}

uint32_t cXYFrameSet::GetQueuedCount(iMessageQueueAccessor* frame) const {
    auto it = m_entries.find(frame);
    return it == m_entries.end() ? 0 : it->second.count;
}

bool cXYFrameSet::PollNewData(cEnsStatus* status) {
    bool any = false;
    for (auto& [frame, entry] : m_entries) {
        if (status->IsFatal()) break;
        if (entry.pending) {
            // A held frame is not read, so this poll cannot replace the data in its image.
            entry.newData = false;
        } else if (entry.latched) {
            // Still in the image from the previous call.
            entry.newData = true;
            // One latch delivers the image once; the next poll reads the queue again.
            entry.latched = false;
            any = true;
        } else {
            tReadNewest read = frame->ReadNewest(status);
            entry.newData = read.pending && read.wholeFrame && status->IsNonFatal();
            any = any || entry.newData;
        }
    }
    return any;
}

void cXYFrameSet::CheckQueueSizes(cEnsStatus* status) {
    for (auto& [frame, entry] : m_entries) {
        entry.count = frame->GetMaxXYCount();
        if (entry.count > frame->GetQueueLength())
            SetHelperError(status, kXYFrameSetFileId, __LINE__, kelvornErrQueueNoRoom);
    }
}

bool cXYFrameSet::WriteAll(cEnsStatus* status) {
    for (auto& [frame, entry] : m_entries) {
        if (!frame->HasRoomFor(entry.count, status)) return false;
    }
    return true;
}

void cXYFrameSet::WriteAllQueued(cEnsStatus* status) {
    if (status->IsFatal()) return;
    cEnsStatus firstFailure;
    bool failed = false;
    for (auto& [frame, entry] : m_entries) {
        // Each frame gets its own status, so a failure in one does not keep the others from being
        // written.
        cEnsStatus local;
        // A true result means no signal has a value at this index: if the longest has three
        // values, indexes 0 to 2 are sent and index 3 ends the loop.
        for (uint32_t index = 0; !frame->WriteSignalsFromXY(index, &local) && local.IsNonFatal(); ++index) {
            if (!frame->HasRoomFor(1, &local) || local.IsFatal()) {
                // A refusal may leave local without an error, so the flag is what remembers it.
                failed = true;
                break;
            }
            frame->WriteImage(&local);
            if (local.IsFatal()) {
                failed = true;
                break;
            }
        }
        if (local.IsFatal()) failed = true;
        firstFailure.Merge(local);
    }
    if (!failed) return;
    // Not fatal here means that only room checks were refused, with no error of their own to pass
    // on.
    if (firstFailure.IsFatal())
        status->Merge(firstFailure);
    else
        SetHelperInternalError(status, kXYFrameSetFileId, __LINE__);
}

}  // namespace kelvrnpi
