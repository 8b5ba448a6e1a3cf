#pragma once
// The work of dbaMerge once both references resolved: the back end by the
// source's class, the percentage, and the failure in the debug log.
#include <cstdint>

#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb::merge {

// `target` must be a cluster; `sourceClass` is the source's class code.
// A class that cannot be merged sets 0xBFF630C0. *percent is 100 after a
// single-object merge, the cluster merge's percentage otherwise, and 0
// whenever this call failed.
void runMerge(const DbRowHandle& target, const DbRowHandle& source, uint32_t sourceClass, uint32_t copyMode,
              const char* prefix, bool waitForComplete, uint32_t* percent, cEnsStatus& status);

}  // namespace kelvorndb::merge
