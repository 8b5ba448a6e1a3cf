// Interface information of the host stack: from a made-up "/sys/class/net"
// under the simulated root, and from the test's own network namespace with
// a sysfs of that namespace mounted in a private mount namespace.
#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "ipstack/shared/tIpStackInfo.h"
#include "ipstack/shared/tMacAddress.h"
#include "ipstack/stack/OsStack.h"
#include "ipstack/stack/doubles/FakeProductClient.h"
#include "ipstack/stack/doubles/VethPair.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;
using keltest::ThrownCode;

// The namespace's own sysfs over /sys, visible to this process only.
const std::string kSysfsProblem = keltest::MountNamespaceSysfs();

// The defaults describe a valid interface that is up, written as the kernel writes these files,
// each with a trailing newline. A test changes just the field it is about.
struct Attributes {
    std::string address = "02:00:00:00:00:01\n";
    std::string mtu = "1500\n";
    std::string flags = "0x1003\n";
    std::string operstate = "up\n";
    std::string ifindex = "7\n";
};

// A made-up "/sys/class/net" under a temporary simulated root.
class FakeSysfs {
public:
    // m_root must stay declared before m_env, because the initialiser of m_env reads its path.
    // Destruction runs the other way round, so the environment guard ends while the folder still
    // exists.
    FakeSysfs() : m_root(std::make_unique<keltest::TempDir>()), m_env("KELVORN_SYSROOT", m_root->path()) {
        std::filesystem::create_directories(m_root->file("sys/class/net"));
    }
    // Writes all five files on each call, so an attribute set to an empty string becomes an empty
    // file rather than an absent one.
    void Add(const std::string& name, const Attributes& a) {
        const std::string folder = "sys/class/net/" + name + "/";
        keltest::writeFile(m_root->file(folder + "address"), a.address);
        keltest::writeFile(m_root->file(folder + "mtu"), a.mtu);
        keltest::writeFile(m_root->file(folder + "flags"), a.flags);
        keltest::writeFile(m_root->file(folder + "operstate"), a.operstate);
        keltest::writeFile(m_root->file(folder + "ifindex"), a.ifindex);
    }
    std::string Path(const std::string& relative) const { return m_root->file(relative); }

private:
    std::unique_ptr<keltest::TempDir> m_root;
    keltest::ScopedEnv m_env;
};

// Lets the tests ignore the order of the records. With two records of one name the later wins, and
// looking up an absent name with [] yields a default record instead of failing, so the tests check
// the number of records as well.
std::map<std::string, tIpStackInfo::Vlan> ByName(const tIpStackInfo& info) {
    std::map<std::string, tIpStackInfo::Vlan> result;
    for (const auto& vlan : info.vlans) result[vlan.vlanName] = vlan;
    return result;
}

TEST(OsStackInfo, RecordsFromTheInterfaceFolder) {
    FakeSysfs sysfs;
    sysfs.Add("fake0", {});
    Attributes down;
    down.address = "02:00:00:00:00:02\n";
    down.flags = "0x1002\n";
    down.operstate = "down\n";
    down.ifindex = "8\n";
    down.mtu = "9000\n";
    sysfs.Add("fake1", down);
    // Differs from fake1 only in its flags: operstate still says "down", but 0x9 has the lowest
    // bit set and the expected status is 1. The flags decide here, not operstate.
    Attributes loopbackFlag = down;
    loopbackFlag.flags = "0x9\n";
    sysfs.Add("fake2", loopbackFlag);
    Attributes noHardwareAddress;
    // An all-zero hardware address, as the loopback has, keeps an interface out of the result.
    // That is why four folders yield three records.
    noHardwareAddress.address = "00:00:00:00:00:00\n";
    sysfs.Add("fakelo", noHardwareAddress);

    tIpStackInfo info;
    info.vlans.resize(5);  // replaced, not added to
    OsStack::GetInfo(info);
    ASSERT_EQ(info.vlans.size(), 3u);
    auto vlans = ByName(info);
    const tIpStackInfo::Vlan& up = vlans["fake0"];
    EXPECT_EQ(up.vornInterfaceName, "");
    EXPECT_EQ(up.macAddress, "02:00:00:00:00:01");
    EXPECT_EQ(up.mtu, 1500u);
    EXPECT_EQ(up.operationalStatus, 1);
    EXPECT_EQ(up.ifIndex, 7u);
    EXPECT_TRUE(up.addresses.empty());
    EXPECT_TRUE(up.gateways.empty());
    EXPECT_EQ(vlans["fake1"].operationalStatus, 0);
    EXPECT_EQ(vlans["fake1"].mtu, 9000u);
    EXPECT_EQ(vlans["fake2"].operationalStatus, 1);
}

