#pragma once
// Waveform signal input (mode 1): every listed signal as samples on a common
// time grid (spacing 1 / resample rate from the later of session start and
// communication start), each sample holding the value decoded from the last
// frame before its grid time (zero-order hold).
#include <cstdint>
#include <vector>

#include "plugin/signalsessions/cSigWaveformSession.h"
#include "plugin/waveform/cWaveformFrameSchedule.h"

namespace kelvrnpi {

class cSigRxWaveformSession final : public cSigWaveformSession {
public:
    using cSigWaveformSession::cSigWaveformSession;

    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void Flush(cEnsStatus* status) override;
    void ReadSignalWaveform(uint64_t* startTime, double* deltaTime, double* values, uint32_t valuesSize,
                            uint32_t* count, double timeout, cEnsStatus* status) override;
    void ReadSignalWaveformMulti(uint64_t* startTime, double* deltaTime, double** values, uint32_t valuesSize,
                                 uint32_t* count, double timeout, cEnsStatus* status) override;
    void StartScope(uint32_t scope, cEnsStatus* status) override;
    void StopScope(uint32_t scope, cEnsStatus* status) override;

private:
    // Where one list entry's samples go during a read.
    struct tCursor {
        double* values = nullptr;
        uint32_t written = 0;
        double current = 0.0;
        bool fresh = false;
    };

    uint32_t Resample(double timeout, uint64_t t0, uint32_t k, double** buffers, cEnsStatus* status);
    // Reads every frame object not waiting for consumption; true when any
    // brought a new frame.
    bool PollFrames(cEnsStatus* status);
    // Hands fresh frames to the samples of one entry.
    void TakeFrame(tCursor& cursor, const tListEntry& entry, uint64_t t0, uint32_t k, bool running);
    void FillUpTo(tCursor& cursor, uint32_t end);
    void LearnCommunicationStart(cEnsStatus* status);
    bool StartTimesKnown() const { return m_sessionStartKnown && m_commStartKnown; }
    uint64_t GridOrigin() const;
    // The interface time while running, else the stop time.
    uint64_t NowOrStopTime(cEnsStatus* status);
    // Complete samples not yet delivered.
    uint64_t PendingSamples(cEnsStatus* status);

    bool m_startedOnce = false;
    bool m_firstRead = true;
    bool m_commStartKnown = false;
    uint64_t m_commStart = 0;
    bool m_sessionStartKnown = false;
    uint64_t m_sessionStart = 0;
    uint64_t m_stopTime = 0;
    uint32_t m_lastWait = 0;
    uint64_t m_lastObserved = 0;
    cWaveformFrameSchedule m_schedule;
    std::vector<tCursor> m_cursors;
};

}  // namespace kelvrnpi
