/*
 * Holds the CAN rules as functions without state: which payload lengths are allowed, which type
 * code and timing a frame has, how long its queue is and how its address words are packed. The
 * frame layout uses the length, timing and type rules. Decoded timing and the type candidate are
 * then the inputs of the output address.
 */
#include "plugin/frames/CanFrameRules.h"

#include <cmath>

#include "plugin/frames/FramesIds.h"

namespace kelvrnpi {

bool IsCanFdPayloadLength(uint32_t length) {
    if (length <= 8) {
        return true;
    }
    switch (length) {
    case 12: case 16: case 20: case 24: case 32: case 48: case 64:
        return true;
    default:
        return false;
    }
}

// The I/O mode is tested before the protocol, so a J1939 frame in a CAN FD mode is held to the CAN
// FD lengths and not to the J1939 limit.
bool IsCanPayloadLengthAllowed(uint32_t ioMode, uint32_t applicationProtocol, uint32_t length) {
    if (ioMode != kCanIoModeCan) {
        return IsCanFdPayloadLength(length);
    }
    if (applicationProtocol == kApplicationProtocolJ1939) {
        return length <= kMaxJ1939Payload;
    }
    return length <= kMaxClassicCanPayload;
}

uint8_t CanTypeCandidate(uint32_t ioMode) {
    switch (ioMode) {
    case kCanIoModeCan: return 8;
    case kCanIoModeCanFd: return 0x10;
    case kCanIoModeCanFdBrs: return 0x18;
    default: return 0;
    }
}

uint8_t CanTypeCode(uint32_t ioMode, uint32_t isoMode, uint32_t applicationProtocol) {
    if (applicationProtocol == kApplicationProtocolJ1939) {
        return 0xC0;
    }
    if (ioMode != kCanIoModeCan && isoMode == 0) {
        return CanTypeCandidate(ioMode);
    }
    return 0x00;
}

tCanTiming DecodeCanTiming(uint32_t timingType, cEnsStatus& status) {
    tCanTiming timing;
    switch (timingType) {
    case 0: case 4: timing.cyclic = true; break;
    case 1: break;
    case 2: timing.cyclic = true; timing.remote = true; break;
    case 3: timing.remote = true; break;
    default:
        status.SetInternalError(kPluginSessionComponent, kFileIdCanRules, __LINE__);
        break;
    }
    return timing;
}

// A period of 0.003 s gives 0.4 / 0.003 = 133.3, so 133 elements. At 0.01 s the result is about 40
// and the minimum of 64 applies. The lower bound on the period also limits the result to about
// 800, which keeps the cast in range.
uint32_t DefaultQueueLength(double periodSeconds) {
    constexpr uint32_t kMinimum = 64;
    if (!(periodSeconds >= 0.0005)) {  // also NaN and negatives
        return kMinimum;
    }
    const double frames = std::floor(0.4 / periodSeconds);
    return frames > kMinimum ? static_cast<uint32_t>(frames) : kMinimum;
}

std::array<uint32_t, 2> CanOutputAddress(uint32_t identifier, const tCanTiming& timing, uint8_t typeCandidate) {
    uint32_t word0 = identifier;
    // Remote is tested first because timing type 2 is both cyclic and remote. It therefore gets
    // the same bits as type 3.
    if (timing.remote) {
        word0 |= 0xC0000000u;
    } else if (timing.cyclic) {
        word0 |= 0x80000000u;
    }
    return {word0, typeCandidate};
}

// Without an applicable filter only the identifier is set and the other two words stay 0.
std::array<uint32_t, 3> CanInputAddress(uint32_t identifier, bool muxFilterApplies, const tMultiplexerFilter& filter,
                                        bool j1939Session, int64_t multiplexerValue, bool createdForSignals) {
    std::array<uint32_t, 3> words{identifier, 0, 0};
    if (!muxFilterApplies || !filter.set) {
        return words;
    }
    uint32_t flag;
    // -1 stands for no particular multiplexer value, and word 2 then stays 0. Any other value is
    // cut to its low 16 bits.
    if (multiplexerValue != -1) {
        flag = 0x80000000u;
        words[2] = static_cast<uint32_t>(multiplexerValue) & 0xFFFFu;
    } else {
        flag = createdForSignals ? 0xE0000000u : 0xC0000000u;
    }
    const uint32_t numBits = static_cast<uint32_t>(filter.numBits);
    const uint32_t startBit = static_cast<uint32_t>(filter.startBit);
    uint32_t position;
    // J1939 payloads are longer, so the start bit gets 16 bits instead of 8 and the bit count
    // moves up. For 8 bits at start bit 16 the position is 0x080010 with J1939 and 0x0810
    // otherwise.
    if (j1939Session) {
        position = ((numBits << 16) & 0xFF0000u) | (startBit & 0xFFFFu);
    } else {
        position = (((numBits << 8) | (startBit & 0xFFu)) & 0xFFFFu);
    }
    // The flag uses bits 29 to 31 and the byte order bit 28, above the position. Multiplexer value
    // 5, byte order 1 and position 0x0810 give 0x90000810.
    words[1] = flag | ((static_cast<uint32_t>(filter.byteOrder) & 1u) << 28) | position;
    return words;
}

uint32_t ResizedQueueLength(uint32_t bytes, uint32_t elementSize, uint32_t dataObjectType) {
    if (dataObjectType == 2) {
        return 1;
    }
    // An element size of 0 counts as no elements, which avoids a division by zero and yields the
    // minimum. With 24-byte elements, 240 bytes give 10 and 100 bytes give 8.
    const uint32_t count = elementSize == 0 ? 0 : bytes / elementSize;
    return count > 8 ? count : 8;
}

}  // namespace kelvrnpi
