/*
 * Gives the stack-client interface its default IPC tests, which throw not-supported unless a
 * client overrides them, and defines ThrowStatus, which packs a code and its source location into
 * a kelerr::Exception.
 */
#include "ipstack/stack/iIpStackClient.h"

#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/stack/ThrowStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

iIpStackClient::~iIpStackClient() = default;

void iIpStackClient::TestIpcWrite(uint32_t, const char*, uint64_t) {
    ThrowStatus(kelvrnipstackErrNotSupported, KELVRNIPSTACK_LOCATION(kelvrnipstackErrNotSupported));
}

void iIpStackClient::TestIpcRead(uint32_t, char*, uint64_t, uint64_t*) {
    ThrowStatus(kelvrnipstackErrNotSupported, KELVRNIPSTACK_LOCATION(kelvrnipstackErrNotSupported));
}

void ThrowStatus(int32_t code, const kelerr::SourceLocation& location) {
    kelerr::Status status;
    // Must come before the throw, which moves the status away.
    status.SetCodeWithLocation(code, location);
    throw kelerr::Exception(std::move(status));
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
