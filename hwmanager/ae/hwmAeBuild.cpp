#include "hwmanager/ae/hwmAeBuild.h"

#include "hwmanager/ae/accessor/cDeviceAccessor.h"
#include "hwmanager/ae/dob/cDobMaker.h"

namespace kelvrnhm_ae_1_0 {

const kelvrnhm::tHwmBuild kAeBuild{kAeInterfaceType, "kelvrnhm_ae", true, &MakeDeviceAccessor, &MakeDobMaker};

}  // namespace kelvrnhm_ae_1_0
