#pragma once
// What sets one hardware-manager build apart where the core needs it: the
// device-interface type name its ports and system object report, the
// component its platform-layer status records name, and whether data
// objects route named terminals. Each deliverable holds its own copy of the
// core, so the selection is per module.
namespace kelvrnhm {

struct tHwmBuild {
  const char* interfaceName;
  const char* componentName;
  bool routesNamedTerminals;  // false: Connect/Disconnect by names only trace
};

// The CAN/LIN build, the default.
extern const tHwmBuild kCanLinBuild;

const tHwmBuild& CurrentHwmBuild();
// Called by a build's entry point before its registry is made.
void SelectHwmBuild(const tHwmBuild& build);

}  // namespace kelvrnhm
