/*
 * Tests how IPAddress is built from text, raw bytes and socket addresses, and how addresses are
 * classified and compared. Parsing is checked twice for each table row: against the expected
 * verdict and against inet_pton, which also supplies the reference bytes. Forms that inet_pton
 * does not handle the same way, such as scopes, empty text and leading zeros, are tested
 * separately. Text is refused through a false return or, with ParseOrThrow, an exception, whereas
 * the byte and socket address factories throw InvalidArgument.
 */
#include "foundation/vbx/core/vbxException.h"
#include "foundation/vbx/hostinfo/IPAddress.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

using kel::vbx::exception::InvalidArgument;
using kel::vbx::osdep::IPAddress;

namespace {

// glibc's own parse of the same text (without any "%scope"), as an
// independent check of the address bytes.
bool SystemParse(const std::string& text, int& family, unsigned char* out) {
    // Without a "%" rfind gives npos, and substr then keeps the whole text.
    const std::string address = text.substr(0, text.rfind('%'));
    family = text.find(':') != std::string::npos ? AF_INET6 : AF_INET;
    return inet_pton(family, address.c_str(), out) == 1;
}

}  // namespace

// The "::" may stand for a single zero group, as in "1:2:3:4:5:6:7::", but may appear only once. A
// dotted tail counts as two groups, so it fits after six groups and is one too many after seven.
TEST(IPAddressParse, AgreesWithTheSystemParser) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"192.168.0.1", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"256.1.1.1", false},
        {"1..2.3", false},
        {"1.2.3.", false},
        {"-1.2.3.4", false},
        {"+1.2.3.4", false},
        {" 1.2.3.4", false},
        {"1.2.3.4 ", false},
        {"1.2.3.a", false},
        {"::1", true},
        {"::", true},
        {"1::", true},
        {"1::2::3", false},
        {"::ffff:1.2.3.4", true},
        {"2001:db8::1.2.3.4", true},
        {"1:2:3:4:5:6:1.2.3.4", true},
        {"1:2:3:4:5:6:7:1.2.3.4", false},
        {"1.2.3.4::", false},
        {"1:2:3:4:5:6:7:8", true},
        {"FE80:0:0:0:0:0:0:ABCD", true},
        {"1:2:3:4:5:6:7:8:9", false},
        {"1:2:3:4:5:6:7::", true},
        {"::2:3:4:5:6:7:8", true},
        {":1:2:3:4:5:6:7", false},
        {"1:2:3:4:5:6:7:", false},
        {"1:2", false},
        {"12345::", false},
        {"g::1", false},
        {"0x1::", false},
        {"-1::", false},
        {"1:2:3:4:5:6:7:8%7", true},
        {"abc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        IPAddress address;
        const bool ok = address.Parse(c.text);
        EXPECT_EQ(ok, c.ok);
        int family = 0;
        unsigned char expected[16] = {};
        const bool systemOk = SystemParse(c.text, family, expected);
        // Guards the table itself: a wrong expectation shows up here rather than being blamed on
        // the parser.
        EXPECT_EQ(systemOk, c.ok) << "table disagrees with inet_pton";
        if (!ok || !systemOk) continue;
        EXPECT_EQ(address.kind, family == AF_INET ? IPAddress::kIPv4 : IPAddress::kIPv6);
        // Only the bytes that belong to the family are compared, 4 or 16. For IPv4 the rest of the
        // array is not looked at.
        const size_t length = family == AF_INET ? 4 : 16;
        EXPECT_EQ(std::memcmp(address.bytes, expected, length), 0);
    }
}

TEST(IPAddressParse, SpecialForms) {
    IPAddress address;
    // Empty text is a successful parse that yields no address, so callers can't take true to mean
    // that an address is present.
    EXPECT_TRUE(address.Parse(""));
    EXPECT_EQ(address.kind, IPAddress::kNone);

    ASSERT_TRUE(address.Parse("fe80::1%lo"));
    // A scope may be an interface name, which is turned into the system's index for it.
    EXPECT_EQ(address.scopeId, if_nametoindex("lo"));
    EXPECT_NE(address.scopeId, 0u);
    ASSERT_TRUE(address.Parse("fe80::1%42"));
    // A numeric scope is taken as it stands, whether or not an interface with that index exists.
    EXPECT_EQ(address.scopeId, 42u);
    EXPECT_EQ(address.bytes[0], 0xFE);
    EXPECT_EQ(address.bytes[15], 0x01);

    // An empty scope, an unknown interface name and a number with trailing letters are refused,
    // although the address before the "%" is valid.
    for (const char* bad : {"fe80::1%", "fe80::1%no-such-interface", "fe80::1%4x"}) {
        IPAddress before;
        ASSERT_TRUE(before.Parse("10.0.0.1"));
        IPAddress kept = before;
        EXPECT_FALSE(kept.Parse(bad)) << bad;
        EXPECT_EQ(kept.kind, IPAddress::kIPv4) << "a failed parse keeps the old address";
        EXPECT_EQ(kept, before);
    }

    // Parts are decimal: a leading zero is no octal marker (inet_pton
    // refuses such parts altogether).
    ASSERT_TRUE(address.Parse("010.001.0.1"));
    const unsigned char tenOneZeroOne[] = {10, 1, 0, 1};
    EXPECT_EQ(std::memcmp(address.bytes, tenOneZeroOne, 4), 0);
}