TEST(OsStackInfo, UnreadableAttributesEndTheCall) {
    struct Case {
        const char* what;
        Attributes attributes;
        // Checks type and content of the exception, since the cases end in unrelated types: the
        // library's own and those of the standard library.
        std::function<bool(const std::exception&)> expected;
    };
    auto withAddress = [](const char* a) { Attributes x; x.address = a; return x; };
    auto withMtu = [](const char* m) { Attributes x; x.mtu = m; return x; };
    auto withIndex = [](const char* i) { Attributes x; x.ifindex = i; return x; };
    // Accepts only a kelerr::Exception with exactly this code; for another type the cast gives
    // null and the answer is false.
    auto kelCode = [](int32_t code) {
        return [code](const std::exception& e) {
            auto* status = dynamic_cast<const kelerr::Exception*>(&e);
            return status != nullptr && status->GetCode() == code;
        };
    };
    // The argument is a typed null pointer that only carries the type to cast to; its value is not
    // used.
    auto is = [](auto* type) {
        return [](const std::exception& e) { return dynamic_cast<decltype(type)>(&e) != nullptr; };
    };
    // 99999999999 is all digits but above 4294967295, the largest 32-bit value, so it fails by
    // range and not by format.
    const Case cases[] = {
        {"empty address", withAddress(""), kelCode(-1)},
        {"four-byte address", withAddress("01:02:03:04\n"), kelCode(-1)},
        {"mtu not a number", withMtu("abc\n"), is(static_cast<const std::invalid_argument*>(nullptr))},
        {"missing mtu", withMtu(""), is(static_cast<const std::invalid_argument*>(nullptr))},
        {"index out of range", withIndex("99999999999\n"), is(static_cast<const std::out_of_range*>(nullptr))},
    };
    for (const Case& c : cases) {
        // A new root for each case; a leftover "bad0" from the case before would otherwise decide
        // the result.
        FakeSysfs sysfs;
        sysfs.Add("bad0", c.attributes);
        tIpStackInfo info;
        try {
            OsStack::GetInfo(info);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const std::exception& e) {
            EXPECT_TRUE(c.expected(e)) << c.what << ": " << e.what();
        }
    }
    // This root has no sys/class/net at all. Unlike a bad attribute, that surfaces as the
    // filesystem library's own exception.
    keltest::TempDir empty;
    keltest::ScopedEnv root("KELVORN_SYSROOT", empty.path());
    tIpStackInfo info;
    EXPECT_THROW(OsStack::GetInfo(info), std::filesystem::filesystem_error);
}

TEST(OsStackInfo, MacAddressText) {
    EXPECT_TRUE(tMacAddress("00:00:00:00:00:00").IsZero());
    // Text after the sixth byte is ignored and both letter cases are accepted; index 2 is the
    // third pair, "ff". Five pairs, as in the next check, are too few.
    EXPECT_EQ(tMacAddress("0a:1B:ff:00:01:02 trailing").Bytes()[2], 0xFF);
    EXPECT_EQ(ThrownCode([] { tMacAddress("0a:1b:ff:00:01"); }), -1);
    try {
        tMacAddress("");
    } catch (const kelerr::Exception& e) {
        EXPECT_NE(std::string(e.GetStatus().GetJson()).find("\"error_constant\":\"-1\""), std::string::npos)
            << e.GetStatus().GetJson();
    }
}

