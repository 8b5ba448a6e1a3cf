#pragma once
// Names of property ids for the call log.
#include <cstddef>
#include <cstdint>

namespace nVORNAPI120 {

// The name of a public property id ("qvPropClst_BaudRate"), or null when
// the id has none.
const char* qvPropNameOf(uint32_t propertyId);

// Number of ids that have a name.
size_t PropertyNameCount();

}  // namespace nVORNAPI120
