#pragma once
// Time-based (version 1) UUIDs whose node is a network adapter's MAC address.
#include <cstdint>
#include <vector>

#include "foundation/vbx/core/vbxString.h"

namespace kel::vbx {

// The in-memory GUID layout: integer fields in host byte order.
struct Uuid {
    uint32_t timeLow;
    uint16_t timeMid;
    uint16_t timeHiAndVersion;
    uint8_t clockSeqHiAndReserved;
    uint8_t clockSeqLow;
    uint8_t node[6];
};
static_assert(sizeof(Uuid) == 16);

// A new version-1 UUID; calls from any thread never return equal values.
void UuidCreate(Uuid& out);
Uuid NewTimeBasedGuid();

// The generator's next timestamp (100-ns ticks since 1601-01-01, never equal
// to an earlier one in this process) and its clock sequence.
void UuidNextTimestamp(uint64_t& timestamp, uint16_t& clockSequence);

// Six pairs of hexadecimal digits separated by ':' into six bytes.
bool ParseMacText(const WideString& text, uint8_t node[6]);
// The node of the first MAC text other than "00:00:00:00:00:00" (ignoring
// case) when it parses; otherwise six bytes from rand() with the first byte
// OR 0x80.
void UuidNodeFromMacs(const std::vector<WideString>& macs, uint8_t node[6]);

}  // namespace kel::vbx
