#pragma once
// Raw frame layout shared by every frame buffer of the API and by the image
// of a frame object: a 16-byte header followed by the payload, padded to a
// multiple of 8 bytes. Multi-byte fields are in host byte order.
#include <cstddef>
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvrnpi {

inline constexpr uint32_t kRawFrameHeaderSize = 16;
// Smallest record: a frame of payload 0 still takes 24 bytes.
inline constexpr uint32_t kRawFrameMinSize = 24;
// Largest rounded payload a frame object's image holds.
inline constexpr uint32_t kImagePayloadCapacity = 1792;
// Largest default payload a frame object keeps.
inline constexpr uint32_t kDefaultPayloadCapacity = 1785;
// Largest payload accepted when walking a buffer of records: the 11-bit
// rounding of the record size wraps above it.
inline constexpr uint32_t kWalkPayloadLimit = 2040;

// Header field offsets.
inline constexpr size_t kRawOffTimestamp = 0;
inline constexpr size_t kRawOffIdentifier = 8;
inline constexpr size_t kRawOffType = 12;
inline constexpr size_t kRawOffFlags = 13;
inline constexpr size_t kRawOffInfo = 14;
inline constexpr size_t kRawOffLength = 15;

// Identifier bit marking a 29-bit CAN identifier.
inline constexpr uint32_t kExtendedIdFlag = 0x20000000u;

// Frame type codes.
enum tFrameType : uint8_t {
    kFrameTypeCan = 0x00,
    kFrameTypeCanRemote = 0x01,
    kFrameTypeCanFd = 0x10,
    kFrameTypeCanFdBrs = 0x18,
    kFrameTypeFlexRay = 0x20,
    kFrameTypeLin = 0x40,
    kFrameTypeJ1939 = 0xC0,
    kFrameTypeMarker = 0xFF,  // transmit-complete marker of a transport
};

struct tRawFrameHeader {
    uint64_t timestamp;
    uint32_t identifier;
    uint8_t type;
    uint8_t flags;
    uint8_t info;
    uint8_t length;
};
static_assert(sizeof(tRawFrameHeader) == kRawFrameHeaderSize);

// Payload length of a record: byte 15, plus bits 0-2 of byte 14 as bits 8-10
// for J1939 records.
uint32_t GetRawPayloadLength(const uint8_t* record);

// Stores the payload length into byte 15 and, for lengths of 256 or more,
// bits 8-10 into the low 3 bits of byte 14 (otherwise those bits are cleared).
void SetRawPayloadLength(uint8_t* record, uint32_t length);

// Size a record with `payloadLength` payload bytes occupies: 24 for 0,
// otherwise 16 plus the payload rounded up to a multiple of 8.
uint32_t RawFrameSize(uint32_t payloadLength);

// Steps through a buffer of records laid back to back. Every record is
// checked before it is handed out: its header must lie inside the buffer,
// its payload length must not exceed kWalkPayloadLimit and the whole record
// must fit. A damaged record stops the walk with kelvornErrFrameBufferDamaged.
class tRawFrameWalker {
public:
    tRawFrameWalker(const uint8_t* buffer, size_t size) : m_buffer(buffer), m_size(size) {}

    // The next record and its size; false at the end of the buffer or on
    // damage (status set).
    bool Next(const uint8_t** record, uint32_t* recordSize, cEnsStatus& status);

    size_t Offset() const { return m_offset; }

private:
    const uint8_t* m_buffer;
    size_t m_size;
    size_t m_offset = 0;
};

}  // namespace kelvrnpi
