// The kit stack's BSD-like socket operations and address texts.
#include <cstring>

#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/ip/FusionNumbers.h"
#include "ipstack/ip/tIpStackFusion.h"
#include "ipstack/tcpip/sockets.h"

namespace nKELVRNIPSTACK_23_8 {

using namespace FusionNumbers;

namespace {

// These only change the pointer type. The bytes are converted by AddressToKit before a call and by
// AddressFromKit after it.
sockaddr* KitAddress(qvsockaddr* address) { return reinterpret_cast<sockaddr*>(address); }
const sockaddr* KitAddress(const void* address) { return static_cast<const sockaddr*>(address); }

}  // namespace

// The pattern of the calls below: translate the public numbers, call the kit, and on -1 let
// KitFailure fill the status. On success status is not touched.
int tIpStackFusion::socket(int domain, int type, int protocol, kelerr::Status& status) {
    const int result = nFusion::socket(FamilyToKit(domain), SocketTypeToKit(type), ProtocolToKit(protocol));
    if (result == -1) KitFailure(status, KIT_CALL_LOCATION());
    return result;
}

int tIpStackFusion::close(int s, kelerr::Status& status) {
    const int result = nFusion::close(s);
    if (result == -1) KitFailure(status, KIT_CALL_LOCATION());
    return result;
}

int tIpStackFusion::bind(int s, const qvsockaddr* name, int namelen, kelerr::Status& status) {
    // Room for the address in the kit's form, since the caller's own is const. It has to live
    // until the kit call has returned.
    uint8_t copy[128];
    const void* address = AddressToKit(name, namelen, copy);
    const int result = nFusion::bind(s, KitAddress(address), namelen);
    if (result == -1) KitFailure(status, KIT_CALL_LOCATION());
    return result;
}

// The kit writes the peer's address into the caller's buffer, where it is then converted in place.
int tIpStackFusion::accept(int s, qvsockaddr* addr, int* addrlen, kelerr::Status& status) {
    const int result = nFusion::accept(s, KitAddress(addr), addrlen);
    if (result == -1) KitFailure(status, KIT_CALL_LOCATION());
    // Runs after a failure and for a null addr too, so AddressFromKit has to cope with both.
    AddressFromKit(addr);
    return result;
}

int tIpStackFusion::connect(int s, const qvsockaddr* name, int namelen, kelerr::Status& status) {
    uint8_t copy[128];
    // Converted into the local copy as in bind; the length passed on stays the caller's.
    const void* address = AddressToKit(name, namelen, copy);
    const int result = nFusion::connect(s, KitAddress(address), namelen);
    if (result == -1) KitFailure(status, KIT_CALL_LOCATION());
    return result;
}

int tIpStackFusion::listen(int s, int backlog, kelerr::Status& status) {
    const int result = nFusion::listen(s, backlog);
    if (result == -1) KitFailure(status, KIT_CALL_LOCATION());
    return result;
}

// Flags are translated on the way in, the sender's address in place on the way out. A result of 0
// is no failure and leaves status alone: on a stream it means the peer has finished sending.
int tIpStackFusion::recvfrom(int s, void* buffer, int len, int flags, qvsockaddr* from, int* fromlen,
                             kelerr::Status& status) {
    const int result = nFusion::recvfrom(s, buffer, len, FlagsToKit(flags), KitAddress(from), fromlen);
    if (result == -1) KitFailure(status, KIT_CALL_LOCATION());
    AddressFromKit(from);
    return result;
}

int tIpStackFusion::sendto(int s, const void* data, int len, int flags, const qvsockaddr* to, int tolen,
                           kelerr::Status& status) {
    uint8_t copy[128];
    // A connected socket may send without an address, so AddressToKit can be given a null one
    // here.
    const void* address = AddressToKit(to, tolen, copy);
    const int result = nFusion::sendto(s, data, len, FlagsToKit(flags), KitAddress(address), tolen);
    if (result == -1) KitFailure(status, KIT_CALL_LOCATION());
    return result;
}

// The kit fills the caller's buffer directly and the address is converted there, so there is no
// local copy as in bind.
int tIpStackFusion::getsockname(int s, qvsockaddr* name, int* namelen, kelerr::Status& status) {
    const int result = nFusion::getsockname(s, KitAddress(name), namelen);
    if (result == -1) KitFailure(status, KIT_CALL_LOCATION());
    AddressFromKit(name);
    return result;
}

int tIpStackFusion::getpeername(int s, qvsockaddr* name, int* namelen, kelerr::Status& status) {
    const int result = nFusion::getpeername(s, KitAddress(name), namelen);
    if (result == -1) KitFailure(status, KIT_CALL_LOCATION());
    AddressFromKit(name);
    return result;
}

// The direction has its own numbering in the kit, so how is translated like the other constants.
int tIpStackFusion::shutdown(int s, int how, kelerr::Status& status) {
    const int result = nFusion::shutdown(s, ShutdownToKit(how));
    if (result == -1) KitFailure(status, KIT_CALL_LOCATION());
    return result;
}

// Waits for one socket by calling select with a set of one. The outcome is judged by whether the
// socket comes back in the set, and a timeout is reported through status while the result stays
// that of select.
int tIpStackFusion::select_socket(int s, SelectMode mode, const qvtimeval* timeout, kelerr::Status& status) {
    tDescriptorSet set;
    // The count has to match the vector, which FillKitFdSet checks.
    set.count = 1;
    set.sockets = {s};
    tDescriptorSet* readSet = mode == SelectMode::kSelectReadable ? &set : nullptr;
    tDescriptorSet* writeSet = mode == SelectMode::kSelectWritable ? &set : nullptr;
    const int result = select(readSet, writeSet, nullptr, timeout, status);
    // The count must be tested along with the entry: when nothing is ready, select sets it to 0
    // but leaves the old socket in place at index 0.
    const bool ready = set.count == 1 && !set.sockets.empty() && set.sockets[0] == s;
    // A mode that is neither readable nor writable passes no set at all, so there is nothing that
    // could time out.
    if ((readSet != nullptr || writeSet != nullptr) && !ready)
        status.SetCodeWithLocation(kelvrnipstackErrTimeout, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrTimeout));
    return result;
}

