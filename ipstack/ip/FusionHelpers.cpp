// Kit error translation, the kit failure report and the kit's global lock.
#include "ipstack/ip/FusionHelpers.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "kelvorn.h"

// The public status text comes from the API library when the process links
// it; without it the code's number stands in.
extern "C" __attribute__((weak)) void qvStatusToString(int32_t Status, uint32_t SizeofString,
                                                        char* StatusDescription);

namespace nKELVRNIPSTACK_23_8 {

int64_t RealtimeNs() {
    // Wall-clock time can jump when the system clock is set, so differences between two readings
    // are not reliable durations.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The table closes the gaps in the kit's numbering, so known errors fill 13802 to 13869 without
// holes: 29 gives 13829, 31 gives 13830, 42 gives 13834 and 2001 gives 13838. Numbers in the gaps,
// such as 30, give the internal error, which `negative` does not affect.
int32_t KitErrorToStatus(int error, bool negative) {
    int32_t value = 0;
    if (error == 0) return 0;
    if (error >= 2 && error <= 29) value = 13800 + error;
    else if (error >= 31 && error <= 34) value = 13799 + error;
    else if (error == 42) value = 13834;
    else if (error == 43) value = 13835;
    else if (error == 62) value = 13836;
    else if (error == 63) value = 13837;
    else if (error >= 2001 && error <= 2032) value = error + 11837;
    else return kelvrnipstackErrInternal;
    return negative ? -value : value;
}

// Continues where the kit errors end: 5 gives 13870. The numbers overlap with kit errors, so the
// tables must not be mixed: 12 is 13877 here but 13812 in KitErrorToStatus.
int32_t ResolverErrorToStatus(int error, bool negative) {
    if (error == 0) return 0;
    if (error < 5 || error > 17) return kelvrnipstackErrInternal;
    const int32_t value = 13865 + error;
    return negative ? -value : value;
}

void AppendKitInternalError(kelerr::Status& status, int error) {
    const char* text = fclStrerror(error);
    char* position = status.AppendObject(status.ReserveJson(2), "internal_error");
    position = status.AppendInt(position, "code", error);
    position = status.AppendString(position, "string", text != nullptr ? text : "");
    status.AppendString(position, "api", "ipstack");
}

// The code must be set before this runs, because the text is derived from it.
void AppendVornStatus(kelerr::Status& status) {
    char text[256] = {};
    // A weak function that nothing defines has a null address, so it must be tested before the
    // call.
    if (qvStatusToString != nullptr) qvStatusToString(status.GetCode(), sizeof text, text);
    else std::snprintf(text, sizeof text, "%d", status.GetCode());
    status.AppendString("vorn_status", text);
}

// `error` must be nonzero, since 0 translates to code 0 and the exception would then carry a
// success code.
void ThrowKitFailure(int error, const kelerr::SourceLocation& location) {
    ThrowKitFailureWithText(KitErrorToStatus(error, true), error, location);
}

// The code and the kit error are independent here, which lets ParseNumericAddress report a
// resolver code next to the raw number.
void ThrowKitFailureWithText(int32_t code, int error, const kelerr::SourceLocation& location) {
    kelerr::Status status;
    status.SetCodeWithLocation(code, location);
    AppendVornStatus(status);
    AppendKitInternalError(status, error);
    throw kelerr::Exception(std::move(status));
}

void ThrowKitFailureWithCode(int32_t code, int error, const kelerr::SourceLocation& location) {
    kelerr::Status status;
    status.SetCodeWithLocation(code, location);
    AppendKitInternalError(status, error);
    throw kelerr::Exception(std::move(status));
}

void ThrowStatusWithText(int32_t code, const kelerr::SourceLocation& location) {
    kelerr::Status status;
    status.SetCodeWithLocation(code, location);
    AppendVornStatus(status);
    throw kelerr::Exception(std::move(status));
}

// Copies the leading two bytes instead of casting, as the byte array has no alignment guarantee. A
// default-constructed address yields 0.
uint16_t KitSocketAddress::Family() const {
    uint16_t family;
    std::memcpy(&family, bytes, sizeof family);
    return family;
}

// Stores bare pointers without taking ownership, so both objects must outlive their use through
// the device. The const is cast away only to fit the kit's word type; GetKitDeviceOwner reads back
// the first word.
void AttachKitDeviceOwner(fns_netdev* device, void* owner, const void* vlanRecord) {
    device->ndp_user[0] = owner;
    device->ndp_user[1] = const_cast<void*>(vlanRecord);
}

void* GetKitDeviceOwner(const fns_netdev* device) { return device->ndp_user[0]; }

}  // namespace nKELVRNIPSTACK_23_8
