#pragma once
// Frame input single-point session (mode 8): hands out the newest value of
// every frame of its list, one raw frame per frame in list order.
#include "plugin/framesessions/cFrameSessionBase.h"

namespace kelvrnpi {

class cFrmRxSinglePointSession final : public cFrameSessionBase {
public:
    using cFrameSessionBase::cFrameSessionBase;

    // The time-out must be 0.
    void ReadFrame(void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status, double timeout) override;
    // Time-out and frame count are not used.
    void hdnReadFrame(void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes, cEnsStatus* status,
                      double timeout) override;

protected:
    void GetFrameCounts(uint32_t* pending, uint32_t* unused, cEnsStatus* status) override;

private:
    void ReadValues(void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status);
};

}  // namespace kelvrnpi
