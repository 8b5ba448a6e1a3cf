#pragma once
// What a frame object's trigger watchers offer: a trigger signal is set by
// a received frame (or multiplexed subframe) and cleared by its session.
#include <cstdint>

namespace kelvrnpi {

class iTriggerSignal {
public:
    virtual ~iTriggerSignal() = default;
    virtual void OnFrame(const uint8_t* payload) = 0;
    virtual void OnFrameAt(const uint8_t* payload, uint64_t timeStamp) = 0;
    virtual void ClearTrigger() = 0;
    // True while the value is not 0.0 (NaN counts as set).
    virtual bool IsTriggered() const = 0;
};

}  // namespace kelvrnpi
