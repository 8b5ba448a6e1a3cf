// Address conversion and name resolution of the host stack.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include "foundation/host/HostDescriptor.h"
#include "ipstack/shared/tAddrinfoCAdapter.h"
#include "ipstack/stack/OsStack.h"

namespace nKELVRNIPSTACK_LIB_23_8::OsStack {

namespace {

// Lets a unique_ptr release the resolver's list with freeaddrinfo, also when building the adapter
// throws.
struct tHostAddrinfoFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// Socket type of a resolver record: 0 stays 0.
int ResolverSocketType(int type) { return type == 0 ? 0 : TranslateSocketType(type); }

}  // namespace

const char* inet_ntop(int family, const void* address, char* buffer, int size, kelerr::Status& status) {
    // A negative size must be refused before the cast to the unsigned socklen_t, which would turn
    // it into a huge buffer length.
    if (address == nullptr || buffer == nullptr || size < 0) {
        status.SetCodeWithLocation(kelvrnipstackErrSocketInvalid, KELVRNIPSTACK_LOCATION(kelvrnipstackErrSocketInvalid));
        return nullptr;
    }
    // A family outside the table becomes -1, which the host refuses with EAFNOSUPPORT; HostError
    // turns that into socket error 22.
    const char* text = ::inet_ntop(TranslateFamily(family), address, buffer, static_cast<socklen_t>(size));
    if (text == nullptr) HostError(status, OSSTACK_ERRNO_LOCATION());
    return text;
}

int inet_pton(int family, const char* text, void* address, kelerr::Status& status) {
    if (text == nullptr || address == nullptr) {
        status.SetCodeWithLocation(kelvrnipstackErrSocketInvalid, KELVRNIPSTACK_LOCATION(kelvrnipstackErrSocketInvalid));
        return -1;
    }
    // The result is 1 for a converted address and 0 for text that is no address of the family. The
    // 0 leaves the status untouched, so callers must check the result as well.
    const int result = ::inet_pton(TranslateFamily(family), text, address);
    if (result == -1) HostError(status, OSSTACK_ERRNO_LOCATION());
    return result;
}

int inet_aton(const char* text, uint32_t* address) {
    kelerr::Status scratch;
    // Family 2 is IPv4. The scratch status is dropped and -1 is folded into 0, so null arguments
    // and malformed text look the same to the caller.
    const int result = OsStack::inet_pton(2, text, address, scratch);
    return result == -1 ? 0 : result;
}

int getaddrinfo(const char* node, const char* service, const qvaddrinfo* hints, qvaddrinfo** result,
                kelerr::Status& status) {
    if (result == nullptr) {
        status.SetCodeWithLocation(kelvrnipstackErrSocketInvalid, KELVRNIPSTACK_LOCATION(kelvrnipstackErrSocketInvalid));
        return -1;
    }
    // Null hints still pass this zeroed structure: any family, type and protocol, and no flags.
    addrinfo hostHints{};
    if (hints != nullptr) {
        hostHints.ai_flags = hints->ai_flags;
        hostHints.ai_family = TranslateFamily(hints->ai_family);
        hostHints.ai_socktype = ResolverSocketType(hints->ai_socktype);
        hostHints.ai_protocol = TranslateProtocolToHost(hints->ai_protocol);
    }
    addrinfo* hostList = nullptr;
    int code = 0;
    {
        // The resolver opens its files and sockets.
        const tStandardDescriptorsHeld held;
        code = ::getaddrinfo(node, service, &hostHints, &hostList);
    }
    if (code == -1) HostError(status, OSSTACK_ERRNO_LOCATION());
    // Without a list there is nothing to convert: the resolver's code goes back as it is and
    // *result stays unwritten.
    if (hostList == nullptr) return code;
    const std::unique_ptr<addrinfo, tHostAddrinfoFree> owner(hostList);
    // The adapter takes the number of records at construction, so the list is walked once to count
    // and again to fill.
    uint64_t count = 0;
    for (const addrinfo* entry = hostList; entry != nullptr; entry = entry->ai_next) ++count;
    auto adapter = std::make_unique<tAddrinfoCAdapter>(count);
    for (addrinfo* entry = hostList; entry != nullptr; entry = entry->ai_next) {
        // The family inside the address is rewritten in place, before Append receives it, so that
        // it agrees with the record's translated family. The length check keeps the access within
        // the address.
        if (entry->ai_addr != nullptr && entry->ai_addrlen >= sizeof entry->ai_addr->sa_family)
            entry->ai_addr->sa_family = static_cast<sa_family_t>(TranslateFamily(entry->ai_addr->sa_family));
        adapter->Append(entry->ai_flags, TranslateFamily(entry->ai_family), ResolverSocketType(entry->ai_socktype),
                        TranslateProtocolToApi(entry->ai_protocol), entry->ai_addrlen, entry->ai_addr,
                        entry->ai_canonname);
    }
    *result = adapter.release()->Get();
    // The adapter was released from its unique_ptr and outlives this call; the host's own list is
    // freed on return.
    return code;
}

}  // namespace nKELVRNIPSTACK_LIB_23_8::OsStack
