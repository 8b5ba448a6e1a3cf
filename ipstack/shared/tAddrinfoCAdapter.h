#pragma once
// Owner of one address-information chain handed to programs: the head node
// first (so the adapter's address is the chain's), then room for the
// further nodes, the address slots and the canonical names, reserved in full
// at construction so no pointer in the chain moves while it is built.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "ipstack/shared/IpStackLocation.h"
#include "kelvrnipstack.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

class tAddrinfoCAdapter {
public:
    static constexpr size_t kAddressSlotSize = 128;

    // Room for `count` entries; 0 accepts none.
    explicit tAddrinfoCAdapter(uint64_t count) : m_reserved(count) {
        std::memset(&m_head, 0, sizeof m_head);
        if (count > 1) m_nodes.reserve(count - 1);
        m_slots.reserve(count);
        m_names.reserve(count);
    }
    tAddrinfoCAdapter(const tAddrinfoCAdapter&) = delete;
    tAddrinfoCAdapter& operator=(const tAddrinfoCAdapter&) = delete;

    // Adds one node at the end of the chain; more than the reserved count
    // throws -13000. An address longer than a slot is cut to the slot.
    void Append(int32_t flags, int32_t family, int32_t socktype, int32_t protocol, uint32_t addrlen,
                const void* address, const char* canonname) {
        if (m_appended == m_reserved) {
            kelerr::Status status;
            status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACK_LOCATION(kelvrnipstackErrInternal));
            throw kelerr::Exception(std::move(status));
        }
        qvaddrinfo* node = &m_head;
        if (m_appended > 0) {
            qvaddrinfo* previous = m_nodes.empty() ? &m_head : &m_nodes.back();
            m_nodes.emplace_back();
            node = &m_nodes.back();
            std::memset(node, 0, sizeof *node);
            previous->ai_next = node;
        }
        ++m_appended;
        node->ai_flags = flags;
        node->ai_family = family;
        node->ai_socktype = socktype;
        node->ai_protocol = protocol;
        node->ai_addrlen = addrlen;
        if (address != nullptr && addrlen > 0) {
            m_slots.emplace_back();
            std::array<char, kAddressSlotSize>& slot = m_slots.back();
            slot.fill(0);
            std::memcpy(slot.data(), address, addrlen < kAddressSlotSize ? addrlen : kAddressSlotSize);
            node->ai_addr = reinterpret_cast<qvsockaddr*>(slot.data());
        }
        if (canonname != nullptr) {
            m_names.emplace_back(canonname);
            node->ai_canonname = m_names.back().data();
        }
    }

    // The head of the chain, or null when nothing was appended.
    qvaddrinfo* Get() { return m_appended == 0 ? nullptr : &m_head; }

private:
    qvaddrinfo m_head;
    std::vector<qvaddrinfo> m_nodes;
    std::vector<std::array<char, kAddressSlotSize>> m_slots;
    std::vector<std::string> m_names;
    uint64_t m_appended = 0;
    uint64_t m_reserved;
};

// The chain's head is the adapter's address, so the chain frees as the adapter.
static_assert(std::is_standard_layout_v<tAddrinfoCAdapter>);

}  // namespace nKELVRNIPSTACK_LIB_23_8
