/*
 * Moves (value, time stamp) pairs between the caller's arrays and the frame queues. The
 * single-buffer calls cut their buffer into one block per listed signal and hand over to the Multi
 * variants, which do the work. Reading polls the frame set in rounds, stores at most one pair per
 * signal and round, and stops when a signal is full or the time limit is reached. Writing lends
 * the caller's arrays to the signals, retries until the frame set has taken the values or the
 * timeout ends, then takes the arrays back. Both directions fill their frame set from the
 * session's messages on first use.
 */
#include "plugin/signalsessions/cSigXYSessions.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/frames/cMessage.h"
#include "plugin/hwaccess/cTimeout.h"
#include "plugin/signals/cSignal.h"
#include "plugin/signalsessions/SignalBuffers.h"
#include "plugin/signalsessions/SignalSessionIds.h"

namespace kelvrnpi {
namespace {

// Answer to a queue count query that found no message to ask; with messages, the first count
// replaces it.
constexpr uint32_t kNoFrameCount = 0x80000000u;

uint64_t BytesForCounts(size_t entries) { return static_cast<uint64_t>(entries) * sizeof(uint32_t); }

}  // namespace

// ---- input (mode 2)

void cSigRxXYSession::GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!IsQueueCountProperty(id)) return cSignalSession::GetPropertySize(id, size, status);
    if (!size) return SetSignalSessionError(status, kXYFileId, __LINE__, kelvornErrNullPointer);
    *size = 4;
}

void cSigRxXYSession::GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!IsQueueCountProperty(id)) return cSignalSession::GetProperty(id, size, value, status);
    if (!CheckPropertyBuffer(size, value, kXYFileId, status)) return;
    // Pending frames are reported as the largest count and free room as the smallest: pending
    // counts 3 and 7 answer 7, unused counts 10 and 4 answer 4. The maximum can start at 0, while
    // the minimum needs the first flag.
    uint32_t answer = id == qvPropSession_NumPend ? 0 : kNoFrameCount;
    bool first = true;
    for (const auto& message : m_messages) {
        if (id == qvPropSession_NumPend) {
            answer = std::max(answer, message->GetNumPending(status));
        } else {
            const uint32_t unused = message->GetNumUnused(status);
            answer = first ? unused : std::min(answer, unused);
        }
        first = false;
    }
    // On a fatal error the caller's buffer is left untouched.
    if (status->IsNonFatal()) PutU32(value, answer);
}

// The longest queue counts here, whereas the base class reports the shortest.
uint32_t cSigRxXYSession::GetQueueSize(cEnsStatus*) {
    uint32_t largest = 0;
    for (const auto& message : m_messages) largest = std::max(largest, message->GetQueueLength());
    return largest;
}

void cSigRxXYSession::ReadSignalXY(uint64_t* timeLimit, double* values, uint32_t valuesSize, uint64_t* stamps,
                                   uint32_t stampsSize, uint32_t* pairs, uint32_t pairsSize, cEnsStatus* status) {
    if (status->IsFatal()) return;
    const uint32_t n = GetNumInList();
    // q is the number of 8-byte entries per signal, limited by the smaller of the two buffers when
    // stamps are wanted. A null values pointer is accepted only when q is 0.
    uint32_t q = BytesPerEntry(valuesSize, n) / 8;
    if (stamps) q = std::min(q, BytesPerEntry(stampsSize, n) / 8);
    if (q != 0 && !values) return SetSignalSessionError(status, kXYFileId, __LINE__, kelvornErrNullPointer);
    std::vector<double*> valueBlocks = SplitIntoEqualBlocks(values, q, n);
    std::vector<uint64_t*> stampBlocks = SplitIntoEqualBlocks(stamps, q, n);
    // Both sizes are passed as q * 8, so the Multi variant arrives at the same q. Without stamps
    // it must get a null array, because it tests the array pointer to decide whether stamps are
    // wanted.
    ReadSignalXYMulti(timeLimit, valueBlocks.data(), q * 8, stamps ? stampBlocks.data() : nullptr, q * 8, pairs,
                      pairsSize, status);
}

