#pragma once
// XY signal sessions: mode 2 returns, per listed signal, one (value, time
// stamp) pair per received frame that carries it; mode 5 sends each frame
// once per value index, the i-th transmission carrying the i-th value of
// each of its signals.
#include <cstdint>

#include "plugin/signalsessions/cSignalSession.h"
#include "plugin/waveform/cXYFrameSet.h"

namespace kelvrnpi {

class cSigRxXYSession final : public cSignalSession {
public:
    using cSignalSession::cSignalSession;

    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    uint32_t GetQueueSize(cEnsStatus* status) override;
    void ReadSignalXY(uint64_t* timeLimit, double* values, uint32_t valuesSize, uint64_t* stamps, uint32_t stampsSize,
                      uint32_t* pairs, uint32_t pairsSize, cEnsStatus* status) override;
    void ReadSignalXYMulti(uint64_t* timeLimit, double** values, uint32_t valuesSize, uint64_t** stamps,
                           uint32_t stampsSize, uint32_t* pairs, uint32_t pairsSize, cEnsStatus* status) override;

private:
    // One round: a pair for every entry whose frame brought new data.
    void TakePairs(uint64_t limit, double** values, uint64_t** stamps, uint32_t* pairs);

    cXYFrameSet m_frameSet;
};

class cSigTxXYSession final : public cSignalSession {
public:
    using cSignalSession::cSignalSession;

    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void WriteSignalXY(const uint32_t* pairs, uint32_t pairsSize, const double* values, uint32_t valuesSize,
                       const uint64_t* stamps, uint32_t stampsSize, double timeout, cEnsStatus* status) override;
    void WriteSignalXYMulti(const uint32_t* pairs, uint32_t pairsSize, const double* const* values, uint32_t valuesSize,
                            const uint64_t* const* stamps, uint32_t stampsSize, double timeout,
                            cEnsStatus* status) override;

private:
    void ClearTargets();

    cXYFrameSet m_frameSet;
};

}  // namespace kelvrnpi
