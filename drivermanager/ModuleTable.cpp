/*
 * Holds the names that module ids and the kSlot constants index, so an entry's position matters:
 * moving one would make callers load or resolve another name.
 */
#include "drivermanager/ModuleTable.h"

namespace nVORNDM120 {

const char* const g_ModuleTable[kModuleTableSize] = {
    "0",
    "libkelvrndm.so.1",
    "libkelvrnhm.so.1",
    "libkelvrnhc.so.2",
    "libkelvrnpi.so.1",
    "libkelvrnhm_flexray.so.1",
    "libkelvrnhm_ae.so.1",
    "libkelvrnpiae.so.1",
    nullptr,
    "EnsReleasePlugInInterface",
    "EnsAcquirePlugInInterface",
    nullptr,
    "EnsReleaseHwmInterface",
    "EnsAcquireHwmInterface",
};

}  // namespace nVORNDM120
