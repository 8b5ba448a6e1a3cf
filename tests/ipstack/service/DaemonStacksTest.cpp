// Default stacks and test stacks of kelvrnipstackd, on kelsim-stackp
// started through the daemon's own stack list.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <future>
#include <regex>
#include <set>

#include "DaemonFixture.h"
#include "ipstack/ipc/tIpcClientIpStackMgr.h"
#include "ipstack/service/EnumerateIpStackPipes.h"
#include "ipstack/stack/tIpStackList.h"
#include "ipstack/stack/tVornStackClient.h"
#include "kelvrnipstackStatus.h"
#include "support/NetNamespace.h"

namespace daemontest {
namespace {

namespace lib = nKELVRNIPSTACK_LIB_23_8;
using nKELVRNIPSTACKS_23_8::EnumerateIpStackPipes;

class DaemonStacks : public tServingDaemonTest {
protected:
    int32_t Enable(const std::string& name, bool enable) {
        return Request([&](thrift::IpStackMgrClient& c) { c.EnableDefaultStack(name, enable); });
    }
};

TEST_F(DaemonStacks, DefaultStackRunsOnceAndStaysWhileAnotherClientUsesIt) {
    EXPECT_EQ(Enable("ENET1", true), 0);
    EXPECT_EQ(Enable("ENET1", true), 0);
    EXPECT_EQ(StackProcesses("default:ENET1").size(), 1u);
    EXPECT_EQ(EnumerateIpStackPipes(), std::vector<std::string>{"default:enet1"});
    // The stack list compares names without regard to case.
    EXPECT_EQ(Enable("enet1", true), kelvrnipstackErrNameInUse);
    EXPECT_EQ(StackProcesses("default:ENET1").size(), 1u);

    {
        lib::tIpStackList& list = lib::tIpStackList::getInstance();
        lib::tVornStackClient::RegisterWith(list);
        lib::tIpStackList::tStackRef opened = list.openStack("default:ENET1");
        EXPECT_EQ(Enable("ENET1", false), kelvrnipstackErrDefaultStackInUse);
        EXPECT_EQ(EnumerateIpStackPipes(), std::vector<std::string>{"default:enet1"});
        list.clearStack(opened);
    }
    EXPECT_EQ(Enable("ENET1", false), 0);
    EXPECT_TRUE(WaitFor([] { return EnumerateIpStackPipes().empty() && StackProcesses("default:ENET1").empty(); }));
    // Disabling again, or an interface never enabled, changes nothing.
    EXPECT_EQ(Enable("ENET1", false), 0);
    EXPECT_EQ(Enable("enet1", false), 0);
}

TEST_F(DaemonStacks, FailingStartLeavesNoEntry) {
    // The process that answers is not the one started: refused.
    WriteStackSettings("default:ENET5", {{"serverPid", 1}});
    EXPECT_EQ(Enable("ENET5", true), kelvrnipstackErrNameInUse);
    RemoveStackSettings("default:ENET5");
    EXPECT_TRUE(WaitFor([] { return StackProcesses("default:ENET5").empty(); }));
    // No entry: the next enable starts the stack.
    EXPECT_EQ(Enable("ENET5", true), 0);
    EXPECT_EQ(EnumerateIpStackPipes(), std::vector<std::string>{"default:enet5"});
    EXPECT_EQ(Enable("ENET5", false), 0);
}

TEST_F(DaemonStacks, TestStacksRunOneAfterAnotherAndAreGoneOnReturn) {
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    size_t mostAtOnce = 0;
    auto request = std::async(std::launch::async, [this] {
        return Request([](thrift::IpStackMgrClient& c) { c.TestCreateStacks("ENET2", 3); });
    });
    while (request.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
        const std::vector<std::string> names = EnumerateIpStackPipes();
        for (const std::string& name : names) {
            EXPECT_TRUE(std::regex_match(name, uuid)) << name;
            seen.insert(name);
        }
        mostAtOnce = std::max(mostAtOnce, names.size());
    }
    EXPECT_EQ(request.get(), 0);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(mostAtOnce, 3u);
    // Closed before the reply; the processes may take a moment to end.
    EXPECT_TRUE(WaitFor([] { return EnumerateIpStackPipes().empty(); }, 2000));

    EXPECT_EQ(Request([](thrift::IpStackMgrClient& c) { c.TestCreateStacks("ENET2", 0); }), 0);
    EXPECT_EQ(Request([](thrift::IpStackMgrClient& c) { c.TestCreateStacks("ENET2", -1); }), kelvrnipstackErrInternal);
}

}  // namespace
}  // namespace daemontest
