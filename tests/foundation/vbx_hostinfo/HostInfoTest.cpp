/*
 * Checks the host's adapter, address and name lists against what the machine itself reports
 * through the ip command and gethostname. The fixture points the settings lookup at a temporary
 * directory, so the cache time-out can be varied without touching the real configuration.
 * GetAdapterMacs fills a caller's list from a HostInfo, whose MacTexts and Addresses run in
 * parallel, entry by entry. AppendAdapterPairs is also tested on a hand-made map, and one test
 * prepares adapters in a network namespace. Name lookups and the shared instance are covered at
 * the end.
 */
#include "foundation/vbx/core/vbxException.h"
#include "foundation/vbx/hostinfo/AdapterTable.h"
#include "foundation/vbx/hostinfo/HostInfo.h"
#include "foundation/vbx/hostinfo/HostLookup.h"
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace kel::vbx;
using namespace kel::vbx::osdep;

namespace {

std::string Narrow(const WideString& wide) { return ToLocalBytes(wide).c_str(); }

std::vector<std::string> Narrow(const std::vector<WideString>& wide) {
    std::vector<std::string> out;
    for (const WideString& w : wide) out.push_back(Narrow(w));
    return out;
}

// An address of kind kNone gives an empty text, and the scope is not printed, so comparisons
// through this helper ignore it.
std::string Text(const IPAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.kind == IPAddress::kIPv4) inet_ntop(AF_INET, address.bytes, text, sizeof(text));
    if (address.kind == IPAddress::kIPv6) inet_ntop(AF_INET6, address.bytes, text, sizeof(text));
    return text;
}

// Lines of `ip -o link`: interface name and MAC, per interface.
std::vector<std::pair<std::string, std::string>> SystemLinks() {
    std::vector<std::pair<std::string, std::string>> links;
    std::istringstream lines(keltest::runCommand("ip -o link show"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string index, name, word;
        words >> index >> name;
        // The second word looks like "eth0:" or, for a linked interface, "v0@v1:". Cutting at the
        // first "@" or ":" leaves the bare name.
        name = name.substr(0, name.find_first_of("@:"));
        // The MAC is the word after "link/ether" or "link/loopback". It stays empty for an
        // interface whose line gives none.
        std::string mac;
        while (words >> word)
            if (word.rfind("link/", 0) == 0) words >> mac;
        links.emplace_back(name, mac);
    }
    return links;
}

// Addresses of one interface from `ip -o addr`.
std::set<std::string> SystemAddresses(const std::string& interface) {
    std::set<std::string> addresses;
    std::istringstream lines(keltest::runCommand("ip -o addr show dev " + interface));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string index, name, family, cidr;
        words >> index >> name >> family >> cidr;
        if (family == "inet" || family == "inet6") addresses.insert(cidr.substr(0, cidr.find('/')));
    }
    return addresses;
}

// AbsTime stores the fraction before the seconds. This helper takes them the other way round, so
// its arguments must not be copied straight into an AbsTime initializer.
AbsTime Seconds(int64_t seconds, uint64_t fraction = 0) { return AbsTime{fraction, seconds}; }

// Each test gets its own directory as the system root, so a HostInfo built inside it reads the
// settings file written here.
class HostInfoTest : public ::testing::Test {
protected:
    void WriteSettings(const std::string& content) { keltest::writeFile(root_.file("etc/kelware/parley.ini"), content); }

    // Must stay declared before sysroot_, whose initializer uses this path. Members are built in
    // declaration order.
    keltest::TempDir root_;
    keltest::ScopedEnv sysroot_{"KELVORN_SYSROOT", root_.path()};
};

}  // namespace

