#pragma once
// The queue side of a frame object, as the waveform frame schedule and the
// XY frame set drive it.
#include <cstdint>

class cEnsStatus;

namespace kelvrnpi {

// Outcome of ReadNewest.
struct tReadNewest {
    bool pending = false;    // the queue held elements
    bool wholeFrame = false; // a whole frame was read into the image
};

class iMessageQueueAccessor {
public:
    virtual ~iMessageQueueAccessor() = default;
    virtual uint32_t GetNumUnused(cEnsStatus* status) = 0;
    virtual double GetPeriod() const = 0;
    virtual uint64_t GetPeriod100ns() const = 0;
    virtual uint32_t GetQueueLength() const = 0;
    virtual tReadNewest ReadNewest(cEnsStatus* status) = 0;
    virtual void WriteSignalsFromWaveform(uint64_t n, cEnsStatus* status) = 0;
    virtual void WriteImage(cEnsStatus* status) = 0;
    // True when every signal is exhausted.
    virtual bool WriteSignalsFromXY(uint32_t n, cEnsStatus* status) = 0;
    virtual uint32_t GetMaxXYCount() const = 0;
    virtual bool HasRoomFor(uint32_t n, cEnsStatus* status) = 0;
};

}  // namespace kelvrnpi
