#pragma once
// Formats in which Ethernet frames cross the automotive-Ethernet data
// objects: the receive and transmit descriptors, the view of the committed
// receive ring that a frame occupies, and the state record.
#include <cstddef>
#include <cstdint>

namespace kelvrnhm_ae_1_0 {

// Receive descriptor: the element of the descriptor reads (40 bytes).
struct tEnetRxDescriptor {
    // Where the driver copies the frame (read mode 0), or the byte offset of
    // the payload in the committed ring (read mode 6).
    uint64_t payloadAddress = 0;
    // Capacity on input (read mode 0), length received on output.
    uint32_t payloadLength = 0;
    uint32_t flags = 0;
    uint32_t reserved = 0;
    uint32_t trailer = 0;
    uint64_t timestamp1 = 0;
    uint64_t timestamp2 = 0;
};

// Bits of tEnetRxDescriptor::flags.
inline constexpr uint32_t kEnetRxFlagDriver = 0x1;
inline constexpr uint32_t kEnetRxFlagReceived = 0x2;
inline constexpr uint32_t kEnetRxFlagTransmitted = 0x4;
inline constexpr uint32_t kEnetRxFlagCrcError = 0x8;

static_assert(sizeof(tEnetRxDescriptor) == 40);
static_assert(offsetof(tEnetRxDescriptor, payloadLength) == 8);
static_assert(offsetof(tEnetRxDescriptor, flags) == 12);
static_assert(offsetof(tEnetRxDescriptor, trailer) == 20);
static_assert(offsetof(tEnetRxDescriptor, timestamp1) == 24);
static_assert(offsetof(tEnetRxDescriptor, timestamp2) == 32);

// Transmit descriptor: the element of the descriptor writes (32 bytes).
struct tEnetTxDescriptor {
    uint64_t payloadAddress = 0;  // 0 for a record without payload
    uint32_t payloadLength = 0;   // 0 for a record without payload
    uint16_t type = 0;            // the frame record's type
    uint16_t reserved = 0;
    uint64_t word1 = 0;  // frame record offset 4
    uint64_t word2 = 0;  // frame record offset 12
};

static_assert(sizeof(tEnetTxDescriptor) == 32);
static_assert(offsetof(tEnetTxDescriptor, type) == 12);
static_assert(offsetof(tEnetTxDescriptor, word1) == 16);
static_assert(offsetof(tEnetTxDescriptor, word2) == 24);

// A data object's state as the caller receives it: the driver's 24-byte
// record (two words and a byte) with the byte widened.
struct tStateRecord {
    uint64_t word1 = 0;
    uint64_t word2 = 0;
    uint32_t value = 0;
};

// One piece of ring memory.
struct tBufferSegment {
    // The region's second segment when the frame wraps, else null.
    const tBufferSegment* next = nullptr;
    const uint8_t* address = nullptr;
    uint64_t length = 0;
};

// A frame in the receive ring: the first segment, and, when the frame wraps
// at the end of the ring, the second segment at the ring's start. The first
// segment's next pointer points into this same record, so a region is
// filled in place, never copied.
struct tBufferRegion {
    tBufferSegment first;
    tBufferSegment second;
};

}  // namespace kelvrnhm_ae_1_0
