#pragma once
// Frame output single-point session (mode 11): takes one raw frame per frame
// of its list, in list order, and sends each.
#include "plugin/framesessions/cFrameSessionBase.h"

namespace kelvrnpi {

class cFrmTxSinglePointSession final : public cFrameSessionBase {
public:
    using cFrameSessionBase::cFrameSessionBase;

    // The time-out is not used: every frame is sent with a time-out of its own.
    void WriteFrame(const void* buffer, uint32_t size, cEnsStatus* status, double timeout) override;

protected:
    void GetFrameCounts(uint32_t* pending, uint32_t* unused, cEnsStatus* status) override;
};

}  // namespace kelvrnpi
