#pragma once
// Host-name lookup through getaddrinfo.
#include <netdb.h>

#include <cstdint>
#include <vector>

#include "foundation/vbx/core/vbxString.h"
#include "foundation/vbx/hostinfo/IPAddress.h"

namespace kel::vbx::osdep {

// Flags of HostLookup.
inline constexpr uint32_t kHostLookupIPv4Only = 2;
inline constexpr uint32_t kHostLookupCanonicalName = 4;

// The owned result list of one lookup.
class HostLookupResult {
public:
    explicit HostLookupResult(addrinfo* list) : list_(list) {}
    ~HostLookupResult();
    HostLookupResult(HostLookupResult&& other) noexcept : list_(other.list_) { other.list_ = nullptr; }
    HostLookupResult& operator=(HostLookupResult&& other) noexcept;
    HostLookupResult(const HostLookupResult&) = delete;
    HostLookupResult& operator=(const HostLookupResult&) = delete;

    const addrinfo* List() const { return list_; }
    // The result addresses in order; entries IPAddress::FromSockaddr
    // rejects are skipped.
    std::vector<IPAddress> Addresses() const;
    // Every canonical name the lookup reported.
    std::vector<WideString> CanonicalNames() const;

private:
    addrinfo* list_;
};

// Resolves a host name (converted to the locale's character set): flag 2
// asks for IPv4 only, flag 4 for the canonical name. Failure throws
// NotResolvedException.
HostLookupResult HostLookup(const WideString& name, uint32_t flags);

}  // namespace kel::vbx::osdep
