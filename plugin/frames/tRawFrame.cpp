/*
 * Encodes and decodes payload lengths in raw frame headers and steps through a buffer of
 * consecutive frames, using the decoded length to find the next one.
 */
#include "plugin/frames/tRawFrame.h"

#include "plugin/frames/FramesIds.h"

namespace kelvrnpi {

// For J1939 the low three info bits extend the length byte: 300 is stored as 44 with info bits 1,
// and 44 + 256 gives 300.
uint32_t GetRawPayloadLength(const uint8_t* record) {
    uint32_t length = record[kRawOffLength];
    if (record[kRawOffType] == kFrameTypeJ1939) {
        length += 256u * (record[kRawOffInfo] & 7u);
    }
    return length;
}

void SetRawPayloadLength(uint8_t* record, uint32_t length) {
    record[kRawOffLength] = static_cast<uint8_t>(length & 0xFFu);
    uint8_t info = static_cast<uint8_t>(record[kRawOffInfo] & ~7u);
    if (length >= 256) {
        info = static_cast<uint8_t>(info | ((length >> 8) & 7u));
    }
    record[kRawOffInfo] = info;
}

// Payloads are padded to 8 bytes, so 9 bytes occupy 16 after the header.
uint32_t RawFrameSize(uint32_t payloadLength) {
    if (payloadLength == 0) {
        return kRawFrameMinSize;
    }
    // Computed without the 11-bit mask, so no length wraps to a small size.
    return kRawFrameHeaderSize + ((payloadLength + 7u) & ~7u);
}

// False means either the end or damage; only the status tells which. The offset moves only on
// success.
bool tRawFrameWalker::Next(const uint8_t** record, uint32_t* recordSize, cEnsStatus& status) {
    if (status.IsFatal() || m_offset >= m_size) {
        return false;
    }
    const size_t rest = m_size - m_offset;
    const uint8_t* at = m_buffer + m_offset;
    if (rest <= kRawFrameHeaderSize) {
        status.SetError(kPluginSessionComponent, kFileIdRawFrame, __LINE__, kelvornErrFrameBufferDamaged);
        return false;
    }
    const uint32_t length = GetRawPayloadLength(at);
    if (length > kWalkPayloadLimit) {
        status.SetError(kPluginSessionComponent, kFileIdRawFrame, __LINE__, kelvornErrFrameBufferDamaged);
        return false;
    }
    const uint32_t size = RawFrameSize(length);
    // Stops a record whose stated length runs past the buffer.
    if (size > rest) {
        status.SetError(kPluginSessionComponent, kFileIdRawFrame, __LINE__, kelvornErrFrameBufferDamaged);
        return false;
    }
    m_offset += size;
    *record = at;
    *recordSize = size;
    return true;
}

}  // namespace kelvrnpi
