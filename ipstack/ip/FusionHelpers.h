#pragma once
// What the kit stack and its interfaces share when they talk to the TCP/IP
// kit: error translation, the failure report, the kit's global lock,
// numeric addresses, device owner words, address and gateway listings.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/shared/IpStackLocation.h"
#include "simulation/fusionkit/fusionkit.h"

namespace nKELVRNIPSTACK_23_8 {

// Kit error numbers the interfaces tell apart.
inline constexpr int kKitNoMemory = 12;
// Sizes of the kit's IPv4 and IPv6 socket addresses.
inline constexpr int kKitIpv4AddressLength = 16;
inline constexpr int kKitIpv6AddressLength = 28;

// CLOCK_REALTIME in nanoseconds.
int64_t RealtimeNs();

// Kit error number -> status code: 0 for 0, the table value (negated when
// `negative`) for a known number, -13000 for any other.
int32_t KitErrorToStatus(int error, bool negative);
// Kit resolver error -> status code by the same rule (5..17 -> 13870..13882).
int32_t ResolverErrorToStatus(int error, bool negative);

// Appends "internal_error" {"code","string","api":"ipstack"} to the status.
void AppendKitInternalError(kelerr::Status& status, int error);
// Appends "vorn_status": the public text of the status's code.
void AppendVornStatus(kelerr::Status& status);

// Throws kelerr::Exception: the code (KitErrorToStatus of `error`, negative
// form) with its location, "vorn_status", then "internal_error".
[[noreturn]] void ThrowKitFailure(int error, const kelerr::SourceLocation& location);
// The same report with a code of the caller's choice.
[[noreturn]] void ThrowKitFailureWithText(int32_t code, int error, const kelerr::SourceLocation& location);
// A fixed code for a kit failure: "internal_error" without "vorn_status".
[[noreturn]] void ThrowKitFailureWithCode(int32_t code, int error, const kelerr::SourceLocation& location);
// A failure without a kit error: the code with "vorn_status".
[[noreturn]] void ThrowStatusWithText(int32_t code, const kelerr::SourceLocation& location);

// Holds the kit's global lock for its lifetime; nests within one thread.
class KitLock {
public:
    KitLock() : m_state(os_critical()) {}
    ~KitLock() { os_normal(m_state); }
    KitLock(const KitLock&) = delete;
    KitLock& operator=(const KitLock&) = delete;

private:
    int m_state;
};

// A kit socket address of either family, zero-padded (28 bytes).
struct KitSocketAddress {
    uint8_t bytes[28] = {};
    uint16_t Family() const;
};

// Fills `out` from a numeric IPv4 or IPv6 text; throws on anything else.
void ParseNumericAddress(const std::string& text, KitSocketAddress& out);

// The two user words of a kit network device: owner and VLAN record.
void AttachKitDeviceOwner(fns_netdev* device, void* owner, const void* vlanRecord);
void* GetKitDeviceOwner(const fns_netdev* device);

struct KitAddressEntry {
    KitSocketAddress address;
    uint16_t flags = 0;
    uint8_t prefixLength = 0;
};

// The addresses of one kit interface whose flags share a bit with `include`
// and none with `exclude`, in table order.
std::vector<KitAddressEntry> ListInterfaceAddresses(const std::string& name, uint16_t include, uint16_t exclude);
// The same over every kit interface; empty when the kit names none.
std::vector<KitAddressEntry> ListAllAddresses(uint16_t include, uint16_t exclude);
// Order of IPv6 entries: global before link-local, then bytes 2..15.
bool Ipv6EntryBefore(const KitAddressEntry& a, const KitAddressEntry& b);
// Gateways of the static default routes of `name` for kit family 1 or 2.
std::vector<KitSocketAddress> ListDefaultGateways(const std::string& name, int kitFamily);
// Adds `text`/`prefixLength` to the kit interface; a further address of an
// existing subnet with the same prefix length goes on as a host address.
void AddInterfaceAddress(const std::string& name, const std::string& text, uint8_t prefixLength,
                         bool duplicateDetection);

}  // namespace nKELVRNIPSTACK_23_8
