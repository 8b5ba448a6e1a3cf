#pragma once
// The merge back ends. Each merges one source object into the target
// cluster, matched by name, as the copy mode says:
//   0  overwrite properties; content the source lacks is removed first
//   1  leave existing objects alone
//   2  overwrite properties; keep content and add the source's
//   3  keep properties; keep content and add the source's
// A non-empty prefix renames an object whose name the target already has.
// The single-object back ends return the target object (invalid on failure).
#include <cstdint>
#include <string>

#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb::merge {

DbRowHandle mergeFrame(const DbRowHandle& cluster, const DbRowHandle& source, uint32_t copyMode,
                       const std::string& prefix, cEnsStatus& status);
DbRowHandle mergePdu(const DbRowHandle& cluster, const DbRowHandle& source, uint32_t copyMode,
                     const std::string& prefix, cEnsStatus& status);
DbRowHandle mergeEcu(const DbRowHandle& cluster, const DbRowHandle& source, uint32_t copyMode,
                     const std::string& prefix, cEnsStatus& status);
DbRowHandle mergeSchedule(const DbRowHandle& cluster, const DbRowHandle& source, uint32_t copyMode,
                          const std::string& prefix, cEnsStatus& status);

// One step at a time unless `waitForComplete`; *percent receives 0-100.
void mergeCluster(const DbRowHandle& cluster, const DbRowHandle& source, uint32_t copyMode,
                  const std::string& prefix, bool waitForComplete, uint32_t* percent, cEnsStatus& status);

}  // namespace kelvorndb::merge
