#pragma once
// Applies a VLAN record's addresses, default gateways and auto-IPv4 when the
// kit reports an interface up, and removes them when it goes down.
// Failures throw kelerr::Exception.
#include <cstdint>
#include <string>

#include "ipstack/shared/tIpStackConfig.h"

namespace nKELVRNIPSTACK_23_8 {

using nKELVRNIPSTACK_LIB_23_8::tIpStackConfig;

// The kit's interface-event callback: event 5 configures, event 8 clears;
// the record comes from the second user word of the kit device.
void OnInterfaceEvent(const char* name, int event);
void ConfigureInterface(const std::string& name, const tIpStackConfig::Vlan& vlan);
void ClearInterfaceConfiguration(const std::string& name, tIpStackConfig::Ipv4Mode mode);
// Auto-IPv4's address callback (address in network order).
void OnAutoIpAddress(const char* name, uint32_t address);
// Auto-IPv4's second callback: nothing to do.
void IgnoreAutoIpEvent();

}  // namespace nKELVRNIPSTACK_23_8
