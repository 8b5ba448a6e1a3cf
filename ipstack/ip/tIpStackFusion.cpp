// The kit stack's factory and its structural operations. The interface
// table, the stack properties and the stack information are not built yet:
// the stack has no interfaces and knows no property.
#include "ipstack/ip/tIpStackFusion.h"

#include <strings.h>

#include "ipstack/ip/FusionHelpers.h"

namespace nKELVRNIPSTACK_23_8 {

std::unique_ptr<iIpStack> CreateIpStack(const std::string& typeName) {
    if (strcasecmp(typeName.c_str(), "fusion") == 0 && typeName.size() == 6) return std::make_unique<tIpStackFusion>();
    kelerr::Status status;
    status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
    throw kelerr::Exception(std::move(status));
}

std::string tIpStackFusion::GetProperty(uint32_t) {
    ThrowStatusWithText(kelvrnipstackErrUnknownProperty, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrUnknownProperty));
}

iNetIf* tIpStackFusion::GetNetIf(uint32_t) {
    ThrowStatusWithText(kelvrnipstackErrNoSuchInterface, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrNoSuchInterface));
}

std::vector<iNetIf*> tIpStackFusion::GetNetIfs() { return {}; }

uint32_t tIpStackFusion::GetNumNetIfs() { return 0; }

void tIpStackFusion::GetInfo(tIpStackInfo& info) { info = tIpStackInfo{}; }

}  // namespace nKELVRNIPSTACK_23_8
