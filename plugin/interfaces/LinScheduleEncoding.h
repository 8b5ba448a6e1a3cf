#pragma once
// Encoding of LIN frame descriptors, schedule entries and schedule uploads
// for the port's hardware interface object.
#include <array>
#include <cstdint>
#include <vector>

namespace kelvrnpi {

// Word 0: the schedule's total time in microseconds; word 1 + i: the slots
// of frame identifier i in one run of the schedule.
using tLinScheduleTable = std::array<uint32_t, 65>;

inline constexpr uint32_t kLinEntryUnconditional = 0;
inline constexpr uint32_t kLinEntrySporadic = 1;
inline constexpr uint32_t kLinEntryEventTriggered = 2;
inline constexpr uint32_t kLinEntryNodeConfiguration = 3;
inline constexpr uint32_t kLinRunModeContinuous = 0;
inline constexpr uint32_t kLinRunModeNull = 2;
inline constexpr uint32_t kLinEntriesPerChunk = 32;
// Entry counts and indexes travel in 8 bits.
inline constexpr uint32_t kLinMaxScheduleEntries = 255;

// Frame descriptor: identifier (bits 0-5), payload length (8-11), checksum
// type (12-15).
uint32_t LinFrameDescriptor(uint32_t identifier, uint32_t payloadLength, uint32_t checksumType);
inline uint32_t LinDescriptorId(uint32_t descriptor) { return descriptor & 0x3F; }
inline uint32_t LinDescriptorLength(uint32_t descriptor) { return (descriptor >> 8) & 0xF; }
inline uint32_t LinDescriptorChecksum(uint32_t descriptor) { return (descriptor >> 12) & 0xF; }

// Seconds to whole microseconds (+0.5, truncated); false when the result
// does not fit 32 bits or the value is not a number.
bool LinDelayMicroseconds(double seconds, uint32_t* microseconds);

// Word 0 of an entry: type, type-specific number, delay.
uint32_t LinEntryWord(uint32_t type, uint32_t number, uint32_t delayMicroseconds);

// Priority of a schedule by run mode; `databasePriority` counts for the
// other run modes. False when it lies outside 1-254.
bool LinSchedulePriority(uint32_t runMode, uint32_t databasePriority, uint32_t* priority);

// The blocks uploaded for one schedule: one 8-byte block for run mode 2,
// else chunks of at most 32 entries (three words each); nothing without
// entries.
std::vector<std::vector<uint32_t>> LinScheduleBlocks(uint32_t index, uint32_t priority, uint32_t runMode,
                                                     const std::vector<uint32_t>& entryWords);

// Microseconds between two slots of `identifier` in `table`; 1000000 when
// the table does not carry it.
uint32_t LinSlotTime(const tLinScheduleTable& table, uint32_t identifier);

}  // namespace kelvrnpi
