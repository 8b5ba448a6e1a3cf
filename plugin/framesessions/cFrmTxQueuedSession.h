#pragma once
// Frame output queued session (mode 10): writes frames into the queue of its
// one frame.
#include "plugin/framesessions/cFrameSessionBase.h"

namespace kelvrnpi {

class cFrmTxQueuedSession final : public cFrameQueuedSessionBase {
public:
    using cFrameQueuedSessionBase::cFrameQueuedSessionBase;

    void WriteFrame(const void* buffer, uint32_t size, cEnsStatus* status, double timeout) override;
};

}  // namespace kelvrnpi
