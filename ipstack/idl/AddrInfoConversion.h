#pragma once
// The address-information conversions of getaddrinfo over the IPC:
// toThriftAddrInfo turns one addrinfo record (the program's hints) into a
// thrift::AddrInfo; toCAddrInfoList turns a reply's entries into a new
// addrinfo chain owned by an address-information adapter (the client API's
// tAddrinfoCAdapter: a constructor taking the entry count, Append and Get);
// toThriftAddrInfoList turns a whole chain into entries.
// Templates over the record and adapter types, so this header needs neither
// the client API's header nor the POSIX one.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ipstack/idl/kelvrnipstack_types.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// One record, its chain link not followed; a null record gives all numbers
// 0 and both byte strings empty.
template <class AddrInfoRecord>
thrift::AddrInfo toThriftAddrInfo(const AddrInfoRecord* record) {
    thrift::AddrInfo entry;
    if (record == nullptr) return entry;
    entry.ai_flags = record->ai_flags;
    entry.ai_family = record->ai_family;
    entry.ai_socktype = record->ai_socktype;
    entry.ai_protocol = record->ai_protocol;
    entry.ai_addrlen = static_cast<int32_t>(record->ai_addrlen);
    if (record->ai_addr != nullptr && entry.ai_addrlen > 0) {
        entry.ai_addr.assign(reinterpret_cast<const char*>(record->ai_addr), static_cast<size_t>(entry.ai_addrlen));
    }
    if (record->ai_canonname != nullptr) entry.ai_canonname = record->ai_canonname;
    return entry;
}

// One entry per record of the chain from `head` (may be null), in chain
// order.
template <class AddrInfoRecord>
std::vector<thrift::AddrInfo> toThriftAddrInfoList(const AddrInfoRecord* head) {
    std::vector<thrift::AddrInfo> entries;
    for (const AddrInfoRecord* record = head; record != nullptr; record = record->ai_next) {
        entries.push_back(toThriftAddrInfo(record));
    }
    return entries;
}

// The head of a new chain with one node per entry in list order, or null
// (nothing allocated) for an empty list. The adapter's Append copies at
// most one address slot; an entry whose "ai_addr" is shorter than its
// "ai_addrlen" is padded with zero bytes, never read beyond its end.
template <class Adapter>
auto toCAddrInfoList(const std::vector<thrift::AddrInfo>& results) -> decltype(std::declval<Adapter&>().Get()) {
    if (results.empty()) return nullptr;
    auto adapter = std::make_unique<Adapter>(results.size());
    for (const thrift::AddrInfo& entry : results) {
        std::array<char, 128> address{};
        std::memcpy(address.data(), entry.ai_addr.data(), std::min(entry.ai_addr.size(), address.size()));
        const bool hasAddress = entry.ai_addrlen > 0;
        adapter->Append(entry.ai_flags, entry.ai_family, entry.ai_socktype, entry.ai_protocol,
                        static_cast<uint32_t>(hasAddress ? std::min<int32_t>(entry.ai_addrlen, 128) : 0),
                        hasAddress ? address.data() : nullptr, entry.ai_canonname.c_str());
    }
    return adapter.release()->Get();
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
