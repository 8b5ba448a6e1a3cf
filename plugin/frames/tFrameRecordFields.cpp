/*
 * Picks the fields the frame objects need out of a raw database record by fixed byte offsets; the
 * caller must supply all kFrameRecordSize bytes, as no length is checked.
 */
#include "plugin/frames/tFrameRecordFields.h"

#include <cstring>

namespace kelvrnpi {
namespace {

// memcpy avoids an unaligned or aliasing read; the value keeps the host's byte order.
uint32_t U32At(const uint8_t* record, size_t offset) {
    uint32_t value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

}  // namespace

tFrameRecordFields ParseFrameRecord(const uint8_t* record) {
    tFrameRecordFields f;
    f.protocol = U32At(record, 0);
    f.clusterRef = U32At(record, 4);
    f.identifier = U32At(record, 8);
    f.payloadLength = U32At(record, 24);
    f.extendedId = U32At(record, 28) != 0;
    f.canTimingType = U32At(record, 32);
    std::memcpy(&f.canTransmitTime, record + 40, sizeof f.canTransmitTime);
    f.applicationProtocol = U32At(record, 48);
    f.j1939TransportProtocol = U32At(record, 52) != 0;
    f.canIoMode = U32At(record, 56);
    f.linChecksumType = U32At(record, 100);
    return f;
}

}  // namespace kelvrnpi
