#pragma once
// Which board and port carry a bus-interface name, asked of the public API.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvrnhm_ae_1_0 {
class iInterfaceProxy_ae;
}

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
// the API's status of a failed call, 0xBFF6308A when no port has the name;
// either of them, while an automotive-Ethernet board's node may not be
// opened by this process, becomes 0xBFF63276 naming that node (in
// "internal_error").
tPortId FindInterfaceByName(const std::string& name);

// The device node of the first automotive-Ethernet board this process may
// not open for reading and writing; "" when there is none.
std::string FindDeniedDeviceNode();
// Throws kelerr::Exception 0xBFF63276 naming that node (in
// "internal_error") when there is one.
void ThrowIfDeviceDenied();

// The opened device proxy of the automotive-Ethernet board with the serial
// number (the q512 proxy on those boards). Throws kelerr::Exception: the
// platform's or the proxy's status, 0xBFF630A5 when no board has it.
std::unique_ptr<kelvrnhm_ae_1_0::iInterfaceProxy_ae> OpenDeviceBySerialNumber(uint32_t serialNum);

}  // namespace nKELVRNIPSTACK_23_8
