/*
 * Turns queued frames into evenly spaced samples. StartScope fixes the session start and rewinds
 * the sample position kept in m_schedule; a read learns the communication start, takes the later
 * of the two as grid origin and hands over to Resample. That loop alternates between placing fresh
 * frames into each entry's cursor and polling for more, and sleeps only when a poll finds nothing.
 * Cursors outlive a read, so the held value and a frame that lies beyond the block carry over to
 * the next one.
 */
#include "plugin/signalsessions/cSigRxWaveformSession.h"

#include <algorithm>
#include <cmath>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/frames/cMessage.h"
#include "plugin/hwaccess/cTimeout.h"
#include "plugin/signals/cSignal.h"
#include "plugin/signalsessions/SignalBuffers.h"
#include "plugin/signalsessions/SignalSessionIds.h"
#include "plugin/signalsessions/WaveformGrid.h"
#include "plugin/waveform/SampleClock.h"

namespace kelvrnpi {
namespace {

uint64_t TimeStampOf(const cMessage& message) {
    uint64_t stamp = 0;
    message.GetPayloadAndTime(&stamp);
    return stamp;
}

}  // namespace

// Meaningful only once StartTimesKnown() holds; both callers check that first.
uint64_t cSigRxWaveformSession::GridOrigin() const { return std::max(m_sessionStart, m_commStart); }

void cSigRxWaveformSession::LearnCommunicationStart(cEnsStatus* status) {
    if (m_commStartKnown || status->IsFatal() || !m_ico) return;
    if (m_ico->GetInterfaceState(status) <= 2 || status->IsFatal()) return;
    uint64_t start = 0;
    int32_t fault = 0;
    // A separate status keeps a failed read from failing the caller. The start then stays unknown
    // and the next call tries again.
    cEnsStatus read;
    m_ico->ReadState(kStateCommunicationStart, sizeof start, &start, &fault, &read);
    if (read.IsFatal()) return;
    m_commStart = start;
    m_commStartKnown = true;
}

// After a stop the time is frozen at m_stopTime, so the pending count does not grow while nothing
// is received.
uint64_t cSigRxWaveformSession::NowOrStopTime(cEnsStatus* status) {
    return AreFramesRunning(status) ? ReadCurrentTime(status) : m_stopTime;
}

uint64_t cSigRxWaveformSession::PendingSamples(cEnsStatus* status) {
    LearnCommunicationStart(status);
    if (!StartTimesKnown() || status->IsFatal()) return 0;
    const uint64_t now = NowOrStopTime(status);
    if (status->IsFatal()) return 0;
    return WaitingSamples(GetRate(), GridOrigin(), m_schedule.GetCurrentTime(), now);
}

// ---- properties

void cSigRxWaveformSession::GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!IsQueueCountProperty(id)) return cSigWaveformSession::GetPropertySize(id, size, status);
    if (!size) return SetSignalSessionError(status, kWaveformInFileId, __LINE__, kelvornErrNullPointer);
    *size = 4;
}

void cSigRxWaveformSession::GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!IsQueueCountProperty(id)) return cSigWaveformSession::GetProperty(id, size, value, status);
    if (!CheckPropertyBuffer(size, value, kWaveformInFileId, status)) return;
    if (!CheckRate(kWaveformInFileId, status)) return PutU32(value, 0);
    if (id == qvPropSession_NumPend) {
        const uint64_t pending = PendingSamples(status);
        PutU32(value, status->IsFatal() ? 0 : static_cast<uint32_t>(std::min<uint64_t>(pending, 0xFFFFFFFFu)));
        return;
    }
    // The frame whose queue fills first sets the limit. With 5 free slots, a period of 0.25 s and
    // a rate of 100, one slot is held back and 4 x 0.25 x 100 = 100 samples remain.
    double smallest = 4294967295.0;
    for (const auto& message : m_messages) {
        const uint32_t free = message->GetNumUnused(status);
        const double seconds = (free == 0 ? 0 : free - 1) * message->GetPeriod();
        smallest = std::min(smallest, std::trunc(seconds * GetRate()));
    }
    PutU32(value, status->IsFatal() ? 0 : static_cast<uint32_t>(std::max(0.0, smallest)));
}

// ---- start, stop, flush

void cSigRxWaveformSession::StartScope(uint32_t scope, cEnsStatus* status) {
    if (status->IsFatal()) return;
    const bool wasRunning = AreFramesRunning(status);
    // Read before the base class starts the frames, so the session start is not later than their
    // start.
    const uint64_t now = ReadCurrentTime(status);
    if (status->IsFatal()) return;
    // Drops frames left over from an earlier run. The qualified call bypasses this class's Flush,
    // which would advance the sample position.
    if (!wasRunning && scope != kScopeInterface) cSession::Flush(status);
    cSigWaveformSession::StartScope(scope, status);
    // The grid is reset only on the change from stopped to running; starting a running session
    // leaves the position alone.
    if (status->IsFatal() || wasRunning || !AreFramesRunning(status)) return;
    if (!m_startedOnce) {
        m_cursors.assign(m_list.size(), tCursor{});
        // Defaults apply to the first start only. After a restart the samples before the first new
        // frame repeat the last held value.
        for (size_t i = 0; i < m_list.size(); ++i) m_cursors[i].current = m_list[i].signal->GetDefaultValue();
        m_startedOnce = true;
    }
    m_sessionStart = now;
    m_sessionStartKnown = true;
    m_firstRead = true;
    m_schedule.SetCurrentTime(0);
}

