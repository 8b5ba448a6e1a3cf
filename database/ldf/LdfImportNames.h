#pragma once
// Names of import object types and import properties, as the LDF import
// writes them into its report.
#include <cstddef>
#include <cstdint>

namespace kelvornldf {

// "CLUSTER", "SCHED_ENTRY", ...; "<Unknown Object Type>" outside 0-20.
const char* ImportObjectTypeName(std::uint32_t type);

// The property's name ("IDIP_CLUSTER_SPEED_U32", ...) or "[unknown: 0x%08X",
// cut to fit `size` bytes; returns `buffer`.
char* IdipPropertyName(std::uint32_t id, char* buffer, std::size_t size);

}  // namespace kelvornldf
