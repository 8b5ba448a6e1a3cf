#pragma once
// Names that identify a signal, subframe or LIN schedule entry: the plain
// name when no other object bears it, else qualified by its container.
#include <cstdint>
#include <string>

#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

// classCode 0x30000 (signal), 0x40000 (subframe) or 0x70000 (LIN schedule
// entry); any other class fails with 0xBFF630C0. Nothing is returned on
// failure, and nothing happens when the status already holds an error.
void getNameUniqueToCluster(uint32_t classCode, const DbRowHandle& object, std::string& name, cEnsStatus& status);

}  // namespace kelvorndb
