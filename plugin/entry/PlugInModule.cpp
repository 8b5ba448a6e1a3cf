/*
 * Gives the shared entry layer this plug-in's module number and lock flag, and passes the database
 * gateway to its session factory.
 */
#include "plugin/entry/PlugInModule.h"

#include "kelvrndm.h"
#include "plugin/entry/cSessionMaker.h"

namespace kelvrnpi {

uint32_t GetPlugInModuleNumber() { return nVORNDM120::kModulePlugIn; }

bool GetSessionLockFlag() { return true; }

std::unique_ptr<iSessionMaker> CreateSessionMaker(std::shared_ptr<keldynlibgen::VornDbInterface> db) {
    return std::make_unique<cSessionMaker>(std::move(db));
}

}  // namespace kelvrnpi
