// Waiting for an interface or address of the host stack, in the test's
// network namespace (whose sysfs HostSocketsTest mounts).
#include <gtest/gtest.h>
#include <net/if.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "ExportTestSupport.h"
#include "ipstack/api/exports/ExportTargets.h"
#include "ipstack/shared/tIpStackInfo.h"
#include "ipstack/stack/doubles/FakeProductClient.h"
#include "ipstack/stack/tVornStackClient.h"
#include "ipstack/stack/doubles/VethPair.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"

namespace exportstest {
namespace {

// The waits measure on the wall clock, which may run slewed against the steady one.
using Clock = std::chrono::system_clock;

constexpr char kName[] = "wait0";
constexpr char kPeer[] = "wait1";

int64_t ElapsedMs(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The wait counts whole milliseconds of its own clock, so a time-out can end
// up to one millisecond before the same span measured here.
constexpr int64_t kClockSlackMs = 1;
// A call that must not wait returns well within this, even on a loaded host.
constexpr int64_t kNoWaitMs = 2000;

class WaitForInterface : public ::testing::Test {
protected:
    void SetUp() override {
        KEL_REQUIRE_NETNS();
        pair = std::make_unique<keltest::VethPair>(kName, kPeer, "");
        ASSERT_TRUE(pair->ok());
        index = std::to_string(if_nametoindex(kName));
    }
    static bool AddAddress(const std::string& address) {
        return keltest::RunIp({"addr", "add", address, "dev", kName, "nodad"});
    }
    std::unique_ptr<keltest::VethPair> pair;
    std::string index;
};

TEST_F(WaitForInterface, TimeOutsOnAnInterfaceThatBecomesReady) {
    // No IPv6 (so no link-local address) and the far end down.
    keltest::writeFile(std::string("/proc/sys/net/ipv6/conf/") + kName + "/disable_ipv6", "1\n");
    ASSERT_TRUE(keltest::RunIp({"link", "set", kPeer, "down"}));
    auto start = Clock::now();
    EXPECT_EQ(qvIpStackWaitForInterface(kHostStack, kName, 0), kelvrnipstackErrTimeout);
    EXPECT_LT(ElapsedMs(start), kNoWaitMs);
    EXPECT_EQ(LastDetail().value("component", ""), "kelvrnipstack");
    // An address alone is not enough while the link is down.
    ASSERT_TRUE(AddAddress("10.82.0.1/24"));
    start = Clock::now();
    EXPECT_EQ(qvIpStackWaitForInterface(kHostStack, index.c_str(), 100), kelvrnipstackErrTimeout);
    EXPECT_GE(ElapsedMs(start), 100 - kClockSlackMs);

    // Ready once up, with one IPv4 address only; -1 waits until then.
    std::thread later([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        keltest::RunIp({"link", "set", kPeer, "up"});
    });
    start = Clock::now();
    EXPECT_EQ(qvIpStackWaitForInterface(kHostStack, kName, -1), 0);
    EXPECT_GE(ElapsedMs(start), 140);
    later.join();
    EXPECT_EQ(qvIpStackWaitForInterface(kHostStack, kName, 0), 0);
    EXPECT_EQ(qvIpStackWaitForInterface(kHostStack, index.c_str(), 1000), 0);
}

TEST_F(WaitForInterface, TextsAndAddresses) {
    ASSERT_TRUE(AddAddress("10.82.0.1/24"));
    ASSERT_TRUE(AddAddress("fd00:82::1/64"));
    // A ready interface named by digits: the text is taken as index 4000.
    keltest::VethPair digits("4000", "4001", "10.83.0.1/24");
    ASSERT_TRUE(digits.ok());
    ASSERT_NE(if_nametoindex("4000"), 4000u);
    struct Row {
        const char* text;
        int32_t timeoutMs;
        int32_t code;
    } rows[] = {
        {"10.82.0.1", 0, 0},
        {"FD00:82:0:0:0:0:0:1", 0, 0},
        {"fd00:82::1", 1000, 0},
        {"10.82.0.2", 30, kelvrnipstackErrTimeout},
        {"fd00:82::2", 0, kelvrnipstackErrTimeout},
        {"010.82.0.1", 0, kelvrnipstackErrNoSuchInterface},
        {"fd00:82::1%wait0", 0, kelvrnipstackErrNoSuchInterface},
        {"no-such-vlan", 0, kelvrnipstackErrNoSuchInterface},
        {"99999999999999999999999", 0, kelvrnipstackErrNoSuchInterface},
        {"4000", 0, kelvrnipstackErrTimeout},
    };
    for (const Row& row : rows)
        EXPECT_EQ(qvIpStackWaitForInterface(kHostStack, row.text, row.timeoutMs), row.code) << row.text;
}

TEST_F(WaitForInterface, HostStackWithoutTextAndUnknownStacks) {
    const auto start = Clock::now();
    EXPECT_EQ(qvIpStackWaitForInterface(kHostStack, nullptr, -1), 0);
    EXPECT_EQ(qvIpStackWaitForInterface(kHostStack, "", -1), 0);
    EXPECT_LT(ElapsedMs(start), kNoWaitMs);
    EXPECT_EQ(qvIpStackWaitForInterface(999, kName, 0), kelvrnipstackErrUnknownStack);
}

// A product stack of three VLANs (indexes 2, 3, 4) whose ready flag turns on
// a set time after the test's start; index 9 fails its read.
std::map<uint32_t, int> gReadyAfterMs;
Clock::time_point gStart;

class tReadyLaterClient : public keltest::FakeProductClient {
public:
    using FakeProductClient::FakeProductClient;
    void GetInfo(tIpStackInfo& info) override {
        for (uint32_t index : {2u, 3u, 4u}) {
            tIpStackInfo::Vlan vlan;
            vlan.vlanName = "v" + std::to_string(index);
            vlan.ifIndex = index;
            info.vlans.push_back(vlan);
        }
    }
    void NetIfGetProperty(uint32_t ifIndex, uint32_t property, void* buffer, uint64_t* size) override {
        if (property != 1294 || *size != 1)
            ThrowStatus(kelvrnipstackErrNotSupported, KELVRNIPSTACK_LOCATION(kelvrnipstackErrNotSupported));
        if (ifIndex == 9) ThrowStatus(kelvrnipstackErrShuttingDown, KELVRNIPSTACK_LOCATION(kelvrnipstackErrShuttingDown));
        const auto found = gReadyAfterMs.find(ifIndex);
        *static_cast<uint8_t*>(buffer) = found != gReadyAfterMs.end() && ElapsedMs(gStart) >= found->second;
    }
};

class ProductWait : public ::testing::Test {
protected:
    void SetUp() override {
        int32_t stacks = 0;
        ASSERT_EQ(qvIpStackGetNumberOfStacks(&stacks), 0);  // the list is set up before the factory changes
        tIpStackList::getInstance().SetProductClientFactory([](qvIpStackRef_t handle, const std::string& name) {
            return std::make_shared<tReadyLaterClient>(handle, name);
        });
        ASSERT_EQ(qvIpStackCreate("ready-later", "{}", &stack), 0);
    }
    void TearDown() override {
        EXPECT_EQ(qvIpStackClear(stack), 0);
        tVornStackClient::RegisterWith(StackList());
    }
    // Each VLAN ready `ms` after now.
    static void ReadyAfter(int ms) {
        gStart = Clock::now();
        gReadyAfterMs = {{2, ms}, {3, ms}, {4, ms}};
    }
    qvIpStackRef_t stack = 0;
};

TEST_F(ProductWait, EveryVlanWithinOneTimeOut) {
    ReadyAfter(0);
    EXPECT_EQ(qvIpStackWaitForInterface(stack, nullptr, 0), 0);

    ReadyAfter(5000);
    auto start = Clock::now();
    EXPECT_EQ(qvIpStackWaitForInterface(stack, "", 0), kelvrnipstackErrTimeout);
    EXPECT_LT(ElapsedMs(start), kNoWaitMs);
    // Three waits share the 1000 ms: the first uses them up.
    start = Clock::now();
    EXPECT_EQ(qvIpStackWaitForInterface(stack, nullptr, 1000), kelvrnipstackErrTimeout);
    EXPECT_GE(ElapsedMs(start), 1000 - kClockSlackMs);
    EXPECT_LT(ElapsedMs(start), 1600);

    ReadyAfter(200);
    start = Clock::now();
    EXPECT_EQ(qvIpStackWaitForInterface(stack, nullptr, -1), 0);
    EXPECT_GE(ElapsedMs(start), 190);
}

TEST_F(ProductWait, NamesIndexesAndFailingReads) {
    gStart = Clock::now();
    gReadyAfterMs = {{2, 5000}, {3, 100}, {4, 5000}};
    const auto start = Clock::now();
    EXPECT_EQ(qvIpStackWaitForInterface(stack, "v3", 1000), 0);
    EXPECT_GE(ElapsedMs(start), 90);
    EXPECT_EQ(qvIpStackWaitForInterface(stack, "3", 0), 0);
    EXPECT_EQ(qvIpStackWaitForInterface(stack, "v2", 0), kelvrnipstackErrTimeout);
    EXPECT_EQ(qvIpStackWaitForInterface(stack, "9", 1000), kelvrnipstackErrShuttingDown);
    EXPECT_EQ(qvIpStackWaitForInterface(stack, "v9", 0), kelvrnipstackErrNoSuchInterface);
}

}  // namespace
}  // namespace exportstest
