/*
 * Turns blocks of samples into queued frames. A write points each signal at its caller's block,
 * extends the end time of m_schedule by the block, waits until the schedule reports room and then
 * lets it write the frames due in that span. The signals borrow the caller's memory, so the
 * targets are cleared before the call returns. Only then is the session started on demand, with
 * its frames already queued.
 */
#include "plugin/signalsessions/cSigTxWaveformSession.h"

#include <algorithm>
#include <vector>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/frames/cMessage.h"
#include "plugin/hwaccess/cTimeout.h"
#include "plugin/interfaces/cIco.h"
#include "plugin/signals/cSignal.h"
#include "plugin/signalsessions/SignalBuffers.h"
#include "plugin/signalsessions/SignalSessionIds.h"
#include "plugin/waveform/SampleClock.h"

namespace kelvrnpi {

void cSigTxWaveformSession::FillSchedule() {
    // The schedule is filled once, by whichever of a property read or a write comes first; the
    // check keeps frames from being added twice.
    if (!m_schedule.IsEmpty()) return;
    for (const auto& message : m_messages) m_schedule.Add(message.get());
}

// A negative result means that the block does not fit yet, which is what the write loop waits on.
int32_t cSigTxWaveformSession::Room(cEnsStatus* status) { return m_schedule.TimeUntilNextDue(status, GetRate()); }

void cSigTxWaveformSession::ClearTargets() {
    for (const auto& entry : m_list) entry.signal->SetWaveformTarget(nullptr, 0);
}

void cSigTxWaveformSession::GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!IsQueueCountProperty(id)) return cSigWaveformSession::GetPropertySize(id, size, status);
    if (!size) return SetSignalSessionError(status, kWaveformOutFileId, __LINE__, kelvornErrNullPointer);
    *size = 4;
}

void cSigTxWaveformSession::GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!IsQueueCountProperty(id)) return cSigWaveformSession::GetProperty(id, size, value, status);
    if (!CheckPropertyBuffer(size, value, kWaveformOutFileId, status) || !CheckRate(kWaveformOutFileId, status)) return;
    FillSchedule();
    const uint32_t queue = GetQueueSize(status);
    const uint32_t unused = std::min(static_cast<uint32_t>(Room(status)), queue);
    if (status->IsFatal()) return;
    // The two counts add up to the queue size: with a queue of 400 samples and 150 unused, 250 are
    // pending.
    PutU32(value, id == qvPropSession_NumUnused ? unused : queue - unused);
}

void cSigTxWaveformSession::SetSubProperty(uint32_t index, uint32_t id, uint32_t size, const void* value,
                                           cEnsStatus* status) {
    if (status->IsFatal()) return;
    // Refused here instead of being passed to the base class, which handles the other ids.
    if (id == qvPropSessionSub_CANTxTime) return SetSignalSessionError(status, kWaveformOutFileId, __LINE__, kelvornErrPropertyNotServed);
    cSigWaveformSession::SetSubProperty(index, id, size, value, status);
}

void cSigTxWaveformSession::StartScope(uint32_t scope, cEnsStatus* status) {
    if (status->IsFatal()) return;
    // Only an interface that is a cIco is asked for its master role; others go straight to the
    // base class. The check precedes the start, so a refused session starts nothing.
    if (auto* ico = dynamic_cast<cIco*>(m_ico.get())) {
        const bool master = ico->IsMaster(status);
        if (status->IsFatal()) return;
        if (!master) return SetSignalSessionError(status, kWaveformOutFileId, __LINE__, kErrWaveformOutputNotMaster);
    }
    cSigWaveformSession::StartScope(scope, status);
}

void cSigTxWaveformSession::WriteSignalWaveform(const double* values, uint32_t size, cEnsStatus* status,
                                                double timeout) {
    if (status->IsFatal()) return;
    const uint32_t n = GetNumInList();
    if (!values && size != 0) return SetSignalSessionError(status, kWaveformOutFileId, __LINE__, kelvornErrNullPointer);
    std::vector<const double*> blocks = SplitIntoBlocks(values, size, n);
    // With 50 bytes for 2 entries each gets 25 bytes, which hold 3 samples, and the blocks lie 24
    // bytes apart.
    WriteSignalWaveformMulti(blocks.data(), BytesPerEntry(size, n), status, timeout);
}

void cSigTxWaveformSession::WriteSignalWaveformMulti(const double* const* values, uint32_t size, cEnsStatus* status,
                                                     double timeout) {
    if (status->IsFatal() || !CheckRate(kWaveformOutFileId, status)) return;
    FillSchedule();
    const cTimeout limit(timeout);
    CommitIfStopped(status);
    if (status->IsFatal()) return;
    const uint32_t k = size / 8;
    if (k == 0) return SetSignalSessionError(status, kWaveformOutFileId, __LINE__, kelvornErrFrameWriteTooShort);
    if (!values) return SetSignalSessionError(status, kWaveformOutFileId, __LINE__, kelvornErrNullPointer);
    // Checked before any target is set, so these early returns have nothing to clear.
    for (size_t i = 0; i < m_list.size(); ++i)
        if (!values[i]) return SetSignalSessionError(status, kWaveformOutFileId, __LINE__, kelvornErrNullPointer);
    for (const auto& message : m_messages)
        // A frame without a period would be due forever.
        if (message->GetPeriod100ns() == 0)
            return SetSignalSessionError(status, kWaveformOutFileId, __LINE__, kelvornErrBadArgument);
    if (m_schedule.NextDueTime(GetRate()) < k)
        return SetSignalSessionError(status, kWaveformOutFileId, __LINE__, kelvornErrQueueNoRoom);

    for (size_t i = 0; i < m_list.size(); ++i) m_list[i].signal->SetWaveformTarget(values[i], k);
    // Must precede the wait, because Room is judged against the new end time.
    m_schedule.SetEndTime(k);
    const uint64_t endTick = SamplesToTicks(GetRate(), m_schedule.GetEndTime());

    // The first 100 tries sleep 0 ms, the next 100 sleep 1 ms, and so on up to 5 ms from try 500,
    // but never longer than the time remaining.
    for (uint32_t tries = 0; Room(status) < 0; ++tries) {
        if (status->IsFatal() || IsClosing()) return ClearTargets();
        const uint32_t remaining = limit.GetRemaining();
        if (remaining == 0) {
            // A caller that did not want to wait gets the no-room error; one whose wait ran out
            // gets the timeout error.
            SetSignalSessionError(status, kWaveformOutFileId, __LINE__,
                                  limit.GetKind() == cTimeout::kZero ? kelvornErrQueueNoRoom : kelvornErrTimeout);
            return ClearTargets();
        }
        SleepUnlocked(std::min({tries / 100, kLongestSleepMs, remaining}), status);
    }
    // The end tick is exclusive, so an end at 1000000 writes frames due up to 999999. The test for
    // 0 keeps the subtraction from wrapping.
    m_schedule.WriteDueFrames(endTick == 0 ? 0 : endTick - 1, status, GetRate());
    ClearTargets();
    if (status->IsFatal()) return;
    StartOnDemand(status);
}

}  // namespace kelvrnpi
