/*
 * Defines the record that identifies the FlexRay build to the core.
 */
#include "hwmanager/flexray/hwmFlexRayIds.h"

namespace kelvrnhm::flexray {

const tHwmBuild kFlexRayBuild{kFlexRayInterfaceName, kFlexRayComponentName, false};

}  // namespace kelvrnhm::flexray
