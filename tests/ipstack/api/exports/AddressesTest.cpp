// Address conversion and name resolution on the host stack, against glibc
// and Python's ipaddress module.
#include <gtest/gtest.h>
#include <netdb.h>

#include <sstream>
#include <vector>

#include "ExportTestSupport.h"
#include "support/NetNamespace.h"

namespace exportstest {
namespace {

// Two lower-case digits per byte, high half first, so 0x0a gives "0a"; this is the form Python's
// bytes.hex() prints, which the IPv6 test compares with.
std::string Hex(const void* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, because a negative char shifted right would index before the digits.
        const unsigned char byte = static_cast<const unsigned char*>(bytes)[i];
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

TEST(Addresses, Ipv4ConversionsMatchGlibc) {
    for (const char* text : {"10.1.2.3", "255.255.255.255", "0.0.0.0", "1.2.3", "0x7f.1", "256.1.1.1", "", "a.b"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(qvinet_addr(kHostStack, text), ::inet_addr(text));
        EXPECT_EQ(qvgetlasterrornum(), 0);
        // The host stack's inet_aton takes the dotted quad only, as inet_pton does.
        uint32_t ours = 0;
        // Both results start at zero and glibc writes nothing on a refusal, so the comparison also
        // shows that refused text leaves `ours` alone.
        in_addr glibc{};
        EXPECT_EQ(qvinet_aton(kHostStack, text, &ours), ::inet_pton(AF_INET, text, &glibc));
        EXPECT_EQ(ours, glibc.s_addr);
    }
    const uint32_t address = ::inet_addr("192.168.10.20");
    EXPECT_STREQ(qvinet_ntoa(kHostStack, address), "192.168.10.20");
    // 4711 is no stack's handle. Each function then gives its own failure value: null, UINT32_MAX
    // as inet_addr does, or 0.
    EXPECT_EQ(qvinet_ntoa(4711, address), nullptr);
    EXPECT_EQ(qvgetlasterrornum(), kelvrnipstackErrUnknownStack);
    EXPECT_EQ(qvinet_addr(4711, "1.2.3.4"), UINT32_MAX);
    EXPECT_EQ(qvinet_aton(4711, "1.2.3.4", nullptr), 0);
}

TEST(Addresses, Ipv6ConversionsMatchPythonIpaddress) {
    // Covers upper case, an IPv4 tail and two equally long zero runs, of which only the first is
    // shortened: 2001:db8::1:0:0:1.
    const std::vector<std::string> texts = {"::1", "fe80::1:2", "2001:db8:0:0:1:0:0:1", "::ffff:10.1.2.3",
                                            "2001:DB8::A", "1::", "1:2:3:4:5:6:7:8"};
    // Prints one line of two words per argument, in argument order, so the loop below can read the
    // output in step with `texts`.
    std::string script = "import ipaddress, sys\nfor t in sys.argv[1:]:\n"
                         "    a = ipaddress.IPv6Address(t)\n    print(a.packed.hex(), a.compressed)\n";
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), texts.begin(), texts.end());
    std::string output;
    ASSERT_EQ(keltest::RunProgram(argv, &output), 0) << output;
    std::istringstream lines(output);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        std::string packed, compressed;
        ASSERT_TRUE(lines >> packed >> compressed);
        unsigned char bytes[16] = {};
        EXPECT_EQ(qvinet_pton(kHostStack, QV_AF_INET6, text.c_str(), bytes), 1);
        EXPECT_EQ(Hex(bytes, sizeof bytes), packed);
        // 46 is the longest IPv6 text, 45 characters, plus the terminator.
        char buffer[46];
        EXPECT_EQ(qvinet_ntop(kHostStack, QV_AF_INET6, bytes, buffer, sizeof buffer), buffer);
        // Python writes an IPv4 tail in hex; glibc keeps the dotted form.
        if (text.find('.') == std::string::npos) {
            EXPECT_EQ(std::string(buffer), compressed);
        }
        EXPECT_EQ(qvgetlasterrornum(), 0);
    }
    unsigned char bytes[16] = {};
    // 0 means malformed text, as with inet_pton.
    EXPECT_EQ(qvinet_pton(kHostStack, QV_AF_INET6, "1:::2", bytes), 0);
    EXPECT_EQ(qvinet_pton(kHostStack, QV_AF_INET, "10.0.0.1", bytes), 1);
    EXPECT_EQ(Hex(bytes, 4), "0a000001");
    char small[4];
    EXPECT_EQ(qvinet_ntop(kHostStack, QV_AF_INET, bytes, small, sizeof small), nullptr);
    EXPECT_NE(qvgetlasterrornum(), 0);
}

TEST(Addresses, ResolutionOnTheHostStack) {
    qvaddrinfo hints{};
    hints.ai_family = QV_AF_INET;
    hints.ai_socktype = QV_SOCK_STREAM;
    qvaddrinfo* list = nullptr;
    // Numeric host and port, so the result does not depend on a name server.
    ASSERT_EQ(qvgetaddrinfo(kHostStack, "127.0.0.1", "7000", &hints, &list), 0);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->ai_addr, nullptr);
    EXPECT_EQ(list->ai_family, QV_AF_INET);
    EXPECT_EQ(list->ai_socktype, QV_SOCK_STREAM);
    EXPECT_EQ(PortOf(*list->ai_addr), 7000);
    EXPECT_EQ(qvgetlasterrornum(), 0);
    qvfreeaddrinfo(list);
    qvfreeaddrinfo(nullptr);

    // A recognisable non-null marker that is only compared, never followed or freed. The .invalid
    // domain is reserved and has no hosts.
    qvaddrinfo* kept = reinterpret_cast<qvaddrinfo*>(&hints);
    EXPECT_NE(qvgetaddrinfo(kHostStack, "no.such.host.invalid", nullptr, &hints, &kept), 0);
    EXPECT_EQ(kept, reinterpret_cast<qvaddrinfo*>(&hints)) << "a failed resolution wrote the list";

    const qvsockaddr address = Ipv4("127.0.0.1", 80);
    char host[16] = "unchanged";
    // The return value is the resolver's failure number, while the last error holds 13847, the
    // number for what the host stack does not offer.
    EXPECT_EQ(qvgetnameinfo(kHostStack, &address, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, 0), 13880);
    EXPECT_EQ(qvgetlasterrornum(), 13847);
}

}  // namespace
}  // namespace exportstest