TEST(IPAddressParse, ParseOrThrowThrowsInvalidArgument) {
    IPAddress address;
    EXPECT_NO_THROW(address.ParseOrThrow("::1"));
    EXPECT_TRUE(address.IsLoopback());
    try {
        address.ParseOrThrow("1.2.3");
        FAIL() << "no exception";
    } catch (const InvalidArgument& e) {
        // Callers can identify the failure by this code, so it is part of what ParseOrThrow
        // promises.
        EXPECT_EQ(e.GetErrorCode(), 0x8ABC700Fu);
    }
}

// Length and kind must agree: 4 bytes with kind 1 (IPv4), or 16 with kind 2 (IPv6). Kinds 0 and 3
// are refused even with a length that would suit IPv4.
TEST(IPAddress, FromBytesChecksKindAndLength) {
    // Holds the full 16 bytes, so no row of the table names a length beyond the array.
    const uint8_t data[16] = {192, 168, 1, 2};
    struct Case {
        uint32_t length;
        uint8_t kind;
        bool ok;
    };
    const Case cases[] = {{4, 1, true}, {16, 2, true}, {16, 1, false}, {4, 2, false}, {3, 1, false},
                          {4, 0, false}, {4, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << "/" << int(c.kind));
        if (!c.ok) {
            EXPECT_THROW(IPAddress::FromBytes(data, c.length, c.kind), InvalidArgument);
            continue;
        }
        IPAddress address = IPAddress::FromBytes(data, c.length, c.kind);
        EXPECT_EQ(address.kind, c.kind);
        EXPECT_EQ(std::memcmp(address.bytes, data, c.length), 0);
    }
}

TEST(IPAddress, FromSockaddrChecksFamilyAndLength) {
    sockaddr_in in4{};
    in4.sin_family = AF_INET;
    inet_pton(AF_INET, "10.1.2.3", &in4.sin_addr);
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_scope_id = 9;
    inet_pton(AF_INET6, "fe80::5", &in6.sin6_addr);
    sockaddr_un unix{};
    unix.sun_family = AF_UNIX;
    // A zeroed sockaddr has the family AF_UNSPEC, which gives an empty address, whereas AF_UNIX
    // throws.
    sockaddr none{};

    const IPAddress v4 = IPAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&in4), sizeof(in4));
    EXPECT_EQ(v4.kind, IPAddress::kIPv4);
    EXPECT_EQ(std::memcmp(v4.bytes, &in4.sin_addr, 4), 0);
    const IPAddress v6 = IPAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&in6), sizeof(in6));
    EXPECT_EQ(v6.kind, IPAddress::kIPv6);
    // The scope comes from sin6_scope_id, not from the address bytes.
    EXPECT_EQ(v6.scopeId, 9u);
    EXPECT_EQ(std::memcmp(v6.bytes, &in6.sin6_addr, 16), 0);
    EXPECT_EQ(IPAddress::FromSockaddr(&none, sizeof(none)).kind, IPAddress::kNone);

    // One byte less than the family's structure is already too short.
    EXPECT_THROW(IPAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&in4), sizeof(in4) - 1), InvalidArgument);
    EXPECT_THROW(IPAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&in6), sizeof(in6) - 1), InvalidArgument);
    EXPECT_THROW(IPAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&unix), sizeof(unix)), InvalidArgument);
    EXPECT_THROW(IPAddress::FromSockaddr(nullptr, 16), InvalidArgument);
}

TEST(IPAddress, AnyLoopbackAndOrder) {
    struct Case {
        const char* text;
        bool any;
        bool loopback;
    };
    const Case cases[] = {{"0.0.0.0", true, false}, {"::", true, false},     {"127.0.0.1", false, true},
                          {"127.9.8.7", false, true}, {"::1", false, true},   {"::2", false, false},
                          {"10.0.0.1", false, false}, {"", false, false}};
    for (const Case& c : cases) {
        IPAddress address;
        ASSERT_TRUE(address.Parse(c.text)) << c.text;
        EXPECT_EQ(address.IsAny(), c.any) << c.text;
        EXPECT_EQ(address.IsLoopback(), c.loopback) << c.text;
    }

    IPAddress none, v4, v4b, v6, v6scoped;
    ASSERT_TRUE(v4.Parse("9.9.9.9"));
    ASSERT_TRUE(v4b.Parse("10.0.0.0"));
    ASSERT_TRUE(v6.Parse("::1"));
    ASSERT_TRUE(v6scoped.Parse("::1%3"));
    EXPECT_LT(none, v4);
    EXPECT_LT(v4, v4b);
    EXPECT_LT(v4b, v6);  // kind decides before the bytes
    EXPECT_EQ(v6, v6scoped);  // the scope takes no part
}