int tIpStackFusion::getnameinfo(const qvsockaddr* addr, int addrlen, char* host, int hostlen, char* serv, int servlen,
                                int flags, kelerr::Status& status) {
    uint8_t copy[128];
    const void* address = AddressToKit(addr, addrlen, copy);
    const int result = ResolverErrorToStatus(
        fnsGetNameInfo(KitAddress(address), addrlen, host, hostlen, serv, servlen, flags), false);
    // The result is already in public numbers, so the kit's system error is translated before
    // comparing. Only that one has a further cause to put into status; other resolver errors are
    // told by the result alone.
    if (result == ResolverErrorToStatus(FNS_EAI_SYSTEM, false)) KitFailure(status, KIT_CALL_LOCATION());
    return result;
}

uint32_t tIpStackFusion::inet_addr(const char* text) { return fnsInetAddr(text); }

std::string tIpStackFusion::inet_ntoa(uint32_t address) {
    const char* text = fnsInetNtoa(address);
    // A std::string must not be built from a null pointer, so a failure becomes an empty text.
    return text != nullptr ? text : "";
}

// Follows the usual inet_aton convention, where 0 means failure, and a missing destination counts
// as one.
int tIpStackFusion::inet_aton(const char* text, uint32_t* address) {
    if (address == nullptr) return 0;
    return fnsInetAton(text, address);
}

const char* tIpStackFusion::inet_ntop(int family, const void* source, char* buffer, int size,
                                      kelerr::Status& status) {
    const char* result = nFusion::inet_ntop(FamilyToKit(family), source, buffer, static_cast<unsigned long>(size));
    // Failure shows as a null pointer here, not as -1.
    if (result == nullptr) KitFailure(status, KIT_CALL_LOCATION());
    return result;
}

int tIpStackFusion::inet_pton(int family, const char* text, void* destination, kelerr::Status& status) {
    const int result = nFusion::inet_pton(FamilyToKit(family), text, destination);
    // A text that is no valid address gives 0 and leaves status untouched, so callers have to test
    // for 1 and not just look at status.
    if (result == -1) KitFailure(status, KIT_CALL_LOCATION());
    return result;
}

}  // namespace nKELVRNIPSTACK_23_8
