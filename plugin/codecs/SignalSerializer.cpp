/*
 * Precomputes the position and masks that the codecs share, and supplies throwing defaults for the
 * raw and byte calls a codec does not override.
 */
#include "plugin/codecs/SignalSerializer.h"

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin/codecs/CodecIds.h"

namespace kelvrnpi {

SignalSerializer::SignalSerializer(const tSignalLayout& layout)
    : m_numBits(static_cast<int32_t>(layout.numBits)),
      m_byteOrder(static_cast<int32_t>(layout.byteOrder)),
      m_payloadLength(layout.payloadLength),
      m_byteIndex(layout.startBit / 8),
      m_bitOffset(layout.startBit % 8) {
    const uint32_t n = layout.numBits;
    // Shifting a 64-bit value by 64 is undefined, so full width gets its own case.
    m_mask64 = n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    m_mask32 = static_cast<uint32_t>(m_mask64);
    // Ten bits at offset 4 turn 0x3FF into 0x3FF0.
    m_shiftedMask32 = m_mask32 << m_bitOffset;
}

void SignalSerializer::ThrowUnsupported(uint32_t line) {
    throw nZOVURA000::cExceptionBase(kCodecComponent, kCodecFileId, line);
}

int64_t SignalSerializer::GetRaw(const uint8_t*) const { ThrowUnsupported(__LINE__); }

void SignalSerializer::GetBytes(const uint8_t*, uint8_t*) const { ThrowUnsupported(__LINE__); }

void SignalSerializer::SetBytes(const uint8_t*, uint8_t*) const { ThrowUnsupported(__LINE__); }

}  // namespace kelvrnpi