// The index pairs[i] is not checked here. It stays below q because a round adds at most one pair
// per entry and ReadSignalXYMulti returns once a count reaches q. Entries whose signal is not
// present in the new frame are skipped, so the counts of different signals can drift apart.
void cSigRxXYSession::TakePairs(uint64_t limit, double** values, uint64_t** stamps, uint32_t* pairs) {
    for (size_t i = 0; i < m_list.size(); ++i) {
        const tListEntry& entry = m_list[i];
        if (!m_frameSet.HasNewData(entry.message) || !entry.signal->IsPresent()) continue;
        double value = 0.0;
        uint64_t stamp = 0;
        entry.signal->ReadValueAndTime(&value, &stamp);
        // A limit of 0 means no limit.
        if (limit != 0 && stamp > limit) {
            // Beyond the caller's limit: first pair of the next read.
            m_frameSet.MarkPending(entry.message);
            continue;
        }
        values[i][pairs[i]] = value;
        if (stamps) stamps[i][pairs[i]] = stamp;
        ++pairs[i];
    }
}

void cSigRxXYSession::ReadSignalXYMulti(uint64_t* timeLimit, double** values, uint32_t valuesSize, uint64_t** stamps,
                                        uint32_t stampsSize, uint32_t* pairs, uint32_t pairsSize,
                                        cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (m_frameSet.IsEmpty())
        for (const auto& message : m_messages) m_frameSet.Add(message.get());
    if (!pairs) return SetSignalSessionError(status, kXYFileId, __LINE__, kelvornErrNullPointer);
    // Cleared ahead of the remaining checks, so the caller sees zero counts when one of them
    // fails.
    std::memset(pairs, 0, pairsSize);
    StartOnDemand(status);
    if (status->IsFatal() || !AreFramesRunning(status))
        return SetSignalSessionError(status, kXYFileId, __LINE__, kErrSessionNotRunning);
    const uint64_t limit = timeLimit ? *timeLimit : 0;
    uint32_t q = valuesSize / 8;
    if (stamps) q = std::min(q, stampsSize / 8);
    const size_t n = m_list.size();
    // Each listed signal needs a 4-byte count, so three signals need 12 bytes. TakePairs and the
    // fullness test below index pairs up to n and rely on this.
    if (pairsSize < BytesForCounts(n)) return SetSignalSessionError(status, kXYFileId, __LINE__, kelvornErrFrameWriteTooShort);
    if (q == 0) return;
    if (!values) return SetSignalSessionError(status, kXYFileId, __LINE__, kelvornErrNullPointer);
    for (size_t i = 0; i < n; ++i)
        if (!values[i] || (stamps && !stamps[i]))
            return SetSignalSessionError(status, kXYFileId, __LINE__, kelvornErrNullPointer);

    // Done once per read and before the first poll, so that frames TakePairs set aside in an
    // earlier read are offered in this one.
    m_frameSet.LatchPending();
    for (uint32_t tries = 1;; ++tries) {
        const bool any = m_frameSet.PollNewData(status);
        if (status->IsFatal()) return;
        TakePairs(limit, values, stamps, pairs);
        // One full signal ends the read, even if others have room left; their pairs counts tell
        // how much was stored.
        if (std::any_of(pairs, pairs + n, [q](uint32_t count) { return count >= q; })) return;
        // While polls bring data there is neither a sleep nor a look at the clock. The time limit
        // is tested only after a poll that found nothing.
        if (any) continue;
        const uint64_t now = ReadCurrentTime(status);
        if (status->IsFatal() || limit == 0 || limit < now || IsClosing()) return;
        // The wait grows with the number of rounds: tries 1 to 99 sleep 0 ms and try 250 sleeps 2
        // ms, unless kLongestSleepMs or the time left until the limit is smaller.
        const uint64_t untilLimit = (limit - now) / kTicksPerMillisecond;
        SleepUnlocked(static_cast<uint32_t>(std::min<uint64_t>(std::min(tries / 100, kLongestSleepMs), untilLimit)),
                      status);
    }
}

// ---- output (mode 5)

void cSigTxXYSession::GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!IsQueueCountProperty(id)) return cSignalSession::GetPropertySize(id, size, status);
    if (!size) return SetSignalSessionError(status, kXYFileId, __LINE__, kelvornErrNullPointer);
    *size = 4;
}

void cSigTxXYSession::GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!IsQueueCountProperty(id)) return cSignalSession::GetProperty(id, size, value, status);
    if (!CheckPropertyBuffer(size, value, kXYFileId, status)) return;
    uint32_t answer = kNoFrameCount;
    bool first = true;
    for (const auto& message : m_messages) {
        // For output both counts use the minimum, so the answer comes from the message with the
        // lowest count.
        const uint32_t count =
            id == qvPropSession_NumPend ? message->GetNumPending(status) : message->GetNumUnused(status);
        answer = first ? count : std::min(answer, count);
        first = false;
    }
    if (status->IsNonFatal()) PutU32(value, answer);
}

