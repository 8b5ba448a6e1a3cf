#pragma once
// The fields of the database's 104-byte frame record that the frame objects use.
#include <cstdint>

namespace kelvrnpi {

inline constexpr uint32_t kFrameRecordSize = 104;

struct tFrameRecordFields {
    uint32_t protocol = 0;  // 0 CAN, 1 FlexRay, 2 LIN
    uint32_t clusterRef = 0;
    uint32_t identifier = 0;
    uint32_t payloadLength = 0;
    bool extendedId = false;
    uint32_t canTimingType = 0;
    double canTransmitTime = 0.0;
    uint32_t applicationProtocol = 0;
    bool j1939TransportProtocol = false;
    uint32_t canIoMode = 0;
    uint32_t linChecksumType = 0;
};

// Reads the fields from a record of kFrameRecordSize bytes.
tFrameRecordFields ParseFrameRecord(const uint8_t* record);

}  // namespace kelvrnpi
