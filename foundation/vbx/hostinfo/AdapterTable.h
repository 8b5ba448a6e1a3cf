#pragma once
// The adapter map built during a refresh of the host information, and the
// address and MAC lists made from it.
#include <map>
#include <vector>

#include "foundation/vbx/core/vbxString.h"
#include "foundation/vbx/hostinfo/IPAddress.h"

namespace kel::vbx::osdep {

inline constexpr const char kNoMac[] = "00:00:00:00:00:00";

struct AdapterEntry {
    std::vector<IPAddress> addresses;  // in the order found
    NarrowString mac = NarrowString::FromCString(kNoMac);
};

struct NoCaseLess {
    bool operator()(const NarrowString& a, const NarrowString& b) const { return NarrowString::LessNoCase(a, b); }
};

// Adapter name (ordered without case) to its addresses and MAC.
using AdapterMap = std::map<NarrowString, AdapterEntry, NoCaseLess>;

// "%02x:%02x:%02x:%02x:%02x:%02x" of six hardware-address bytes.
NarrowString FormatMac(const unsigned char* bytes);

// Appends the (MAC, address) pairs of the map in key order, skipping
// adapters without a MAC: one pair with the empty address for an adapter
// without addresses, else one pair per address.
void AppendAdapterPairs(const AdapterMap& adapters, std::vector<WideString>& macs, std::vector<IPAddress>& addresses);

// Fills the map from the system's interface list (getifaddrs and
// SIOCGIFHWADDR); false when the list or the query socket cannot be had.
bool ReadAdapters(AdapterMap& adapters);

}  // namespace kel::vbx::osdep
