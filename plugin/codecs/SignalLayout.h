#pragma once
// Where a signal lies in its PDU payload and how its bits are read.
#include <cstdint>

namespace kelvrnpi {

// Data types of a signal record.
enum tSignalDataType : uint32_t {
    kSignalSigned = 0,
    kSignalUnsigned = 1,
    kSignalFloat = 2,
    kSignalByteArray = 3,
};

struct tSignalLayout {
    uint32_t startBit = 0;       // position of the least significant bit
    uint32_t numBits = 0;
    uint32_t byteOrder = 0;      // 0 little-endian, anything else big-endian
    uint32_t dataType = 0;
    uint32_t payloadLength = 0;  // bytes of the signal's PDU

    bool IsLittleEndian() const { return byteOrder == 0; }
};

// True when every bit of the signal lies inside the payload.
bool FitsInPayload(const tSignalLayout& layout);

}  // namespace kelvrnpi
