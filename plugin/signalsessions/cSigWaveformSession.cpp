/*
 * Keeps the queue duration, the time span the frame queues cover, in step with queue lengths and
 * frame periods. SetQueueSize turns a sample count into a duration, resizes the queues for it and
 * stores the shortest span obtained. WriteState works the same span out again after a LIN schedule
 * change, and GetQueueSize converts it back to samples at the current rate.
 */
#include "plugin/signalsessions/cSigWaveformSession.h"

#include <algorithm>

#include "kelvornStatus.h"
#include "plugin/frames/cMessage.h"
#include "plugin/signalsessions/SignalSessionIds.h"
#include "plugin/waveform/SampleClock.h"

namespace kelvrnpi {
namespace {

constexpr double kNoFrameDuration = 999999.0;
constexpr double kNoLinFrameDuration = 1e9;

}  // namespace

bool cSigWaveformSession::CheckRate(uint32_t fileId, cEnsStatus* status) {
    if (IsUsableRate(GetRate())) return true;
    SetSignalSessionError(status, fileId, __LINE__, kelvornErrBadArgument);
    return false;
}

void cSigWaveformSession::WriteState(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    cSignalSession::WriteState(id, size, value, status);
    if (status->IsFatal() || (id != kStateLinScheduleChange && id != kStateLinScheduleNull)) return;
    if (m_messages.empty()) return;
    double shortest = kNoLinFrameDuration;
    for (const auto& message : m_messages) {
        // Refreshed before the product below uses it: a queue of 10 frames with period 0.02 covers
        // 0.2.
        message->UpdateLinPeriod(m_ico.get());
        shortest = std::min(shortest, message->GetQueueLength() * message->GetPeriod());
    }
    m_queueDuration = shortest;
}

uint32_t cSigWaveformSession::GetQueueSize(cEnsStatus*) { return QueueSamples(GetRate(), m_queueDuration); }

void cSigWaveformSession::SetQueueSize(uint32_t samples, cEnsStatus* status) {
    if (status->IsFatal() || !CheckRate(kWaveformQueueFileId, status)) return;
    // CheckRate has already refused a rate that cannot be divided by; 500 samples at rate 1000
    // give 0.5.
    const double duration = samples / GetRate();
    double covered = kNoFrameDuration;
    for (const auto& message : m_messages) {
        const uint32_t frameSize = message->GetFrameSize();
        const uint32_t bytes = QueueBytesFor(frameSize, duration, message->GetPeriod());
        message->ResizeQueue(bytes, status);
        if (status->IsFatal()) return;
        covered = std::min(covered, CoveredDuration(bytes, frameSize, message->GetPeriod()));
    }
    // With no messages, covered is still the start value kNoFrameDuration, so the old duration
    // stays.
    if (!m_messages.empty()) m_queueDuration = covered;
}

}  // namespace kelvrnpi