TEST(OsStackInfo, ReadSysfsAttributeRemovesOneNewline) {
    keltest::TempDir dir;
    keltest::writeFile(dir.file("a"), "text\n\n");
    // Just one newline goes, so "text\n\n" keeps its first. A file that does not exist reads as an
    // empty string without an exception.
    EXPECT_EQ(OsStack::ReadSysfsAttribute(dir.path(), "a"), "text\n");
    EXPECT_EQ(OsStack::ReadSysfsAttribute(dir.path(), "missing"), "");
}

// The namespace's loopback, a veth with addresses and a TAP that is down.
TEST(OsStackInfo, InterfacesOfTheNetworkNamespace) {
    KEL_REQUIRE_NETNS();
    ASSERT_EQ(kSysfsProblem, "");
    tIpStackInfo info;
    OsStack::GetInfo(info);
    // The only interface so far is the loopback, whose zero address keeps it out. The message may
    // use front() because it is evaluated only when the list is not empty.
    EXPECT_TRUE(info.vlans.empty()) << info.vlans.size() << " records; first " << info.vlans.front().vlanName;

    const keltest::VethPair veth("hsinfo0", "hsinfo1", "192.168.1.10/24");
    ASSERT_TRUE(veth.ok());
    ASSERT_TRUE(keltest::RunIp({"tuntap", "add", "dev", "hstap0", "mode", "tap"}));
    // A guard object, so the TAP is deleted even when one of the ASSERT lines below leaves the
    // test early.
    struct RemoveTap {
        ~RemoveTap() { keltest::RunIp({"link", "del", "hstap0"}); }
    } removeTap;
    // Wait until the veth is up and has its IPv6 link-local address.
    ASSERT_TRUE(keltest::waitFor([&] {
        // Each poll replaces the content of `info`, so after success it holds the state that met
        // the condition, and the checks below need no further call.
        OsStack::GetInfo(info);
        auto vlans = ByName(info);
        return vlans["hsinfo0"].operationalStatus == 1 && vlans["hsinfo0"].addresses.size() == 2;
    }));
    auto vlans = ByName(info);
    // Both ends of the veth pair and the TAP; the loopback is still left out.
    EXPECT_EQ(vlans.size(), 3u);
    const tIpStackInfo::Vlan& veth0 = vlans["hsinfo0"];
    EXPECT_EQ(veth0.vornInterfaceName, "");
    EXPECT_EQ(veth0.macAddress, OsStack::ReadSysfsAttribute("/sys/class/net/hsinfo0", "address"));
    // Six two-digit bytes and five colons make 17 characters, so no newline is left over.
    EXPECT_EQ(veth0.macAddress.size(), 17u);
    EXPECT_EQ(veth0.mtu, 1500u);
    EXPECT_EQ(veth0.ifIndex, ::if_nametoindex("hsinfo0"));
    ASSERT_EQ(veth0.addresses.size(), 2u);
    // Family 2 is IPv4 and 10 is IPv6, in Linux numbering. The checks rely on the IPv4 address
    // coming first.
    EXPECT_EQ(veth0.addresses[0].family, 2);
    EXPECT_EQ(veth0.addresses[0].address, "192.168.1.10");
    EXPECT_EQ(veth0.addresses[0].netmask, "255.255.255.0");
    EXPECT_EQ(veth0.addresses[0].prefixLength, 24u);
    EXPECT_EQ(veth0.addresses[1].family, 10);
    EXPECT_EQ(veth0.addresses[1].address.rfind("fe80::", 0), 0u) << veth0.addresses[1].address;
    // The host may write a link-local address with its interface, as in "fe80::1%eth0"; the record
    // must hold the address alone.
    EXPECT_EQ(veth0.addresses[1].address.find('%'), std::string::npos);
    // The mask is the written form of the prefix: 64 bits are four full groups of 16.
    EXPECT_EQ(veth0.addresses[1].netmask, "ffff:ffff:ffff:ffff::");
    EXPECT_EQ(veth0.addresses[1].prefixLength, 64u);
    EXPECT_TRUE(veth0.gateways.empty());
    const tIpStackInfo::Vlan& tap = vlans["hstap0"];
    EXPECT_EQ(tap.operationalStatus, 0);
    EXPECT_TRUE(tap.addresses.empty());
}

}  // namespace
