#pragma once
// Which board and port carry a bus-interface name, asked of the public API.
#include <cstdint>
#include <string>
#include <vector>

namespace nKELVRNIPSTACK_23_8 {

struct tPortId {
    uint32_t serialNum = 0;  // serial number of the port's device
    uint32_t portIndex = 0;  // zero-based port on that device
};

// Every device of the system, in the API's order.
std::vector<uint32_t> GetDeviceRefs(uint32_t systemRef);
// The Ethernet ports of every device, device by device.
std::vector<uint32_t> GetEthernetPortRefs(uint32_t systemRef);

// The first Ethernet port named exactly `name`. Throws kelerr::Exception:
// the API's status of a failed call, 0xBFF6308A when no port has the name.
tPortId FindInterfaceByName(const std::string& name);

}  // namespace nKELVRNIPSTACK_23_8
