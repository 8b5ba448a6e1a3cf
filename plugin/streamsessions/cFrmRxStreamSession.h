#pragma once
// Frame input stream session (mode 6): every frame of the port, in arrival
// order.
#include "plugin/streamsessions/cStreamSession.h"

namespace kelvrnpi {

class cFrmRxStreamSession final : public cStreamSession {
public:
    using cStreamSession::cStreamSession;
    ~cFrmRxStreamSession() override;

    void ReadFrame(void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status, double timeout) override;
    void hdnReadFrame(void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes, cEnsStatus* status,
                      double timeout) override;
};

}  // namespace kelvrnpi
