// The address patterns as the configuration checks and the interface wait
// use them, and unique names.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "ipstack/shared/IpStackConstants.h"
#include "ipstack/shared/UniqueName.h"

namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;

struct tPatternCase {
    const char* patternName;
    const char* pattern;
    const char* text;
    bool matches;
};

// The rejected rows sit close to accepted ones: a part above 255, a leading zero, a missing or
// extra part, a second "::", a zone such as "%eth0", five digits in a group. The address and
// prefix patterns exclude each other: "fe80::/64" fails the first and "fd00::" the second.
const tPatternCase kPatternCases[] = {
    {"IPv4", kIpv4Pattern, "0.0.0.0", true},
    {"IPv4", kIpv4Pattern, "255.255.255.255", true},
    {"IPv4", kIpv4Pattern, "192.168.1.20", true},
    {"IPv4", kIpv4Pattern, "256.1.1.1", false},
    {"IPv4", kIpv4Pattern, "01.2.3.4", false},
    {"IPv4", kIpv4Pattern, "1.2.3", false},
    {"IPv4", kIpv4Pattern, "1.2.3.4.", false},
    {"IPv4", kIpv4Pattern, "1.2.3.4.5", false},
    {"IPv4", kIpv4Pattern, "", false},
    {"IPv6", kIpv6Pattern, "::", true},
    {"IPv6", kIpv6Pattern, "::1", true},
    {"IPv6", kIpv6Pattern, "fe80::1", true},
    {"IPv6", kIpv6Pattern, "FE80:0:0:0:0:0:0:1", true},
    {"IPv6", kIpv6Pattern, "::ffff:192.168.1.1", true},
    {"IPv6", kIpv6Pattern, "fe80::1%eth0", false},
    {"IPv6", kIpv6Pattern, "1::2::3", false},
    {"IPv6", kIpv6Pattern, "fe80::/64", false},
    {"IPv6", kIpv6Pattern, "12345::1", false},
    {"IPv6 prefix", kIpv6PrefixPattern, "fd00::/8", true},
    {"IPv6 prefix", kIpv6PrefixPattern, "::/0", true},
    {"IPv6 prefix", kIpv6PrefixPattern, "2001:db8::1/128", true},
    {"IPv6 prefix", kIpv6PrefixPattern, "fd00::/129", false},
    {"IPv6 prefix", kIpv6PrefixPattern, "fd00::/08", false},
    {"IPv6 prefix", kIpv6PrefixPattern, "fd00::", false},
};

TEST(IpStackConstantsTest, AddressPatternsMatchTheWholeText) {
    for (const tPatternCase& c : kPatternCases) {
        const std::regex expression(c.pattern, std::regex::ECMAScript);
        // regex_match has to consume the whole text, so a valid address followed by more
        // characters, as in "1.2.3.4.", does not count.
        EXPECT_EQ(std::regex_match(c.text, expression), c.matches) << c.patternName << " pattern, text " << c.text;
    }
}

TEST(IpStackConstantsTest, PrefixPatternIsTheAddressPatternWithAPrefixLength) {
    EXPECT_EQ(std::strlen(kIpv6Pattern), 1067u);
    EXPECT_EQ(std::strlen(kIpv6PrefixPattern), 1103u);
    // Leaves off the last character of the address pattern, because the prefix length is inserted
    // before the end anchor. That gives 1066 shared characters, and the 37 of the ending below
    // make up the 1103.
    const size_t body = std::strlen(kIpv6Pattern) - 1;
    EXPECT_EQ(std::string(kIpv6PrefixPattern, body), std::string(kIpv6Pattern, body));
    // The three alternatives cover 120 to 128, 100 to 119 and 0 to 99. None of them allows a
    // leading zero or a value above 128, which is why "/08" and "/129" fail.
    EXPECT_STREQ(kIpv6PrefixPattern + body, R"((\/(12[0-8]|1[01][0-9]|[1-9]?[0-9]))$)");
}

// "kelvrnipstack:" and a lower-case version-4 UUID with the RFC 4122 variant.
void ExpectUniqueNameForm(const std::string& name) {
    // Static, so the expression is compiled once and not for each of the 200 names. The fixed 4
    // opens the third group, and one of 8, 9, a or b the fourth.
    static const std::regex form("kelvrnipstack:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(name, form)) << name;
}

TEST(IpStackConstantsTest, UniqueNamesAreDistinctVersion4Uuids) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    // Sized before the threads start, so that each thread appends only to its own inner list and
    // no lock is needed. The outer list must not grow while they run.
    std::vector<std::vector<std::string>> names(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing t while the thread
        // runs.
        threads.emplace_back([&names, t] {
            for (int i = 0; i < kPerThread; ++i) names[t].push_back(MakeUniqueName());
        });
    }
    // Joining all threads first makes their lists complete and readable here, so the checks run on
    // this thread alone.
    for (std::thread& thread : threads) thread.join();
    std::set<std::string> distinct;
    for (const auto& list : names) {
        for (const std::string& name : list) {
            ExpectUniqueNameForm(name);
            distinct.insert(name);
        }
    }
    // The set drops repeats, so any name made twice, within a thread or across threads, leaves
    // fewer than 4 * 50 = 200.
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kPerThread));
}

}  // namespace