// Section and key match without regard to case, and zero is a valid time-out. A missing file, a
// foreign section, text or a negative number all give the default of 10 seconds.
TEST_F(HostInfoTest, CacheTimeoutComesFromTheSettingsFile) {
    struct Case {
        const char* label;
        const char* content;  // null: no file
        int64_t seconds;
    };
    const Case cases[] = {
        {"no file", nullptr, 10},
        {"key set", "[Shared]\nLocalAdapterCacheTimeoutSeconds = 30\n", 30},
        {"names without case", "[shared]\nlocaladaptercachetimeoutseconds=0\n", 0},
        {"other section", "[Other]\nLocalAdapterCacheTimeoutSeconds=30\n", 10},
        {"not a number", "[Shared]\nLocalAdapterCacheTimeoutSeconds=soon\n", 10},
        {"negative", "[Shared]\nLocalAdapterCacheTimeoutSeconds=-5\n", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // All rows share one directory, so the previous row's file has to go first, or the "no
        // file" row could read an old value. A failing remove just means there was none.
        std::remove(root_.file("etc/kelware/parley.ini").c_str());
        if (c.content) WriteSettings(c.content);
        // The settings have to be on disk before this construction. The flag turns adapter
        // information off, yet the time-out is still loaded.
        HostInfo info(false);
        EXPECT_EQ(info.CacheTimeout().seconds, c.seconds);
        EXPECT_EQ(info.CacheTimeout().fraction, 0u);
    }
}

TEST_F(HostInfoTest, DisabledInformationNeverEnumerates) {
    HostInfo info(false);
    info.RefreshAdapters();
    // The old entry shows that GetAdapterMacs empties the caller's list even when it has nothing
    // to put in it.
    std::vector<WideString> macs{WideString::FromLocalText("stale")};
    GetAdapterMacs(macs, info);
    EXPECT_TRUE(macs.empty());
    EXPECT_TRUE(info.Addresses().empty());
    EXPECT_TRUE(info.HostNames().empty());
    // kAbsTimeMin stands for "never refreshed": the explicit RefreshAdapters call above must not
    // have moved it.
    EXPECT_EQ(AbsTimeToInt128(info.LastRefreshTime()), AbsTimeToInt128(kAbsTimeMin));
}

// What counts is the distance from the last refresh in either direction, and it must exceed the
// time-out. After the refresh at t0 + 10 s, a time of t0 + 5 is only about 5 s back and changes
// nothing, while t0 - 1 is 11 s back and refreshes. From there t0 + 9 is exactly 10 s ahead and
// still fresh.
TEST_F(HostInfoTest, AdaptersAreEnumeratedAgainOnlyAfterTheCacheTimeout) {
    struct Step {
        AbsTime now;
        bool refreshes;
    };
    const int64_t t0 = 3800000000;
    struct Case {
        const char* settings;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {nullptr,
         {{Seconds(t0), true},
          {Seconds(t0 + 10), false},  // exactly the time-out: still fresh
          {Seconds(t0 + 10, 1), true},
          {Seconds(t0 + 5), false},
          {Seconds(t0 - 1), true},    // a clock set back counts as well
          {Seconds(t0 + 9), false}}},
        {"[Shared]\nLocalAdapterCacheTimeoutSeconds=0\n",
         {{Seconds(t0), true}, {Seconds(t0), false}, {Seconds(t0, 1), true}, {Seconds(t0 + 1), true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings ? c.settings : "default");
        std::remove(root_.file("etc/kelware/parley.ini").c_str());
        if (c.settings) WriteSettings(c.settings);
        // One object serves all steps of a case, because each step is judged against the refresh
        // time the earlier ones left behind.
        HostInfo info(true);
        AbsTime last = info.LastRefreshTime();
        for (const Step& step : c.steps) {
            info.RefreshAdapters(step.now);
            // A refresh records the time passed in, not the clock's, and a skipped one leaves the
            // old time alone.
            const AbsTime expected = step.refreshes ? step.now : last;
            EXPECT_EQ(AbsTimeToInt128(info.LastRefreshTime()), AbsTimeToInt128(expected))
                << "at " << step.now.seconds - t0 << " s + " << step.now.fraction;
            last = info.LastRefreshTime();
        }
    }
}

TEST_F(HostInfoTest, HostNamesHoldLocalhostAndTheHostName) {
    HostInfo info(true);
    char name[256] = {};
    // Passing one byte less than the zeroed buffer keeps the name terminated even if gethostname
    // cuts it off.
    ASSERT_EQ(gethostname(name, sizeof(name) - 1), 0);
    const std::vector<std::string> names = Narrow(info.HostNames());
    EXPECT_NE(std::find(names.begin(), names.end(), "localhost"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
    // Names are compared in upper case, so "Host" and "host" count as the same entry listed twice.
    std::set<std::string> upper;
    for (std::string n : names) {
        std::transform(n.begin(), n.end(), n.begin(), ::toupper);
        EXPECT_TRUE(upper.insert(n).second) << "listed twice: " << n;
    }
    // Before the first refresh the addresses are those of the host name,
    // none of them unspecified or loopback.
    for (const IPAddress& address : info.Addresses()) {
        EXPECT_FALSE(address.IsAny()) << Text(address);
        EXPECT_FALSE(address.IsLoopback()) << Text(address);
    }
}

TEST_F(HostInfoTest, AdapterListsMatchTheSystem) {
    HostInfo info(true);
    std::vector<WideString> macs;
    // Has to come before the MacTexts and Addresses calls below. Nothing else in this test
    // refreshes the adapters, and until then the addresses are those of the host name.
    GetAdapterMacs(macs, info);

    // Expected: every interface with a non-zero MAC, by name without case.
    auto links = SystemLinks();
    ASSERT_FALSE(links.empty());
    std::sort(links.begin(), links.end(), [](const auto& a, const auto& b) {
        return strcasecmp(a.first.c_str(), b.first.c_str()) < 0;
    });
    std::vector<std::string> expectedMacs;
    std::vector<std::pair<std::string, std::string>> expectedPairs;  // (mac, address)
    for (const auto& [name, mac] : links) {
        if (mac.empty() || mac == kNoMac) continue;
        // A MAC shared by several interfaces is expected once, at the place of the first of them,
        // but every address still gets its own pair.
        if (std::find(expectedMacs.begin(), expectedMacs.end(), mac) == expectedMacs.end()) expectedMacs.push_back(mac);
        for (const std::string& address : SystemAddresses(name)) expectedPairs.emplace_back(mac, address);
    }
    EXPECT_EQ(Narrow(macs), expectedMacs);

    const std::vector<std::string> macTexts = Narrow(info.MacTexts());
    const std::vector<IPAddress> addresses = info.Addresses();
    ASSERT_EQ(macTexts.size(), addresses.size());
    // The list ends with the two loopback addresses, each paired with the all-zero MAC. The loops
    // below stop before them with i + 2 < n.
    ASSERT_GE(addresses.size(), 2u);
    const size_t n = addresses.size();
    EXPECT_EQ(macTexts[n - 2], kNoMac);
    EXPECT_EQ(Text(addresses[n - 2]), "127.0.0.1");
    EXPECT_EQ(macTexts[n - 1], kNoMac);
    EXPECT_EQ(Text(addresses[n - 1]), "::1");
    for (const auto& pair : expectedPairs) {
        bool found = false;
        // Pairs are searched for at any position, since the expected addresses come from a sorted
        // set and not in the order of the adapter table.
        for (size_t i = 0; i + 2 < n; ++i) found = found || (macTexts[i] == pair.first && Text(addresses[i]) == pair.second);
        EXPECT_TRUE(found) << pair.first << " " << pair.second;
    }
    // The reverse check covers only the MAC, because an adapter without addresses is listed too,
    // with an address that ip does not report.
    for (size_t i = 0; i + 2 < n; ++i)
        EXPECT_NE(std::find(expectedMacs.begin(), expectedMacs.end(), macTexts[i]), expectedMacs.end()) << macTexts[i];
}

TEST(AdapterTable, PairsFollowNameOrderAndSkipAdaptersWithoutMac) {
    auto address = [](const char* text) {
        IPAddress a;
        EXPECT_TRUE(a.Parse(text));
        return a;
    };
    AdapterMap adapters;
    // Has addresses but no MAC, so it contributes no pair, just like eth2 with its all-zero MAC.
    adapters[NarrowString::FromCString("lo")].addresses = {address("127.0.0.1"), address("::1")};
    adapters[NarrowString::FromCString("eth1")].mac = NarrowString::FromCString("02:00:00:00:00:aa");
    adapters[NarrowString::FromCString("ETH0")].mac = NarrowString::FromCString("02:00:00:00:00:bb");
    adapters[NarrowString::FromCString("ETH0")].addresses = {address("10.0.0.2"), address("fe80::2")};
    adapters[NarrowString::FromCString("eth2")].mac = NarrowString::FromCString("00:00:00:00:00:00");

    std::vector<WideString> macs;
    std::vector<IPAddress> addresses;
    AppendAdapterPairs(adapters, macs, addresses);
    // ETH0 gives one pair for each of its two addresses. eth1 has none, so it gives a single pair
    // with an address of kind kNone, which keeps both lists equally long.
    const std::vector<std::string> expectedMacs = {"02:00:00:00:00:bb", "02:00:00:00:00:bb", "02:00:00:00:00:aa"};
    EXPECT_EQ(Narrow(macs), expectedMacs);
    ASSERT_EQ(addresses.size(), 3u);
    EXPECT_EQ(Text(addresses[0]), "10.0.0.2");
    EXPECT_EQ(Text(addresses[1]), "fe80::2");
    EXPECT_EQ(addresses[2].kind, IPAddress::kNone);

    // Bytes below 0x10 need a leading zero, and the digits are lower case.
    const unsigned char raw[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xff};
    EXPECT_STREQ(FormatMac(raw).c_str(), "00:1a:2b:3c:4d:ff");
}

// In a fresh network namespace: an only-loopback host has no MACs; two
// adapters sharing a MAC contribute it once. Runs in a child process.
TEST(HostInfoNamespace, MacListOfPreparedAdapters) {
    if (!keltest::isRoot()) GTEST_SKIP() << "a network namespace needs root";
    struct Case {
        const char* label;
        // Shell command run inside the new namespace. "true" changes nothing, so only the loopback
        // interface is there.
        const char* setup;
        const char* expected;
    };
    const Case cases[] = {
        {"loopback only", "true", ""},
        {"shared MAC",
         "ip link add v0 type veth peer name v1 && ip link set v0 address 02:00:00:00:00:aa && "
         "ip link set v1 address 02:00:00:00:00:aa",
         "02:00:00:00:00:aa;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // unshare moves the calling process into the new namespace, so it is done in a child and
        // the test program keeps its own network.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            // Remains "?" if the namespace or the setup fails. The parent can tell this from an
            // empty list, which is a valid result.
            std::string out = "?";
            if (unshare(CLONE_NEWNET) == 0 && std::system((std::string(c.setup) + " >/dev/null 2>&1").c_str()) == 0) {
                HostInfo info(true);
                std::vector<WideString> macs;
                GetAdapterMacs(macs, info);
                out.clear();
                for (const WideString& mac : macs) out += Narrow(mac) + ";";
            }
            (void)!write(fds[1], out.data(), out.size());
            // Ends the child without running exit handlers or flushing stdio buffers inherited
            // from the test program, and keeps it from going on with the remaining tests.
            _exit(0);
        }
        // The parent's copy of the write end must be closed, or the read loop below would never
        // see the end of the data.
        close(fds[1]);
        std::string got;
        char buffer[256];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) got.append(buffer, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        // Skips the whole test, including any cases that remain. The child has already been reaped
        // at this point.
        if (got == "?") GTEST_SKIP() << "network namespace or veth pair not available here";
        EXPECT_EQ(got, c.expected);
    }
}

TEST(HostLookup, ResolvesNumericAndLocalNames) {
    HostLookupResult numeric = HostLookup(WideString::FromLocalText("127.0.0.1"), kHostLookupIPv4Only);
    const std::vector<IPAddress> addresses = numeric.Addresses();
    ASSERT_FALSE(addresses.empty());
    // The resolver may list the same address more than once, so each entry is checked and not
    // their number.
    for (const IPAddress& a : addresses) EXPECT_EQ(Text(a), "127.0.0.1");

    HostLookupResult local = HostLookup(WideString::FromLocalText("localhost"),
                                        kHostLookupIPv4Only | kHostLookupCanonicalName);
    for (const IPAddress& a : local.Addresses()) EXPECT_EQ(a.kind, IPAddress::kIPv4);
    EXPECT_FALSE(local.CanonicalNames().empty());

    // The top-level domain "invalid" is reserved and never resolves, so the name fails on any
    // properly configured resolver.
    EXPECT_THROW(HostLookup(WideString::FromLocalText("no-such-host.invalid"), 0), NotResolvedException);
}

// Only the first call in the process decides the flag. The last check would fail if another test
// in the same program had already called Instance(false).
TEST(HostInfoInstance, IsOneObjectCreatedWithTheFirstFlag) {
    HostInfo& first = HostInfo::Instance(true);
    HostInfo& second = HostInfo::Instance(false);
    EXPECT_EQ(&first, &second);
    EXPECT_TRUE(second.IsEnabled());
}
