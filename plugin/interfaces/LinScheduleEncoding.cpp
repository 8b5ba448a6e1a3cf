/*
 * Packs LIN frames and schedules into the 32-bit words the hardware tables use. Entry words are
 * built first, in groups of three per entry, and LinScheduleBlocks then cuts them into chunks that
 * repeat the schedule header. Values wider than their bit field are masked, so callers must check
 * ranges beforehand.
 */
#include "plugin/interfaces/LinScheduleEncoding.h"

#include <algorithm>
#include <cmath>

namespace kelvrnpi {

uint32_t LinFrameDescriptor(uint32_t identifier, uint32_t payloadLength, uint32_t checksumType) {
    // Identifier 0x12 with 8 bytes and checksum type 1 gives 0x1812.
    return (identifier & 0x3F) | ((payloadLength & 0xF) << 8) | ((checksumType & 0xF) << 12);
}

bool LinDelayMicroseconds(double seconds, uint32_t* microseconds) {
    const double value = seconds * 1e6 + 0.5;
    // Tested before the cast, because converting an out-of-range double is undefined; on failure
    // the output is not written.
    if (!std::isfinite(value) || value < 0.0 || value >= 4294967296.0) return false;
    *microseconds = static_cast<uint32_t>(value);
    return true;
}

uint32_t LinEntryWord(uint32_t type, uint32_t number, uint32_t delayMicroseconds) {
    // The delay has 22 bits, at most 4194303 µs. Type 1, number 2 and 10000 µs give 0x271009.
    return (type & 3) | ((number & 0x3F) << 2) | ((delayMicroseconds << 8) & 0x3FFFFF00u);
}

bool LinSchedulePriority(uint32_t runMode, uint32_t databasePriority, uint32_t* priority) {
    if (runMode == kLinRunModeContinuous) {
        *priority = 255;
    } else if (runMode == kLinRunModeNull) {
        *priority = 0;
    } else {
        // 0 and 255 are kept for the null and continuous modes, which ignore the database
        // priority.
        if (databasePriority < 1 || databasePriority > 254) return false;
        *priority = databasePriority;
    }
    return true;
}

std::vector<std::vector<uint32_t>> LinScheduleBlocks(uint32_t index, uint32_t priority, uint32_t runMode,
                                                     const std::vector<uint32_t>& entryWords) {
    const uint32_t header = (index & 0xFF) | ((priority & 0xFF) << 8) | ((runMode & 0xFF) << 16);
    const auto total = static_cast<uint32_t>(entryWords.size() / 3);
    std::vector<std::vector<uint32_t>> blocks;
    // A null schedule sends its entry count but no entries. In other modes an empty list yields no
    // block at all.
    if (runMode == kLinRunModeNull) {
        blocks.push_back({header, total & 0xFF});
        return blocks;
    }
    for (uint32_t first = 0; first < total; first += kLinEntriesPerChunk) {
        const uint32_t count = std::min(kLinEntriesPerChunk, total - first);
        // The second word tells where the chunk belongs: 5 entries from index 10 of 15 would give
        // 0x000A050F.
        std::vector<uint32_t> block{header, (count << 8) | ((first & 0xFF) << 16) | (total & 0xFF)};
        block.insert(block.end(), entryWords.begin() + first * 3, entryWords.begin() + (first + count) * 3);
        blocks.push_back(std::move(block));
    }
    return blocks;
}

uint32_t LinSlotTime(const tLinScheduleTable& table, uint32_t identifier) {
    const uint32_t count = table[1 + (identifier & 0x3F)];
    // An identifier with no count gets 1000000, which also avoids dividing by zero.
    return count == 0 ? 1000000u : table[0] / count;
}

}  // namespace kelvrnpi
