#pragma once
// What sets one hardware-manager build apart where the core needs it: the
// device-interface type name its scan looks for and its ports and system
// object report, the component its platform-layer status records name,
// whether data objects route named terminals, the device accessor and
// data-object maker its devices and ports get, and whether an FPGA update
// asks the board about its FPGA. Each deliverable holds its
// own copy of the core, so the selection is per module.
#include <cstdint>
#include <memory>

#include "foundation/ensStatus/cEnsStatus.h"

class iDeviceAccessor;
class iDobDevice;
class iDobMaker;

namespace kelvrnhm {

struct tHwmBuild {
  const char* interfaceName;
  const char* componentName;
  bool routesNamedTerminals;  // false: Connect/Disconnect by names only trace
  // The accessor of each found device; null: the core's.
  iDeviceAccessor* (*makeAccessor)(cEnsStatus& status) = nullptr;
  // The data-object maker of each port object; null: the core's.
  std::unique_ptr<iDobMaker> (*makeDobMaker)(iDobDevice* device, int32_t portIndex, cEnsStatus& status) = nullptr;
  // false: an FPGA update verifies the image and hands it to the accessor
  // under the locks, and reads neither the FPGA's state nor its version.
  bool fpgaUpdateAsksBoard = true;
};

// The CAN/LIN build, the default.
extern const tHwmBuild kCanLinBuild;

const tHwmBuild& CurrentHwmBuild();
// Called by a build's entry point before its registry is made.
void SelectHwmBuild(const tHwmBuild& build);

}  // namespace kelvrnhm
