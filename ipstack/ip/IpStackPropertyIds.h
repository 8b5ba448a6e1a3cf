#pragma once
// Property ids of the stack and the interface properties the stack reads.
#include <cstdint>

namespace nKELVRNIPSTACK_23_8 {

// Stack properties.
inline constexpr uint32_t kStackPropState = 0x6000;
inline constexpr uint32_t kStackPropProcessId = 0x6001;
inline constexpr uint32_t kStackPropNumNetIfs = 0x6002;
inline constexpr uint32_t kStackPropNetstat = 0x6003;
inline constexpr uint32_t kStackPropTcpReceiveBuffer = 0x6004;  // then TCP send, UDP receive, UDP send
inline constexpr uint32_t kStackPropUdpSendBuffer = 0x6007;
inline constexpr uint32_t kStackPropDualMode = 0x6008;

// Interface properties.
inline constexpr uint32_t kNetIfPropMtu = 0x500;
inline constexpr uint32_t kNetIfPropMacAddress = 0x501;
inline constexpr uint32_t kNetIfPropIpsecEnabled = 0x507;
inline constexpr uint32_t kNetIfPropOperStatus = 0x508;
inline constexpr uint32_t kNetIfPropIndex = 0x509;
inline constexpr uint32_t kNetIfPropBusInterfaceName = 0x50A;
inline constexpr uint32_t kNetIfPropVlanName = 0x50B;
inline constexpr uint32_t kNetIfPropIpv4Addresses = 0x50C;
inline constexpr uint32_t kNetIfPropIpv6Addresses = 0x50D;
inline constexpr uint32_t kNetIfPropIpv4Gateways = 0x50F;
inline constexpr uint32_t kNetIfPropIpv6Gateways = 0x510;
inline constexpr uint32_t kNetIfPropHidden = 0x511;

}  // namespace nKELVRNIPSTACK_23_8
