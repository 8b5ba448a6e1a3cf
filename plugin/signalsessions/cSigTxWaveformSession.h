#pragma once
// Waveform signal output (mode 4): blocks of samples on the session's time
// grid; every frame goes out at its own period carrying the samples at or
// before its transmission time. Successive blocks continue the time line.
#include <cstdint>

#include "plugin/signalsessions/cSigWaveformSession.h"
#include "plugin/waveform/cWaveformFrameSchedule.h"

namespace kelvrnpi {

class cSigTxWaveformSession final : public cSigWaveformSession {
public:
    using cSigWaveformSession::cSigWaveformSession;

    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void SetSubProperty(uint32_t index, uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    void WriteSignalWaveform(const double* values, uint32_t size, cEnsStatus* status, double timeout) override;
    void WriteSignalWaveformMulti(const double* const* values, uint32_t size, cEnsStatus* status,
                                  double timeout) override;
    void StartScope(uint32_t scope, cEnsStatus* status) override;

private:
    void FillSchedule();
    // Samples that can be written now beyond the pending block.
    int32_t Room(cEnsStatus* status);
    void ClearTargets();

    cWaveformFrameSchedule m_schedule;
};

}  // namespace kelvrnpi
