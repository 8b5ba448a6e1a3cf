// The stack factory: the kit stack with the kit's port interfaces.
#include <strings.h>

#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/ip/tIpStackFusion.h"
#include "ipstack/ip/tNetIfFusion.h"
#include "ipstack/ip/tNetIfFusionVlan.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

// Makes a stack from a type name. The stack is handed two creator functions, one for port
// interfaces and one for tagged VLANs on an untagged base, so the concrete interface classes are
// named here alone; each call yields a new object owned by the caller.
tNetIfCreators KitNetIfCreators() {
    tNetIfCreators creators;
    creators.port = [](const tNetIfSettings& settings, const tIpStackConfig::Vlan& vlan) -> std::unique_ptr<iNetIf> {
        return std::make_unique<tNetIfFusion>(settings, vlan);
    };
    creators.vlan = [](const std::string& busInterfaceName, const std::string& untaggedBaseName,
                       const tIpStackConfig::Vlan& vlan) -> std::unique_ptr<iNetIf> {
        return std::make_unique<tNetIfFusionVlan>(busInterfaceName, untaggedBaseName, vlan);
    };
    return creators;
}

}  // namespace

std::unique_ptr<iIpStack> CreateIpStack(const std::string& typeName) {
    // strcasecmp stops at the first NUL, so the size test refuses a longer string such as "fusion"
    // followed by a NUL and more bytes.
    if (strcasecmp(typeName.c_str(), "fusion") == 0 && typeName.size() == 6) {
        return std::make_unique<tIpStackFusion>(KitNetIfCreators());
    }
    kelerr::Status status;
    status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
    throw kelerr::Exception(std::move(status));
}

}  // namespace nKELVRNIPSTACK_23_8
