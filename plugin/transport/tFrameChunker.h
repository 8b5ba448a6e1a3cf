#pragma once
// Cuts a buffer of frame records into chunks of whole records no larger than
// a maximum. The records are validated once, at construction.
#include <cstddef>
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvrnpi {

class tFrameChunker {
public:
    // A null buffer, an empty one, or a damaged record (too short, larger than
    // the maximum, a length the walker refuses, or cut at the end) records
    // kelvornErrFrameBufferDamaged and leaves the chunker empty.
    tFrameChunker(const uint8_t* buffer, size_t length, uint32_t maxChunk, cEnsStatus& status);

    // The next chunk; false once the buffer is used up.
    bool Next(const uint8_t** chunk, uint32_t* chunkSize);

private:
    const uint8_t* m_buffer = nullptr;
    size_t m_length = 0;
    size_t m_offset = 0;
    uint32_t m_maxChunk;
};

}  // namespace kelvrnpi
