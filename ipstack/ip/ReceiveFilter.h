#pragma once
// The receive filter's expression: the interface's own MAC, broadcast and
// the joined multicast groups.
#include <array>
#include <cstdint>
#include <set>
#include <string>

namespace kelvrnhm_ae_1_0 {
class iInterfaceProxy_ae;
}

namespace nKELVRNIPSTACK_23_8 {

using tMacBytes = std::array<uint8_t, 6>;
// Distinct groups in byte order.
using tMulticastSet = std::set<tMacBytes>;

// Multicast update operations of the kit's control callback.
inline constexpr uint32_t kMulticastJoin = 0;
inline constexpr uint32_t kMulticastLeave = 1;

// Join inserts, leave removes; any other operation changes nothing.
void UpdateMulticastSet(tMulticastSet& groups, const tMacBytes& group, uint32_t operation);

// "(ether dst 2:12:34:a:b:c || ether broadcast[ || (ether multicast && (...))])"
std::string ReceiveFilterExpression(const tMacBytes& mac, const tMulticastSet& groups);

// Compiles `expression` and writes the program to the port's receive object.
// Throws kelerr::Exception: -13000 when it does not compile (or does not
// fit), the request's failure otherwise.
void WriteReceiveFilter(kelvrnhm_ae_1_0::iInterfaceProxy_ae* proxy, uint32_t port, uint32_t receiveHandle,
                        const std::string& expression);

}  // namespace nKELVRNIPSTACK_23_8
