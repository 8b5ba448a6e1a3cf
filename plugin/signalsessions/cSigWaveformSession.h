#pragma once
// What the waveform input and output sessions share: the queue duration
// (how long the frame queues hold traffic), queue sizes in samples, and the
// LIN schedule states that change frame periods.
#include "plugin/signalsessions/cSignalSession.h"
#include "plugin/signalsessions/WaveformQueue.h"

namespace kelvrnpi {

class cSigWaveformSession : public cSignalSession {
public:
    using cSignalSession::cSignalSession;

    void WriteState(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    // Samples the queues hold: rate x queue duration, at least 1.
    uint32_t GetQueueSize(cEnsStatus* status) override;
    // Sizes every frame queue for `samples` samples.
    void SetQueueSize(uint32_t samples, cEnsStatus* status) override;

    double GetQueueDuration() const { return m_queueDuration; }

protected:
    // The rate, or a recorded error when it cannot be divided by.
    bool CheckRate(uint32_t fileId, cEnsStatus* status);

    double m_queueDuration = kInitialQueueDuration;
};

}  // namespace kelvrnpi