// The signals hold pointers into the caller's arrays and into a local vector of
// WriteSignalXYMulti, which must not outlive that call.
void cSigTxXYSession::ClearTargets() {
    for (const auto& entry : m_list) entry.signal->SetXYTarget(nullptr, nullptr, nullptr, 0, false);
}

void cSigTxXYSession::WriteSignalXY(const uint32_t* pairs, uint32_t pairsSize, const double* values,
                                    uint32_t valuesSize, const uint64_t* stamps, uint32_t stampsSize, double timeout,
                                    cEnsStatus* status) {
    if (status->IsFatal()) return;
    const uint32_t n = GetNumInList();
    if (!values && valuesSize != 0) return SetSignalSessionError(status, kXYFileId, __LINE__, kelvornErrNullPointer);
    std::vector<const double*> valueBlocks = SplitIntoBlocks(values, valuesSize, n);
    std::vector<const uint64_t*> stampBlocks = SplitIntoBlocks(stamps, stampsSize, n);
    WriteSignalXYMulti(pairs, pairsSize, valueBlocks.data(), BytesPerEntry(valuesSize, n), stampBlocks.data(),
                       stampsSize, timeout, status);
}

void cSigTxXYSession::WriteSignalXYMulti(const uint32_t* pairs, uint32_t pairsSize, const double* const* values,
                                         uint32_t valuesSize, const uint64_t* const*, uint32_t stampsSize,
                                         double timeout, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (m_frameSet.IsEmpty())
        for (const auto& message : m_messages) m_frameSet.Add(message.get());
    const cTimeout limit(timeout);
    CommitIfStopped(status);
    if (status->IsFatal()) return;
    // Room for even one 8-byte stamp is refused: output pairs carry no time stamps.
    if (stampsSize > 7) return SetSignalSessionError(status, kXYFileId, __LINE__, kErrTimestampsNotWritable);
    const size_t n = m_list.size();
    if (valuesSize < 8 || pairsSize < BytesForCounts(n))
        return SetSignalSessionError(status, kXYFileId, __LINE__, kelvornErrFrameWriteTooShort);
    if (!pairs || !values) return SetSignalSessionError(status, kXYFileId, __LINE__, kelvornErrNullPointer);
    const uint32_t capacity = valuesSize / 8;
    // A copy, because SetXYTarget takes a pointer to a non-const count while the caller's array is
    // const. The vector must not be resized while the signals hold addresses of its elements.
    std::vector<uint32_t> counts(pairs, pairs + n);
    for (size_t i = 0; i < n; ++i) {
        if (!values[i]) return SetSignalSessionError(status, kXYFileId, __LINE__, kelvornErrNullPointer);
        // Values beyond the caller's buffer do not exist.
        if (counts[i] > capacity) return SetSignalSessionError(status, kXYFileId, __LINE__, kelvornErrFrameWriteTooShort);
    }
    // From here on there must be no early return: the function has to reach ClearTargets. This is
    // why the checks that return come first and the loop below leaves with break.
    for (size_t i = 0; i < n; ++i)
        m_list[i].signal->SetXYTarget(const_cast<double*>(values[i]), nullptr, &counts[i], capacity, false);

    m_frameSet.CheckQueueSizes(status);
    // WriteAll returning false means that values are still waiting, so the loop sleeps and tries
    // again.
    for (uint32_t tries = 0; status->IsNonFatal() && !IsClosing() && !m_frameSet.WriteAll(status); ++tries) {
        if (status->IsFatal()) break;
        const uint32_t remaining = limit.GetRemaining();
        // With a zero timeout the caller did not ask to wait, so a full queue is reported as
        // missing room and not as a timeout.
        if (remaining == 0) {
            SetSignalSessionError(status, kXYFileId, __LINE__,
                                  limit.GetKind() == cTimeout::kZero ? kelvornErrQueueNoRoom : kelvornErrTimeout);
            break;
        }
        SleepUnlocked(std::min({tries / 100, kLongestSleepMs, remaining}), status);
    }
    if (status->IsNonFatal()) m_frameSet.WriteAllQueued(status);
    ClearTargets();
    // Starting comes last, when the queues already hold the new values.
    if (status->IsNonFatal()) StartOnDemand(status);
}

}  // namespace kelvrnpi
