#pragma once
// Single-point signal sessions: mode 0 reads the newest value of every
// listed signal, mode 3 sets one value per signal that goes out with the
// next transmission of its frame. The only signal sessions with triggers.
#include "plugin/signalsessions/cSignalSession.h"

namespace kelvrnpi {

class cSigRxSinglePointSession final : public cSignalSession {
public:
    using cSignalSession::cSignalSession;
    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void ReadSignalSinglePoint(double* values, uint32_t valuesSize, uint64_t* stamps, uint32_t stampsSize,
                               cEnsStatus* status) override;
};

class cSigTxSinglePointSession final : public cSignalSession {
public:
    using cSignalSession::cSignalSession;
    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void WriteSignalSinglePoint(const double* values, uint32_t size, cEnsStatus* status) override;
};

}  // namespace kelvrnpi
