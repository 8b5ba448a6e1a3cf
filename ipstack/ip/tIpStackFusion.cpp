// The stack properties only the kit has.
#include "ipstack/ip/tIpStackFusion.h"

#include <cstring>

#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/ip/IpStackPropertyIds.h"
#include "ipstack/tcpip/sockets.h"

namespace nKELVRNIPSTACK_23_8 {

// Answers two properties itself, the kit's socket table and the dual-mode flag, and passes other
// ids to the base class.
std::string tIpStackFusion::GetProperty(uint32_t propertyId) {
    if (propertyId == kStackPropNetstat) {
        std::unique_ptr<char, void (*)(char*)> text(nFusion::socket_netstat(), nFusion::socket_netstat_free);
        if (text == nullptr) return std::string(1, '\0');
        // The + 1 copies the terminating NUL into the value; without a table the value is that NUL
        // alone.
        return std::string(text.get(), std::strlen(text.get()) + 1);
    }
    if (propertyId == kStackPropDualMode) return std::string(1, static_cast<char>(m_dualMode));
    return tIpStack::GetProperty(propertyId);
}

}  // namespace nKELVRNIPSTACK_23_8
