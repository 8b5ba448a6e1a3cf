#pragma once
// One network interface of the stack. Failures throw kelerr::Exception.
#include <cstdint>
#include <memory>
#include <string>

#include "ipstack/ip/iIPsec.h"

namespace nKELVRNIPSTACK_23_8 {

// Interface properties that inject faults: the port thread's fault mode
// (0x514, can end the process), the disabled flag (0x515) and the receive
// and transmit drop intervals and bursts (0x516-0x519).
inline constexpr uint32_t kNetIfPropertyFaultInjectionFirst = 0x514;
inline constexpr uint32_t kNetIfPropertyFaultInjectionLast = 0x519;

class iNetIf {
public:
    virtual ~iNetIf() = default;

    virtual void BringUp() = 0;    // up in the kit
    virtual void Start() = 0;      // frames flow
    virtual void Stop() = 0;       // frames stop
    virtual void BringDown() = 0;  // down in the kit

    // Property values travel as byte strings.
    virtual std::string GetProperty(uint32_t propertyId) = 0;
    virtual void SetProperty(uint32_t propertyId, const std::string& value) = 0;

    // A new IPsec object for the interface, owned by the caller.
    virtual std::unique_ptr<iIPsec> CreateIPsec() = 0;
    // The interface's current IPsec object (not owned), or null.
    virtual iIPsec* GetIPsec() = 0;
};

}  // namespace nKELVRNIPSTACK_23_8
