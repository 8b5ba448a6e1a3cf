/*
 * Splits a buffer of back-to-back frame records into pieces that end on record borders. The
 * constructor walks the buffer once, and Next relies on that check when it reads record lengths.
 * Chunks point into the caller's buffer, so that buffer must stay alive and unchanged while they
 * are in use.
 */
#include "plugin/transport/tFrameChunker.h"

#include "plugin/frames/tRawFrame.h"
#include "plugin/transport/TransportIds.h"

namespace kelvrnpi {

tFrameChunker::tFrameChunker(const uint8_t* buffer, size_t length, uint32_t maxChunk, cEnsStatus& status)
    : m_maxChunk(maxChunk) {
    if (status.IsFatal()) {
        return;
    }
    if (buffer == nullptr || length == 0) {
        status.SetError(kPluginSessionComponent, kFileIdChunker, __LINE__, kelvornErrFrameBufferDamaged);
        return;
    }
    tRawFrameWalker walker(buffer, length);
    const uint8_t* record = nullptr;
    uint32_t size = 0;
    while (walker.Next(&record, &size, status)) {
        if (size > maxChunk) {
            status.SetError(kPluginSessionComponent, kFileIdChunker, __LINE__, kelvornErrFrameBufferDamaged);
            break;
        }
    }
    if (status.IsFatal()) {
        return;
    }
    // Set only after the whole walk succeeded; after a failure m_buffer stays null and Next
    // returns false.
    m_buffer = buffer;
    m_length = length;
}

bool tFrameChunker::Next(const uint8_t** chunk, uint32_t* chunkSize) {
    if (m_buffer == nullptr || m_offset >= m_length) {
        return false;
    }
    const size_t rest = m_length - m_offset;
    size_t take = rest;
    if (rest > m_maxChunk) {
        // Records were validated: walk whole records up to the limit.
        take = 0;
        while (take < rest) {
            const uint32_t size = RawFrameSize(GetRawPayloadLength(m_buffer + m_offset + take));
            // With records of 24 bytes and a maximum of 60, take goes 0, 24, 48 and stops, since
            // 72 is too much.
            if (take + size > m_maxChunk) {
                break;
            }
            take += size;
        }
    }
    *chunk = m_buffer + m_offset;
    *chunkSize = static_cast<uint32_t>(take);
    m_offset += take;
    return true;
}

}  // namespace kelvrnpi
