#pragma once
// Writes the driver's device-interface tree of one "ae_ae" board under a
// simulated root, and its node file.
#include <cstdint>
#include <string>

#include "hwmanager/ae/AeFakeDriver.h"
#include "support/TestSupport.h"

namespace keltest {

inline std::string Word(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// Returns the node path as the tree names it ("/dev/kel/<name>").
inline std::string WriteAeBoardTree(const std::string& root, const std::string& name, uint32_t deviceId,
                                    uint32_t subsystemId, bool withNode = true) {
  const std::string node = "/dev/kel/" + name;
  const std::string device = root + "/proc/driver/kel/" + name;
  writeFile(device + "/deviceInterfaces/ae_ae\\0/interfacePath", node);
  if (deviceId != 0) writeFile(device + "/busProperties/pciDeviceID", Word(deviceId));
  writeFile(device + "/busProperties/pciSubsystemID", Word(subsystemId));
  writeFile(root + "/dev/kel/.keep", "");
  if (withNode) AeFakeDriver::WriteNode(root + node);
  return node;
}

}  // namespace keltest
