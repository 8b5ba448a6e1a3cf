#pragma once
// What a stack back end reports about a stack: its VLANs (network
// interfaces) with their addresses and gateways, in the back end's order.
#include <cstdint>
#include <string>
#include <vector>

namespace nKELVRNIPSTACK_LIB_23_8 {

struct tIpStackInfo {
    struct Address {
        int32_t family = 0;  // 2 IPv4, 10 IPv6
        std::string address;
        std::string netmask;
        uint32_t prefixLength = 0;
    };
    struct Gateway {
        int32_t family = 0;
        std::string address;
    };
    struct Vlan {
        std::string vornInterfaceName;
        std::string vlanName;
        std::string macAddress;
        uint32_t mtu = 0;
        int32_t operationalStatus = 0;
        uint32_t ifIndex = 0;
        std::vector<Address> addresses;
        std::vector<Gateway> gateways;
    };

    std::vector<Vlan> vlans;
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
