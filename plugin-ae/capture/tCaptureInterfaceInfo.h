#pragma once
// What a session tells the capture writer about the captured port.
#include <cstdint>
#include <string>

namespace nVORNPLUGIN_AE100 {

struct tCaptureInterfaceInfo {
    std::string hardware;
    std::string interfaceName;
    std::string interfaceDescription;
    // Six hexadecimal numbers, each but the last followed by one separator
    // character ("00:80:2f:12:34:56").
    std::string macAddress;
    uint64_t speed = 0;
};

}  // namespace nVORNPLUGIN_AE100
