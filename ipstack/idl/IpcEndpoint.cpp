#include "ipstack/idl/IpcEndpoint.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

bool IsEndpointNameUsable(const std::string& endpointName) {
    return endpointName.size() <= kMaxEndpointNameLength;
}

std::string AbstractSocketPath(const std::string& endpointName) {
    std::string path(1, '\0');
    path += endpointName;
    if (IsEndpointNameUsable(endpointName)) {
        path.resize(kSocketPathSize, '\0');
    } else if (path.size() <= kSocketPathSize) {
        path.resize(kSocketPathSize + 1, '\0');
    }
    return path;
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
