// Default stacks and test stacks of kelvrnipstackd, on kelsim-stackp
// started through the daemon's own stack list.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <fstream>
#include <regex>
#include <set>

#include "DaemonFixture.h"
#include "ipstack/ipc/tIpcClientIpStackMgr.h"
#include "ipstack/service/EnumerateIpStackPipes.h"
#include "ipstack/stack/tIpStackList.h"
#include "ipstack/stack/product/ProductStackFixture.h"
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

// The installed stack program replaced, for the scope, by a script that
// counts its starts in a file and lets the second one exit with `code`
// after the daemon attached (a status file telling why).
class tSecondStartFails {
public:
    explicit tSecondStartFails(int32_t code) : m_installed(producttest::InstalledStackProgram()) {
        const std::string failing = m_dir.file("second.json");
        keltest::writeFile(failing, nlohmann::json{{"exitAfterFirstAttach",
                                                    {{"code", code}, {"json", R"({"why":"second start"})"}}}}
                                        .dump());
        if (::rename(m_installed.c_str(), (m_installed + ".away").c_str()) != 0) return;
        m_moved = true;
        keltest::writeFile(m_installed,
                           "#!/bin/bash\n"
                           "n=$(( $(cat '" + Starts() + "' 2>/dev/null || echo 0) + 1 ))\n"
                           "echo $n > '" + Starts() + "'\n"
                           // The failing start waits a little, so a test that watches
                           // for the first stack's pipe sees it on a loaded machine too.
                           "if [ $n = 2 ]; then sleep 0.5; exec -a \"$0\" '" KEL_BINARY_DIR "/bin/kelsim-stackp' \"$@\" -f '" +
                               failing + "'; fi\n"
                           "exec -a \"$0\" '" KEL_BINARY_DIR "/bin/kelsim-stackp' \"$@\"\n");
        ::chmod(m_installed.c_str(), 0755);
    }
    ~tSecondStartFails() {
        if (!m_moved) return;
        ::unlink(m_installed.c_str());
        ::rename((m_installed + ".away").c_str(), m_installed.c_str());
    }
    tSecondStartFails(const tSecondStartFails&) = delete;
    tSecondStartFails& operator=(const tSecondStartFails&) = delete;

    bool Installed() const { return m_moved; }
    int StartCount() const {
        std::ifstream in(Starts());
        int count = 0;
        in >> count;
        return count;
    }

private:
    std::string Starts() const { return m_dir.file("starts"); }

    keltest::TempDir m_dir;
    std::string m_installed;
    bool m_moved = false;
};

TEST_F(DaemonStacks, WhenTheSecondOfThreeTestStacksFailsTheFirstIsClosedAndItsStatusReturned) {
    tSecondStartFails script(kelvrnipstackErrConfigBadValue);
    ASSERT_TRUE(script.Installed());
    std::set<std::string> seen;
    auto request = std::async(std::launch::async, [this] {
        return Request([](thrift::IpStackMgrClient& c) { c.TestCreateStacks("ENET2", 3); });
    });
    while (request.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
        for (const std::string& name : EnumerateIpStackPipes()) seen.insert(name);
    }
    EXPECT_EQ(request.get(), kelvrnipstackErrConfigBadValue);
    EXPECT_EQ(script.StartCount(), 2) << "no third start after the failure";
    EXPECT_FALSE(seen.empty()) << "the first stack ran";
    // The first one closed again, the failed one killed: none left running.
    EXPECT_TRUE(WaitFor([] { return EnumerateIpStackPipes().empty(); }, 2000));
    for (const std::string& name : seen) EXPECT_TRUE(WaitFor([&] { return StackProcesses(name).empty(); })) << name;
    // The daemon goes on serving.
    EXPECT_EQ(Request([](thrift::IpStackMgrClient& c) { c.TestCreateStacks("ENET2", 1); }), 0);
    EXPECT_EQ(script.StartCount(), 3);
}

}  // namespace
}  // namespace daemontest
