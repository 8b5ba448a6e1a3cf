#pragma once
// Frame output single-point session (mode 11): takes one raw frame per frame
// of its list, in list order, and sends each.
#include "plugin/session/cSession.h"

namespace kelvrnpi {

class cFrmTxSinglePointSession final : public cSession {
public:
    using cSession::cSession;

    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    // The time-out is not used: every frame is sent with a time-out of its own.
    void WriteFrame(const void* buffer, uint32_t size, cEnsStatus* status, double timeout) override;
};

}  // namespace kelvrnpi
