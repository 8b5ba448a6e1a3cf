#pragma once
// The process-wide state of the database core, built on first use and
// destroyed when the library unloads. All of it is guarded by the API lock.
#include "database/core/CPrecompStatement.h"
#include "database/core/DelayedClose.h"
#include "database/core/ObjectLockCache.h"
#include "database/core/OpenDbTable.h"
#include "database/core/RefRegistry.h"

namespace kelvorndb {

OpenDbTable& openDbTable();
CPrecompStatement& precompStatement();
RefRegistry& refRegistry();
kelvornDB::ObjectLockCache& objectLockCache();
cDelayedClose& delayedClose();

}  // namespace kelvorndb
