// The getaddrinfo conversions between addrinfo records and the interface's
// AddrInfo entries.
#include <gtest/gtest.h>

#include <netdb.h>
#include <netinet/in.h>

#include <array>
#include <cstring>
#include <deque>
#include <string>

#include "TestValues.h"
#include "ipstack/idl/AddrInfoConversion.h"

using nKELVRNIPSTACK_LIB_23_8::toCAddrInfoList;
using nKELVRNIPSTACK_LIB_23_8::toThriftAddrInfo;

namespace {

// An adapter as the client API's: the head node first, room for the rest.
class tTestAdapter {
public:
    // Counts constructions so that a test can tell that no adapter was made; it outlives a test,
    // so the test resets it.
    static inline int constructed = 0;
    explicit tTestAdapter(size_t count) : m_capacity(count) {
        ++constructed;
        std::memset(&m_head, 0, sizeof m_head);
    }
    // The first call fills the head inside the adapter, later calls link a new node behind the
    // last one. A call beyond the capacity fails the test and adds nothing.
    void Append(int32_t flags, int32_t family, int32_t socktype, int32_t protocol, uint32_t addrlen,
                const void* address, const char* canonname) {
        ASSERT_LT(m_count, m_capacity);
        addrinfo* node = &m_head;
        if (m_count > 0) {
            node = &m_nodes.emplace_back();
            std::memset(node, 0, sizeof *node);
            m_last->ai_next = node;
        }
        m_last = node;
        ++m_count;
        node->ai_flags = flags;
        node->ai_family = family;
        node->ai_socktype = socktype;
        node->ai_protocol = protocol;
        node->ai_addrlen = addrlen;
        if (address != nullptr && addrlen > 0) {
            auto& slot = m_slots.emplace_back();
            slot.fill(0);
            // Reads addrlen bytes from the address, up to the slot's 128, so the caller must pass
            // a buffer that long even when it has fewer real bytes.
            std::memcpy(slot.data(), address, std::min<size_t>(addrlen, slot.size()));
            node->ai_addr = reinterpret_cast<sockaddr*>(slot.data());
        }
        // The pointer leads into the stored string, so the name lives as long as the adapter.
        if (canonname != nullptr) node->ai_canonname = m_names.emplace_back(canonname).data();
    }
    addrinfo* Get() { return m_count == 0 ? nullptr : &m_head; }

private:
    // Must stay the first member: Free turns the head's address back into the adapter's.
    addrinfo m_head;
    addrinfo* m_last = nullptr;
    size_t m_capacity;
    size_t m_count = 0;
    // Deques, because growing at the end leaves existing elements in place; a vector could move
    // them and break the pointers held in the nodes.
    std::deque<addrinfo> m_nodes;
    std::deque<std::array<char, 128>> m_slots;
    std::deque<std::string> m_names;
};

// Takes only the head of a list built in a tTestAdapter on the heap; deleting the adapter releases
// its nodes, addresses and names together.
void Free(addrinfo* head) { delete reinterpret_cast<tTestAdapter*>(head); }

}  // namespace

TEST(IpcAddrInfo, ToThriftAddrInfo) {
    EXPECT_EQ(toThriftAddrInfo<addrinfo>(nullptr), thrift::AddrInfo());

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(80);
    char name[] = "host.example";
    addrinfo next{};
    addrinfo record{};
    record.ai_flags = AI_CANONNAME;
    record.ai_family = AF_INET;
    record.ai_socktype = SOCK_STREAM;
    record.ai_protocol = IPPROTO_TCP;
    record.ai_addrlen = sizeof address;
    record.ai_addr = reinterpret_cast<sockaddr*>(&address);
    record.ai_canonname = name;
    record.ai_next = &next;
    const thrift::AddrInfo entry = toThriftAddrInfo(&record);
    EXPECT_EQ(entry.ai_flags, AI_CANONNAME);
    EXPECT_EQ(entry.ai_family, AF_INET);
    EXPECT_EQ(entry.ai_socktype, SOCK_STREAM);
    EXPECT_EQ(entry.ai_protocol, IPPROTO_TCP);
    EXPECT_EQ(entry.ai_addrlen, 16);
    // Compared with an explicit length, since the address contains zero bytes that would end a C
    // string early.
    EXPECT_EQ(entry.ai_addr, std::string(reinterpret_cast<const char*>(&address), sizeof address));
    EXPECT_EQ(entry.ai_canonname, "host.example");

    // A length without an address: the length, no bytes.
    record.ai_addr = nullptr;
    record.ai_canonname = nullptr;
    const thrift::AddrInfo bare = toThriftAddrInfo(&record);
    EXPECT_EQ(bare.ai_addrlen, 16);
    EXPECT_TRUE(bare.ai_addr.empty());
    EXPECT_TRUE(bare.ai_canonname.empty());
}

TEST(IpcAddrInfo, ToCAddrInfoList) {
    tTestAdapter::constructed = 0;
    // An empty result gives a null list without constructing an adapter.
    EXPECT_EQ(toCAddrInfoList<tTestAdapter>({}), nullptr);
    EXPECT_EQ(tTestAdapter::constructed, 0);

    std::vector<thrift::AddrInfo> results(3);
    for (int i = 0; i < 3; ++i) {
        results[i].ai_family = 2;
        // The socket types 1, 2 and 3 mark the entries, so the loop below can check that the list
        // keeps their order.
        results[i].ai_socktype = i + 1;
    }
    results[0].ai_addrlen = 16;
    results[0].ai_addr = ipctest::kAddress;
    results[0].ai_canonname = "first";
    results[1].ai_addrlen = 28;  // fewer bytes than the length: zero padding
    results[1].ai_addr = ipctest::kAddress;
    addrinfo* head = toCAddrInfoList<tTestAdapter>(results);
    ASSERT_NE(head, nullptr);
    // A list that is too short leaves nodes[2] null, and the assertion after it stops the test
    // before the loop dereferences a missing node.
    addrinfo* nodes[3] = {head, head->ai_next, head->ai_next ? head->ai_next->ai_next : nullptr};
    ASSERT_NE(nodes[2], nullptr);
    EXPECT_EQ(nodes[2]->ai_next, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(nodes[i]->ai_socktype, i + 1);
        ASSERT_NE(nodes[i]->ai_canonname, nullptr);  // an empty name is a text, not null
    }
    EXPECT_STREQ(nodes[0]->ai_canonname, "first");
    EXPECT_STREQ(nodes[1]->ai_canonname, "");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(nodes[0]->ai_addr), 16), ipctest::kAddress);
    EXPECT_EQ(nodes[1]->ai_addrlen, 28u);
    // The 16 address bytes are followed by 12 zeros to fill the stated 28.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(nodes[1]->ai_addr), 28), ipctest::kAddress + std::string(12, '\0'));
    // The third entry has neither length nor bytes, so its address is null, unlike its name.
    EXPECT_EQ(nodes[2]->ai_addr, nullptr);
    Free(head);
}
