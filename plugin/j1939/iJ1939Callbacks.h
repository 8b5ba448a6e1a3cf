#pragma once
// The J1939 stack's only road to the bus: implemented by the plug-in's port
// task over the port's raw stream transports.
#include <cstdint>

#include "plugin/hwaccess/cTimeout.h"

namespace kelvrnpi {

// Raw stream geometry of the port: entry size and entry counts.
inline constexpr uint32_t kRawEntrySize = 24;
inline constexpr uint32_t kRawInputEntries = 512;
inline constexpr uint32_t kRawOutputEntries = 256;

class iJ1939Callbacks {
public:
    virtual ~iJ1939Callbacks() = default;
    // Reads whole frame records into `buffer`; returns a status code (0 success).
    virtual int32_t ReadFrames(uint8_t* buffer, uint32_t size, const cTimeout& timeout, uint32_t* bytesRead) = 0;
    // Writes packed frame records; returns a status code (0 success).
    virtual int32_t WriteFrames(const uint8_t* buffer, uint32_t size, const cTimeout& timeout) = 0;
    // Frames waiting to be read.
    virtual int32_t GetPendingFrameCount(uint32_t* count) = 0;
    // Waits until the written frames have left.
    virtual int32_t WaitForTransmitComplete(const cTimeout& timeout) = 0;
};

}  // namespace kelvrnpi
