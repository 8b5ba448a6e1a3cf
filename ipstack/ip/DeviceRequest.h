#pragma once
// One request of the port's device proxy, its failure in the stack's shape:
// the request's code and location, the driver's record under "nested_error".
#include <utility>

#include "foundation/status/kelerrStatus.h"
#include "hwmanager/ae/proxy/iInterfaceProxy_ae.h"

namespace nKELVRNIPSTACK_23_8 {

// -52010 ("kelapalerr_resourceNotInitialized") at the request's location.
kelerr::Status NoDeviceStatus(const char* file, int line);
// Empty when the driver's record holds 0. A board the driver no longer
// finds (not found) is reported as gone, for the IP-stack translator.
kelerr::Status DeviceRequestStatus(const kelvrnhm_ae_1_0::tDriverStatus& record, const char* file, int line);

// Issues `request` (proxy, driver status) unless there is no proxy.
template <class Request>
kelerr::Status IssueDeviceRequest(kelvrnhm_ae_1_0::iInterfaceProxy_ae* proxy, const char* file, int line,
                                  Request&& request) {
    if (proxy == nullptr) return NoDeviceStatus(file, line);
    kelvrnhm_ae_1_0::tDriverStatus record;
    std::forward<Request>(request)(*proxy, record);
    return DeviceRequestStatus(record, file, line);
}

#define KEL_DEVICE_REQUEST(proxy, request) \
    ::nKELVRNIPSTACK_23_8::IssueDeviceRequest((proxy), __FILE__, __LINE__, (request))

}  // namespace nKELVRNIPSTACK_23_8
