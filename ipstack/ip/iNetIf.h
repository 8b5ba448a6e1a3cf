#pragma once
// One network interface of the stack. Failures throw kelerr::Exception.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "ipstack/ip/iIPsec.h"

namespace nKELVRNIPSTACK_23_8 {

// Interface properties that inject faults: the port thread's fault mode
// (0x514, can end the process), the disabled flag (0x515) and the receive
// and transmit drop intervals and bursts (0x516-0x519).
inline constexpr uint32_t kNetIfPropertyFaultInjectionFirst = 0x514;
inline constexpr uint32_t kNetIfPropertyFaultInjectionLast = 0x519;

// Throws kelerr::Exception -13000: a property value of the wrong length.
[[noreturn]] void ThrowWrongPropertyLength(uint32_t propertyId, size_t length);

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

    // A property read as a 1-, 4- or 6-byte value (integer or byte array);
    // a value of another length throws -13000.
    template <class T>
    T GetPropertyAs(uint32_t propertyId) {
        static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) == 1 || sizeof(T) == 4 || sizeof(T) == 6));
        const std::string bytes = GetProperty(propertyId);
        if (bytes.size() != sizeof(T)) ThrowWrongPropertyLength(propertyId, bytes.size());
        T value;
        std::memcpy(&value, bytes.data(), sizeof(T));
        return value;
    }

    // A new IPsec object for the interface, owned by the caller.
    virtual std::unique_ptr<iIPsec> CreateIPsec() = 0;
    // The interface's current IPsec object (not owned), or null.
    virtual iIPsec* GetIPsec() = 0;
};

}  // namespace nKELVRNIPSTACK_23_8
