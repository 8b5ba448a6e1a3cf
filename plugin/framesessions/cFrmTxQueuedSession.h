#pragma once
// Frame output queued session (mode 10): writes frames into the queue of its
// one frame.
#include "plugin/session/cSession.h"

namespace kelvrnpi {

class cFrmTxQueuedSession final : public cSession {
public:
    using cSession::cSession;

    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void WriteFrame(const void* buffer, uint32_t size, cEnsStatus* status, double timeout) override;
};

}  // namespace kelvrnpi
