#pragma once
// What a frame object needs of a signal of its session. The signal model
// implements it; the frame object keeps the signals that lie in its payload
// (owned by the session, alive as long as the session's frame objects).
#include <cstdint>

class cEnsStatus;

namespace kelvrnpi {

class iMessageSignal {
public:
    virtual ~iMessageSignal() = default;
    // A mode (multiplexer) signal goes to the front of the frame's list.
    virtual bool IsModeSignal() const = 0;
    virtual uint32_t GetNumBits() const = 0;
    // Encodes sample n of the signal's waveform target into the frame.
    virtual void WriteWaveformSample(uint64_t n, cEnsStatus* status) = 0;
    // Encodes sample n of the signal's XY target; true when the signal has
    // no sample n (exhausted).
    virtual bool WriteXYSample(uint32_t n, cEnsStatus* status) = 0;
    // Number of XY samples waiting to be written.
    virtual uint32_t GetXYCount() const = 0;
};

}  // namespace kelvrnpi
