#pragma once
// What the core needs of the automotive-Ethernet build: its device-interface
// type name, its component, named terminals routed as in the core, its
// device accessor and data-object maker, and FPGA updates that ask the
// board nothing.
#include "hwmanager/core/entry/HwmBuild.h"

namespace kelvrnhm_ae_1_0 {

extern const kelvrnhm::tHwmBuild kAeBuild;

}  // namespace kelvrnhm_ae_1_0
