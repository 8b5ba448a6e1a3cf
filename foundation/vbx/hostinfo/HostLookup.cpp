/*
 * Resolves a host name with getaddrinfo and owns the list it returns. HostLookup converts the
 * name, runs the query and hands the list to a HostLookupResult, whose readers walk it and copy
 * addresses and names out. The list is freed once, by the destructor or by an assignment that
 * replaces it.
 */
#include "foundation/vbx/hostinfo/HostLookup.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include "foundation/host/HostDescriptor.h"
#include "foundation/vbx/core/vbxException.h"

namespace kel::vbx::osdep {

HostLookupResult::~HostLookupResult() {
    if (list_) freeaddrinfo(list_);
}

HostLookupResult& HostLookupResult::operator=(HostLookupResult&& other) noexcept {
    if (this != &other) {
        if (list_) freeaddrinfo(list_);
        list_ = other.list_;
        // Emptied so that the other object's destructor does not free the same list.
        other.list_ = nullptr;
    }
    return *this;
}

std::vector<IPAddress> HostLookupResult::Addresses() const {
    std::vector<IPAddress> addresses;
    for (const addrinfo* entry = list_; entry; entry = entry->ai_next) {
        if (!entry->ai_addr) continue;
        try {
            addresses.push_back(IPAddress::FromSockaddr(entry->ai_addr, entry->ai_addrlen));
        } catch (const exception::InvalidArgument&) {
            // not an address this type can hold
        }
    }
    return addresses;
}

std::vector<WideString> HostLookupResult::CanonicalNames() const {
    std::vector<WideString> names;
    // With AI_CANONNAME getaddrinfo puts the name in the first entry only and leaves the others
    // null.
    for (const addrinfo* entry = list_; entry; entry = entry->ai_next)
        if (entry->ai_canonname) names.push_back(WideString::FromLocalText(entry->ai_canonname));
    return names;
}

HostLookupResult HostLookup(const WideString& name, uint32_t flags) {
    const NarrowString localName = ToLocalBytes(name);
    addrinfo hints{};
    // Fixing the socket type and protocol keeps getaddrinfo from listing each address once per
    // type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_family = (flags & kHostLookupIPv4Only) ? AF_INET : AF_UNSPEC;
    if (flags & kHostLookupCanonicalName) hints.ai_flags |= AI_CANONNAME;
    addrinfo* list = nullptr;
    int failed = 0;
    {
        // The resolver opens its files and sockets.
        const tStandardDescriptorsHeld held;
        failed = getaddrinfo(localName.c_str(), nullptr, &hints, &list);
    }
    if (failed != 0) KEL_VBX_THROW(NotResolvedException);
    return HostLookupResult(list);
}

}  // namespace kel::vbx::osdep
