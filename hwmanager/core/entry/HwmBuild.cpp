/*
 * Holds the module's selected build as one unsynchronised pointer, preset to the CAN/LIN build so
 * that lookups work before any selection.
 */
#include "hwmanager/core/entry/HwmBuild.h"

#include "hwmanager/core/hwmIds.h"

namespace kelvrnhm {

const tHwmBuild kCanLinBuild{kCanLinInterfaceName, "kelvrnhm", true};

namespace {
const tHwmBuild* g_build = &kCanLinBuild;
}  // namespace

const tHwmBuild& CurrentHwmBuild() { return *g_build; }

// Stores the address, not a copy, so `build` must outlive every later lookup.
void SelectHwmBuild(const tHwmBuild& build) { g_build = &build; }

}  // namespace kelvrnhm
