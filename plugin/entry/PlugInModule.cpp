#include "plugin/entry/PlugInModule.h"

#include "kelvrndm.h"

namespace kelvrnpi {

uint32_t GetPlugInModuleNumber() { return nVORNDM120::kModulePlugIn; }

}  // namespace kelvrnpi
