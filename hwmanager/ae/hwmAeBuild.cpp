#include "hwmanager/ae/hwmAeBuild.h"

#include "hwmanager/ae/accessor/cDeviceAccessor.h"
#include "hwmanager/ae/dob/cDobMaker.h"

namespace kelvrnhm_ae_1_0 {

// The board takes no FPGA image: an update writes through the accessor's
// inert image slots and asks the board nothing.
const kelvrnhm::tHwmBuild kAeBuild{kAeInterfaceType, "kelvrnhm_ae", true, &MakeDeviceAccessor, &MakeDobMaker, false};

}  // namespace kelvrnhm_ae_1_0