void cSigRxWaveformSession::StopScope(uint32_t scope, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!AreFramesRunning(status)) return cSigWaveformSession::StopScope(scope, status);
    // Taken before the stop but stored only if the frames really stopped. PlaceFrame lets frames
    // stamped later change the held value without filling samples.
    const uint64_t now = ReadCurrentTime(status);
    cSigWaveformSession::StopScope(scope, status);
    if (status->IsNonFatal() && !AreFramesRunning(status)) m_stopTime = now;
}

void cSigRxWaveformSession::Flush(cEnsStatus* status) {
    if (status->IsFatal()) return;
    LearnCommunicationStart(status);
    uint64_t skip = 0;
    // Counted before the queues are emptied. Advancing by this number treats the flushed samples
    // as delivered, so the grid origin stays and the next read continues behind them.
    if (StartTimesKnown() && IsUsableRate(GetRate())) skip = PendingSamples(status);
    if (status->IsFatal()) return;
    cSigWaveformSession::Flush(status);
    if (status->IsNonFatal()) m_schedule.AdvanceTime(skip);
}

// ---- reads

void cSigRxWaveformSession::ReadSignalWaveform(uint64_t* startTime, double* deltaTime, double* values,
                                               uint32_t valuesSize, uint32_t* count, double timeout,
                                               cEnsStatus* status) {
    if (status->IsFatal()) return;
    const uint32_t n = GetNumInList();
    if (!values && valuesSize != 0) return SetSignalSessionError(status, kWaveformInFileId, __LINE__, kelvornErrNullPointer);
    std::vector<double*> blocks = SplitIntoBlocks(values, valuesSize, n);
    // With 100 bytes for 3 entries each gets 33 bytes, which hold 4 samples, and the blocks lie 32
    // bytes apart.
    ReadSignalWaveformMulti(startTime, deltaTime, blocks.data(), BytesPerEntry(valuesSize, n), count, timeout,
                            status);
}

void cSigRxWaveformSession::ReadSignalWaveformMulti(uint64_t* startTime, double* deltaTime, double** values,
                                                    uint32_t valuesSize, uint32_t* count, double timeout,
                                                    cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (std::isnan(timeout) || !count) return SetSignalSessionError(status, kWaveformInFileId, __LINE__, kelvornErrNullPointer);
    if (!CheckRate(kWaveformInFileId, status)) return;
    const uint32_t k = valuesSize / 8;
    if (k != 0) {
        if (!values && !m_list.empty()) return SetSignalSessionError(status, kWaveformInFileId, __LINE__, kelvornErrNullPointer);
        for (size_t i = 0; i < m_list.size(); ++i)
            if (!values[i]) return SetSignalSessionError(status, kWaveformInFileId, __LINE__, kelvornErrNullPointer);
    }
    if (m_schedule.IsEmpty())
        for (const auto& message : m_messages) m_schedule.Add(message.get());
    *count = 0;
    // Only a session that never ran is started here. After an explicit stop a read delivers what
    // is left and does not restart it.
    if (!m_startedOnce) StartOnDemand(status);
    LearnCommunicationStart(status);
    // Until the communication start is known the call returns 0 samples without an error. A size
    // below 8 bytes also ends here, after the session was started.
    if (status->IsFatal() || !StartTimesKnown() || k == 0) return;
    const uint64_t t0 = GridOrigin();
    if (startTime) *startTime = t0 + SamplesToTicks(GetRate(), m_schedule.GetCurrentTime());
    if (deltaTime) *deltaTime = 1.0 / GetRate();
    const bool infinite = cTimeout(timeout).GetKind() == cTimeout::kInfinite;
    *count = Resample(infinite ? -1.0 : timeout, t0, k, values, status);
}

bool cSigRxWaveformSession::PollFrames(cEnsStatus* status) {
    bool any = false;
    for (const auto& message : m_messages) {
        if (!m_schedule.IsFrameReady(message.get(), status)) continue;
        any = true;
        // Several entries may share one frame, so each of them is marked and consumes it on its
        // own.
        for (size_t i = 0; i < m_list.size(); ++i)
            if (m_list[i].message == message.get()) m_cursors[i].fresh = true;
    }
    return any;
}

void cSigRxWaveformSession::FillUpTo(tCursor& cursor, uint32_t end) {
    for (; cursor.written < end; ++cursor.written) cursor.values[cursor.written] = cursor.current;
}

