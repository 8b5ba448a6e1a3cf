/*
 * Checks the kit's address lookup and its text conversions, both for the values they give and for
 * the error each bad input earns. Successful lookups mostly go through Resolve, which copies the
 * kit's linked list into plain entries and frees it, so the tests compare values without owning
 * kit memory. The refusal and canonical name tests call the kit directly, because they look at the
 * list pointer itself. Kit family numbers are kept apart from the platform's: FNS_ constants go to
 * kit calls, AF_ constants to the system's inet_pton and inet_ntop, which serve as the reference.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "tests/simulation/fusionkit/KitLoopback.h"

using namespace kittest;

namespace {

class KitResolver : public ::testing::Test {
 protected:
    // A fatal failure in here makes gtest skip the test body, so no test runs on a kit that failed
    // to start.
    void SetUp() override { StartKitOnce(); }
};

// One lookup result, copied out of the kit's list so that it outlives fnsFreeAddrInfo. The family
// is held twice: as the list node states it and as the socket address itself carries it; port is
// in host byte order.
struct Entry {
    int family, socktype, protocol, addrlen;
    uint16_t addressFamily, port;
    std::string text;
};

// Hands the kit's return code back through result and the list as copies in list order. When a
// lookup leaves the list null, the loop is skipped, the free gets a null pointer and the returned
// vector is empty, so callers check result or the size before indexing.
std::vector<Entry> Resolve(const char* node, const char* service, const fnsAddrInfo& hints, int& result) {
    fnsAddrInfo* list = nullptr;
    result = fnsGetAddrInfo(node, service, &hints, &list);
    std::vector<Entry> entries;
    for (const fnsAddrInfo* e = list; e != nullptr; e = e->ai_next) {
        // FamilyOf copies the first two bytes of the address, where the kit keeps its own family
        // number; the port and text are filled in below once the address type is known.
        Entry out{e->ai_family, e->ai_socktype, e->ai_protocol, e->ai_addrlen, FamilyOf(e->ai_addr), 0, ""};
        char text[INET6_ADDRSTRLEN] = {};
        if (e->ai_family == FNS_AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(e->ai_addr);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
            out.port = ntohs(in->sin_port);
        } else {
            // Any family other than FNS_AF_INET is read as an IPv6 address here.
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(e->ai_addr);
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
            out.port = ntohs(in6->sin6_port);
        }
        out.text = text;
        entries.push_back(out);
    }
    fnsFreeAddrInfo(list);
    return entries;
}

TEST_F(KitResolver, NumericTextsGiveKitAddresses) {
    fnsAddrInfo hints{};
    hints.ai_flags = FNS_AI_NUMERICHOST;
    int result = -1;
    std::vector<Entry> v4 = Resolve("192.168.0.10", "80", hints, result);
    ASSERT_EQ(result, 0);
    // With no socket type in the hints, one address yields two entries, stream first and datagram
    // second.
    ASSERT_EQ(v4.size(), 2u) << "stream and datagram";
    EXPECT_EQ(v4[0].family, FNS_AF_INET);
    EXPECT_EQ(v4[0].addressFamily, FNS_AF_INET);
    EXPECT_EQ(v4[0].addrlen, 16);
    EXPECT_EQ(v4[0].socktype, FNS_SOCK_STREAM);
    EXPECT_EQ(v4[0].protocol, FNS_IPPROTO_TCP);
    EXPECT_EQ(v4[1].socktype, FNS_SOCK_DGRAM);
    EXPECT_EQ(v4[1].protocol, FNS_IPPROTO_UDP);
    EXPECT_EQ(v4[0].text, "192.168.0.10");
    EXPECT_EQ(v4[0].port, 80);

    // Naming a socket type narrows the answer to one entry. The numeric host flag set above still
    // applies.
    hints.ai_socktype = FNS_SOCK_DGRAM;
    std::vector<Entry> v6 = Resolve("fe80::1", nullptr, hints, result);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(v6.size(), 1u);
    EXPECT_EQ(v6[0].family, FNS_AF_INET6);
    EXPECT_EQ(v6[0].addressFamily, FNS_AF_INET6);
    EXPECT_EQ(v6[0].addrlen, 28);
    EXPECT_EQ(v6[0].text, "fe80::1");
}

TEST_F(KitResolver, RefusalsAreResolverErrors) {
    // One lookup and the error it must give; a zero in flags, family, socktype or protocol leaves
    // that hint unset.
    struct Case {
        const char* node;
        const char* service;
        int flags, family, socktype, protocol;
        int result;
    };
    // The rows come in near pairs that differ in one argument, which pins the error to that
    // argument: service "http" gives FNS_EAI_SERVICE by itself but FNS_EAI_NONAME once
    // FNS_AI_NUMERICSERV is set. "70000" is numeric but above 65535, the highest port.
    const Case cases[] = {
        {"host.example", nullptr, FNS_AI_NUMERICHOST, 0, 0, 0, FNS_EAI_NONAME},
        {"host.example", nullptr, 0, 0, 0, 0, FNS_EAI_FAIL},  // no DNS server set
        {nullptr, nullptr, 0, 0, 0, 0, FNS_EAI_NONAME},
        {"10.0.0.1", nullptr, 0x100, 0, 0, 0, FNS_EAI_BADFLAGS},
        {"10.0.0.1", nullptr, 0, 7, 0, 0, FNS_EAI_FAMILY},
        {"10.0.0.1", nullptr, 0, FNS_AF_INET6, 0, 0, FNS_EAI_ADDRFAMILY},
        {"::1", nullptr, 0, FNS_AF_INET, 0, 0, FNS_EAI_ADDRFAMILY},
        {"10.0.0.1", nullptr, 0, 0, 9, 0, FNS_EAI_SOCKTYPE},
        {"10.0.0.1", nullptr, 0, 0, FNS_SOCK_STREAM, FNS_IPPROTO_UDP, FNS_EAI_PROTOCOL},
        {"10.0.0.1", "http", 0, 0, 0, 0, FNS_EAI_SERVICE},
        {"10.0.0.1", "http", FNS_AI_NUMERICSERV, 0, 0, 0, FNS_EAI_NONAME},
        {"10.0.0.1", "70000", 0, 0, 0, 0, FNS_EAI_SERVICE},
    };
    for (const Case& c : cases) {
        fnsAddrInfo hints{};
        hints.ai_flags = c.flags;
        hints.ai_family = c.family;
        hints.ai_socktype = c.socktype;
        hints.ai_protocol = c.protocol;
        // Starts as a non-null marker, so the null check below proves that the failed call wrote
        // the pointer itself.
        fnsAddrInfo* list = reinterpret_cast<fnsAddrInfo*>(0x1);
        EXPECT_EQ(fnsGetAddrInfo(c.node, c.service, &hints, &list), c.result)
            << (c.node ? c.node : "(null)") << " " << (c.service ? c.service : "(null)");
        EXPECT_EQ(list, nullptr);
    }
}

TEST_F(KitResolver, NoNodeGivesTheLoopbackOrThePassiveAddress) {
    fnsAddrInfo hints{};
    hints.ai_family = FNS_AF_INET;
    hints.ai_socktype = FNS_SOCK_STREAM;
    int result = -1;
    std::vector<Entry> active = Resolve(nullptr, "7", hints, result);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].text, "127.0.0.1");
    EXPECT_EQ(active[0].port, 7);
    // Only the flag changes: without a node, a passive lookup gives the wildcard address to bind
    // to instead of the loopback to connect to.
    hints.ai_flags = FNS_AI_PASSIVE;
    std::vector<Entry> passive = Resolve(nullptr, "7", hints, result);
    ASSERT_EQ(passive.size(), 1u);
    EXPECT_EQ(passive[0].text, "0.0.0.0");
}

TEST_F(KitResolver, CanonicalNameIsFreedWithTheList) {
    fnsAddrInfo hints{};
    hints.ai_flags = FNS_AI_CANONNAME | FNS_AI_NUMERICHOST;
    fnsAddrInfo* list = nullptr;
    ASSERT_EQ(fnsGetAddrInfo("::1", nullptr, &hints, &list), 0);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->ai_canonname, nullptr);
    EXPECT_STREQ(list->ai_canonname, "::1");
    fnsFreeAddrInfo(list);  // the sanitizer reports anything left
    // Freeing a null list must be harmless, as Resolve does so after a lookup that gave none.
    fnsFreeAddrInfo(nullptr);
}

TEST_F(KitResolver, NameInfoIsNumeric) {
    sockaddr_in6 in6{};
    inet_pton(AF_INET6, "2001:db8::5", &in6.sin6_addr);
    in6.sin6_port = htons(4242);
    uint16_t family = FNS_AF_INET6;
    // Written over the first two bytes, where the kit expects its own family number rather than
    // the platform's AF_INET6.
    std::memcpy(&in6, &family, sizeof(family));
    char host[64] = {};
    char service[8] = {};
    ASSERT_EQ(fnsGetNameInfo(reinterpret_cast<sockaddr*>(&in6), sizeof(in6), host, sizeof(host), service,
                             sizeof(service), 0),
              0);
    EXPECT_STREQ(host, "2001:db8::5");
    EXPECT_STREQ(service, "4242");
    // The text "2001:db8::5" needs 12 bytes with its terminator, so 4 must be reported as an
    // overflow.
    char tiny[4];
    EXPECT_EQ(fnsGetNameInfo(reinterpret_cast<sockaddr*>(&in6), sizeof(in6), tiny, sizeof(tiny), nullptr, 0, 0),
              FNS_EAI_OVERFLOW);
    // Demanding a name fails, since the kit answers with numeric text only.
    EXPECT_EQ(fnsGetNameInfo(reinterpret_cast<sockaddr*>(&in6), sizeof(in6), host, sizeof(host), nullptr, 0,
                             FNS_NI_NAMEREQD),
              FNS_EAI_NONAME);
    sockaddr_in v4 = KitIpv4(1);
    EXPECT_EQ(fnsGetNameInfo(reinterpret_cast<sockaddr*>(&v4), 8, host, sizeof(host), nullptr, 0, 0), FNS_EAI_FAMILY)
        << "too short for its family";
}

// Converts each text both ways and compares with the system's functions, byte for byte in network
// order.
TEST(KitInet, TextsMatchTheSystemLibrary) {
    const char* v4Texts[] = {"0.0.0.0", "10.1.2.3", "255.255.255.255"};
    for (const char* text : v4Texts) {
        in_addr expected{};
        ASSERT_EQ(inet_pton(AF_INET, text, &expected), 1);
        unsigned char bytes[30] = {};
        int err = 0;
        ASSERT_EQ(fnsInetPton(FNS_AF_INET, text, bytes, sizeof(bytes), &err), 1) << text;
        EXPECT_EQ(std::memcmp(bytes, &expected, 4), 0) << text;
        char back[INET_ADDRSTRLEN] = {};
        ASSERT_NE(fnsInetNtop(FNS_AF_INET, bytes, back, sizeof(back), &err), nullptr);
        EXPECT_STREQ(back, text);
        EXPECT_EQ(fnsInetAddr(text), expected.s_addr);
        EXPECT_STREQ(fnsInetNtoa(expected.s_addr), text);
    }
    const char* v6Texts[] = {"::", "::1", "fe80::1", "2001:db8:0:1::ff", "::ffff:10.0.0.1"};
    for (const char* text : v6Texts) {
        in6_addr expected{};
        ASSERT_EQ(inet_pton(AF_INET6, text, &expected), 1);
        unsigned char bytes[30] = {};
        int err = 0;
        ASSERT_EQ(fnsInetPton(FNS_AF_INET6, text, bytes, sizeof(bytes), &err), 1) << text;
        EXPECT_EQ(std::memcmp(bytes, &expected, 16), 0) << text;
        char back[INET6_ADDRSTRLEN] = {};
        ASSERT_NE(fnsInetNtop(FNS_AF_INET6, bytes, back, sizeof(back), &err), nullptr);
        char system[INET6_ADDRSTRLEN] = {};
        inet_ntop(AF_INET6, &expected, system, sizeof(system));
        // Compared with the system's spelling, so zero compression must agree too: in
        // 2001:db8:0:1::ff the run of three zero groups is shortened while the single one stays 0.
        EXPECT_STREQ(back, system);
    }
}

TEST(KitInet, RefusalsCarryKitErrors) {
    unsigned char bytes[30] = {};
    int err = 0;
    // Malformed text returns 0 and leaves err alone; a wrong family or a short buffer returns -1.
    EXPECT_EQ(fnsInetPton(FNS_AF_INET, "1.2.3", bytes, sizeof(bytes), &err), 0) << "not an address";
    EXPECT_EQ(err, 0);
    EXPECT_EQ(fnsInetPton(5, "1.2.3.4", bytes, sizeof(bytes), &err), -1);
    EXPECT_EQ(err, FNS_EINVAL);
    // An IPv6 address takes 16 bytes and only 8 are offered.
    EXPECT_EQ(fnsInetPton(FNS_AF_INET6, "::1", bytes, 8, &err), -1) << "destination too small";
    char small[4];
    EXPECT_EQ(fnsInetNtop(FNS_AF_INET, bytes, small, sizeof(small), &err), nullptr);
    EXPECT_EQ(err, FNS_ENOSPC);
    uint32_t address = 7;
    EXPECT_EQ(fnsInetAton("not an address", &address), 0);
    // A failed parse must leave the caller's value untouched.
    EXPECT_EQ(address, 7u);
    EXPECT_EQ(fnsInetAton("10.0.0.1", nullptr), 0);
}

}  // namespace
