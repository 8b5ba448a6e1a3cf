#pragma once
// Names of import object types and import properties as the FIBEX report
// writes them.
#include <cstdint>
#include <string>

namespace kelvornfx {

// "CLUSTER", ...; "[unknown: 0x%08X]" outside 0-21.
std::string ImportObjectTypeName(std::uint32_t type);
// "IDIP_CLUSTER_SPEED_U64", ...; "[unknown: 0x%08X]" for an id not in the table.
std::string ImportPropertyName(std::uint32_t propertyId);
// Types that may be created without a name.
bool MayBeNameless(std::uint32_t type);

}  // namespace kelvornfx
