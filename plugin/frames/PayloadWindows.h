#pragma once
// Checks that a signal or a PDU placed in a payload stays inside it, so the
// codecs and the PDU packing never touch bytes beyond the payload.
#include <cstdint>

namespace kelvrnpi {

// Little-endian (byte order 0): bits start .. start+n-1 upward. Big-endian
// (any other): from the start bit upward inside its byte, then bit 0 of the
// byte before it. `numBits` 0 is refused.
bool IsSignalWindowInsidePayload(uint32_t startBit, uint32_t numBits, uint32_t byteOrder, uint32_t payloadLength);

// A PDU of `pduLength` bytes at `startBit` of a frame payload: a byte-aligned
// PDU needs start/8 + n bytes, an unaligned one touches one byte more.
bool IsPduWindowInsideFrame(uint32_t startBit, uint32_t pduLength, uint32_t framePayloadLength);

}  // namespace kelvrnpi
