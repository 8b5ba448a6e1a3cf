#pragma once
// What distinguishes one plug-in built from the shared entry layer from
// another: its module number, whether its handle lookups take the session's
// lock, and its session factory. Each plug-in defines these once.
#include <cstdint>
#include <memory>

#include "plugin/dbhelper/VornDbInterface.h"

namespace kelvrnpi {

class iSessionMaker;

// Module number the plug-in answers (4 for the session plug-in).
uint32_t GetPlugInModuleNumber();
// Lock flag of the registry's lookups and releases in the driver manager's
// handle table.
bool GetSessionLockFlag();
std::unique_ptr<iSessionMaker> CreateSessionMaker(std::shared_ptr<keldynlibgen::VornDbInterface> db);

}  // namespace kelvrnpi
