#pragma once
// Frame input queued session (mode 7): reads the queued frames of its one
// frame in arrival order.
#include "plugin/framesessions/cFrameSessionBase.h"

namespace kelvrnpi {

class cFrmRxQueuedSession final : public cFrameQueuedSessionBase {
public:
    using cFrameQueuedSessionBase::cFrameQueuedSessionBase;

    void ReadFrame(void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status, double timeout) override;
    void hdnReadFrame(void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes, cEnsStatus* status,
                      double timeout) override;

private:
    void ReadQueued(void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes, cEnsStatus* status,
                    double timeout);
};

}  // namespace kelvrnpi
