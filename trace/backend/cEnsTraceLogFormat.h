#pragma once
// Text layout of the trace log "vornTraceLog_%d.txt": a 286-byte header
// followed by one 1024-byte slot per record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vornTrace.h"

namespace nVORNTRACE000 {

inline constexpr size_t kTraceLogHeaderSize = 286;
inline constexpr size_t kTraceLogSlotSize = 1024;
inline constexpr const char kTracePendingMarker[] = "***PENDING***";

// Byte offset of a slot in the log.
inline uint64_t TraceLogSlotOffset(uint64_t slot) {
    return kTraceLogHeaderSize + slot * kTraceLogSlotSize;
}

// The 286-byte header.
std::string FormatTraceLogHeader();

// The record line, then the pending marker (record not finished) or its
// parameters each printed with its own format text, cut to the slot and
// padded with spaces: always kTraceLogSlotSize bytes.
std::string FormatTraceLogSlot(const tEnsTraceRecord& record);

// The packed parameters of a record, each printed with its own format text.
// Entries are checked against the parameter area; printing stops at a type
// above 5 or at an entry that does not lie wholly inside the area. A format
// text with more than one conversion, an unsafe conversion (%n, '*'), or a
// conversion that does not suit the entry's type prints nothing.
std::string FormatTraceParameters(const uint8_t* parameters, uint32_t length);

}  // namespace nVORNTRACE000
