#pragma once
// The parsed configuration of one IP stack. Plain values: every record owns
// its texts and lists, so copies are deep and never share storage. The
// defaults are what the reader stores for an absent key.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nKELVRNIPSTACK_LIB_23_8 {

struct tIpStackConfig {
    static constexpr int32_t kDefaultVizaroSocketBufferSize = 131072;
    static constexpr uint32_t kDefaultTxStreamBufferSize = 1048576;
    static constexpr uint32_t kDefaultRxStreamBufferSize = 4194304;
    static constexpr uint32_t kDefaultProxySocketBufferSize = 131072;
    static constexpr uint32_t kDefaultProxySendReceiveSize = 65536;

    enum class Ipv4Mode : int32_t { disabled = 0, dhcpv4 = 1, autoip = 2, autoip_dhcpv4 = 3, static_ = 4 };
    enum class Ipv6Mode : int32_t { disabled = 0, enabled = 1 };
    enum class MacAddressMode : int32_t { inherit = 0, generated = 1, explicit_ = 2 };
    enum class LoopbackMode : int32_t { externalOnly = 0, internalOnly = 1, externalAndInternal = 2 };
    enum class Protocol : int32_t { tcp = 0, udp = 1 };
    enum class Direction : int32_t { inbound = 0, outbound = 1 };

    // Six bytes in transmission order; ff:ff:ff:ff:ff:ff until set.
    using MacBytes = std::array<uint8_t, 6>;
    static constexpr MacBytes kUnsetMac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

    struct Ipv4StaticAddress {
        std::string address;     // as written
        std::string subnetMask;  // as written

        bool operator==(const Ipv4StaticAddress&) const = default;
    };

    struct Ipv6StaticAddress {
        std::string address;       // the part before the slash, as written
        int32_t prefixLength = 0;  // the number after the slash

        bool operator==(const Ipv6StaticAddress&) const = default;
    };

    struct ArpEntry {
        std::string ipv4Address;  // as written
        MacBytes macAddress = kUnsetMac;

        bool operator==(const ArpEntry&) const = default;
    };

    // One IP interface.
    struct Vlan {
        std::string name;
        bool isTagged = false;
        uint16_t id = 0;
        uint8_t priority = 0;
        Ipv4Mode ipv4Mode = Ipv4Mode::disabled;
        bool ipv4DAD = false;
        bool ipv6DAD = true;
        bool ipv6StatelessAutoConfig = true;
        Ipv6Mode ipv6Mode = Ipv6Mode::disabled;
        std::vector<Ipv4StaticAddress> ipv4StaticAddresses;
        std::vector<Ipv6StaticAddress> ipv6StaticAddresses;
        std::vector<std::string> ipv4GatewayAddresses;
        std::vector<std::string> ipv6GatewayAddresses;
        bool hidden = false;  // set only on an untagged base the stack makes up
        std::vector<ArpEntry> staticArpTable;

        bool operator==(const Vlan&) const = default;
    };

    // One network interface of the stack on a port.
    struct Mac {
        std::string name;
        uint32_t MTU = 0;
        MacAddressMode addressMode = MacAddressMode::inherit;
        MacBytes address = kUnsetMac;
        std::vector<Vlan> VLANs;
        uint32_t vornTxStreamBufferSize = kDefaultTxStreamBufferSize;
        uint32_t vornRxStreamBufferSize = kDefaultRxStreamBufferSize;
        LoopbackMode loopbackMode = LoopbackMode::externalOnly;

        bool operator==(const Mac&) const = default;
    };

    // One bus interface (Ethernet port) the stack runs on.
    struct VornInterface {
        std::string name;
        std::vector<Mac> MACs;
        std::vector<ArpEntry> staticArpTable;

        bool operator==(const VornInterface&) const = default;
    };

    struct ProxyServer {
        Protocol protocol = Protocol::tcp;
        Direction direction = Direction::inbound;
        std::string listenAddress;
        uint16_t listenPort = 0;
        std::string forwardingSourceAddress;
        uint16_t forwardingSourcePort = 0;
        std::string forwardingDestinationAddress;
        uint16_t forwardingDestinationPort = 0;
        bool reuseAddress = false;
        uint32_t socketBufferSize = kDefaultProxySocketBufferSize;
        uint32_t sendReceiveSize = kDefaultProxySendReceiveSize;

        bool operator==(const ProxyServer&) const = default;
    };

    int32_t defaultVizaroTcpSocketReceiveBufferSize = kDefaultVizaroSocketBufferSize;
    int32_t defaultVizaroTcpSocketSendBufferSize = kDefaultVizaroSocketBufferSize;
    int32_t defaultVizaroUdpSocketReceiveBufferSize = kDefaultVizaroSocketBufferSize;
    int32_t defaultVizaroUdpSocketSendBufferSize = kDefaultVizaroSocketBufferSize;
    std::vector<VornInterface> vornInterfaces;
    std::vector<ProxyServer> proxyServers;

    bool operator==(const tIpStackConfig&) const = default;
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
