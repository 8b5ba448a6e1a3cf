#pragma once
// Payload, type-code, timing and queue rules of the frame objects.
#include <array>
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvrnpi {

// CAN I/O mode of a frame.
enum tCanIoMode : uint32_t {
    kCanIoModeCan = 0,
    kCanIoModeCanFd = 1,
    kCanIoModeCanFdBrs = 2,
};

inline constexpr uint32_t kApplicationProtocolJ1939 = 1;
inline constexpr uint32_t kMaxClassicCanPayload = 8;
inline constexpr uint32_t kMaxJ1939Payload = 1785;

// True for the payload lengths a CAN FD frame can carry: 0-8, 12, 16, 20,
// 24, 32, 48, 64.
bool IsCanFdPayloadLength(uint32_t length);

// Payload check of a CAN frame: CAN FD modes take the CAN FD lengths, J1939
// frames up to 1785 bytes, other frames up to 8.
bool IsCanPayloadLengthAllowed(uint32_t ioMode, uint32_t applicationProtocol, uint32_t length);

// Type candidate of a CAN frame: 8 for I/O mode 0, 0x10 for 1, 0x18 for 2, else 0.
uint8_t CanTypeCandidate(uint32_t ioMode);

// Type byte of a CAN frame: 0xC0 for J1939; else 0x00, replaced by the
// candidate when the I/O mode is not 0 and the cluster's CAN FD ISO mode is 0.
uint8_t CanTypeCode(uint32_t ioMode, uint32_t isoMode, uint32_t applicationProtocol);

struct tCanTiming {
    bool cyclic = false;
    bool remote = false;
};

// Timing type 0, 2 and 4 are cyclic, 1 and 3 event-timed; 2 and 3 remote.
// Any other value records an internal error.
tCanTiming DecodeCanTiming(uint32_t timingType, cEnsStatus& status);

// Default queue length of a periodic frame: 64 for periods below 0.5 ms,
// else the larger of 64 and the whole part of 0.4 / period.
uint32_t DefaultQueueLength(double periodSeconds);

// Address words of a CAN output frame: identifier with 0xC0000000 for a
// remote-timed frame, else 0x80000000 for a cyclic one; then the candidate.
std::array<uint32_t, 2> CanOutputAddress(uint32_t identifier, const tCanTiming& timing, uint8_t typeCandidate);

// Multiplexer filter of a frame object (preset to -1 until set).
struct tMultiplexerFilter {
    bool set = false;
    int32_t byteOrder = -1;
    int32_t startBit = -1;
    int32_t numBits = -1;
};

// Address words of a CAN input frame. `muxFilterApplies` is true in a
// single-point signal input session whose frame object has its filter set.
std::array<uint32_t, 3> CanInputAddress(uint32_t identifier, bool muxFilterApplies, const tMultiplexerFilter& filter,
                                        bool j1939Session, int64_t multiplexerValue, bool createdForSignals);

// Queue length after a resize to `bytes`: 1 for a single-point table (type
// 2), else the larger of 8 and bytes / element size.
uint32_t ResizedQueueLength(uint32_t bytes, uint32_t elementSize, uint32_t dataObjectType);

}  // namespace kelvrnpi