void cSigRxWaveformSession::TakeFrame(tCursor& cursor, const tListEntry& entry, uint64_t t0, uint32_t k,
                                      bool running) {
    // In a block of 10 starting at sample 0, a frame at grid position 3 leaves the old value in
    // samples 0 to 3 and applies from 4. At position 9 it fills the block and becomes the held
    // value; at position 12 it fills the block but stays fresh for the next read.
    const tFramePlacement placement = PlaceFrame(GetRate(), t0, m_schedule.GetCurrentTime(), k, cursor.written,
                                                 TimeStampOf(*entry.message), !running, m_stopTime);
    FillUpTo(cursor, placement.fillTo);
    if (!placement.consume) return;
    cursor.current = entry.signal->ReadValue();
    cursor.fresh = false;
}

uint32_t cSigRxWaveformSession::Resample(double timeout, uint64_t t0, uint32_t k, double** buffers,
                                         cEnsStatus* status) {
    if (m_cursors.size() != m_list.size()) {
        m_cursors.resize(m_list.size());
    }
    // Only the target and the fill count are reset; current and fresh must survive from the
    // previous read.
    for (size_t i = 0; i < m_list.size(); ++i) {
        m_cursors[i].written = 0;
        m_cursors[i].values = buffers[i];
    }
    const double rate = GetRate();
    const uint64_t c0 = m_schedule.GetCurrentTime();
    const uint64_t lastSampleTime = t0 + SamplesToTicks(rate, c0 + k - 1);
    uint64_t deadline = 0;
    // Even an infinite wait ends once the clock has passed the last sample of the block, because
    // its values are settled by then.
    uint64_t waitLimit = lastSampleTime;
    if (timeout >= 0) {
        const uint64_t now = ReadCurrentTime(status);
        deadline = SaturatingAdd(now, static_cast<uint64_t>(timeout * kTicksPerSecond));
        waitLimit = std::min(deadline, lastSampleTime);
    }
    waitLimit = SaturatingAdd(waitLimit, 1);

    bool pollNow = true;
    // Later reads begin with pollNow set, so they place carried-over frames and poll the queues
    // before they look at the clock.
    if (m_firstRead) pollNow = PollFrames(status);
    m_lastWait = 0;
    m_lastObserved = 0;
    uint64_t now = 0;

    for (;;) {
        if (status->IsFatal()) return 0;
        m_firstRead = false;
        // Marks are rebuilt in each pass. A frame object stays marked while any entry still needs
        // its frame, so that polling does not replace it.
        m_schedule.ClearMarks();
        if (m_list.empty()) {
            m_schedule.AdvanceTime(k);
            return k;
        }
        const bool running = AreFramesRunning(status);
        bool complete = true;
        for (size_t i = 0; i < m_list.size(); ++i) {
            tCursor& cursor = m_cursors[i];
            if (cursor.written < k && cursor.fresh) TakeFrame(cursor, m_list[i], t0, k, running);
            if (cursor.fresh) m_schedule.MarkDone(m_list[i].message);
            complete = complete && cursor.written >= k;
        }
        // Frames beyond the block prove all k samples, so a backlog is delivered without waiting.
        if (complete) {
            m_schedule.AdvanceTime(k);
            return k;
        }
        // The clock is consulted only after a poll without new frames, so queued traffic is used
        // up before time can run out.
        if (!pollNow) {
            now = ReadCurrentTime(status);
            if (status->IsFatal()) return 0;
            // A previous wait above 1 ms included a real sleep, so an unchanged clock means it
            // stands still and the loop might never end.
            if (m_lastWait > 1 && now == m_lastObserved) {
                // The interface clock does not advance.
                SetSignalSessionInternalError(status, kWaveformInFileId, __LINE__);
                return 0;
            }
            m_lastObserved = now;
            if (waitLimit < now || IsClosing()) break;
            const uint64_t ms = (waitLimit - now) / kTicksPerMillisecond;
            // Sleeps one millisecond less than is left, to avoid overshooting: 3 ms left gives 2,
            // 1 ms gives 0, 6 ms or more gives 5.
            const uint32_t sleep = ms == 0 ? 0 : (ms <= kLongestSleepMs ? static_cast<uint32_t>(ms - 1) : kLongestSleepMs);
            SleepUnlocked(sleep, status);
            m_lastWait = static_cast<uint32_t>(std::min<uint64_t>(ms, 0xFFFFFFFFu));
        }
        pollNow = PollFrames(status);
    }

    // Time is up: deliver the samples complete by now.
    const bool timedOut = timeout > 0 && deadline < now;
    if (!AreFramesRunning(status)) now = m_stopTime;
    // With 5 samples delivered, k = 10 and the clock at grid position 7, samples 5, 6 and 7 are
    // complete and the result is 3.
    const uint32_t complete = CompleteSamples(rate, t0, m_schedule.GetCurrentTime(), k, now);
    if (timedOut && complete != k) SetSignalSessionError(status, kWaveformInFileId, __LINE__, kelvornErrTimeout);
    for (auto& cursor : m_cursors) FillUpTo(cursor, complete);
    m_schedule.AdvanceTime(complete);
    return complete;
}

}  // namespace kelvrnpi
