// The automotive-Ethernet plug-in's definitions for the shared entry layer.
#include "kelvrndm.h"
#include "plugin-ae/entry/cSessionMaker.h"
#include "plugin/entry/PlugInModule.h"

namespace kelvrnpi {

uint32_t GetPlugInModuleNumber() { return nVORNDM120::kModulePlugInAe; }

// Each session serialises itself; the driver manager takes no per-session lock.
bool GetSessionLockFlag() { return false; }

std::unique_ptr<iSessionMaker> CreateSessionMaker(std::shared_ptr<keldynlibgen::VornDbInterface> db) {
    return std::make_unique<nVORNPLUGIN_AE100::cSessionMaker>(std::move(db));
}

}  // namespace kelvrnpi
