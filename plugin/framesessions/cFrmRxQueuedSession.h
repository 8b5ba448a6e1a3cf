#pragma once
// Frame input queued session (mode 7): reads the queued frames of its one
// frame in arrival order.
#include "plugin/session/cSession.h"

namespace kelvrnpi {

class cFrmRxQueuedSession final : public cSession {
public:
    using cSession::cSession;

    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void ReadFrame(void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status, double timeout) override;
    void hdnReadFrame(void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes, cEnsStatus* status,
                      double timeout) override;

private:
    void ReadQueued(void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes, cEnsStatus* status,
                    double timeout);
};

}  // namespace kelvrnpi
