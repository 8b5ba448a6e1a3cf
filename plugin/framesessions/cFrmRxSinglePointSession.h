#pragma once
// Frame input single-point session (mode 8): hands out the newest value of
// every frame of its list, one raw frame per frame in list order.
#include "plugin/session/cSession.h"

namespace kelvrnpi {

class cFrmRxSinglePointSession final : public cSession {
public:
    using cSession::cSession;

    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    // The time-out must be 0.
    void ReadFrame(void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status, double timeout) override;
    // Time-out and frame count are not used.
    void hdnReadFrame(void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes, cEnsStatus* status,
                      double timeout) override;

private:
    void ReadValues(void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status);
};

}  // namespace kelvrnpi
