// Default stacks and test stacks of kelvrnipstackd, on kelsim-stackp
// started through the daemon's own stack list.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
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

// The sockets and pipes that the descriptors of `pid` from `first` on lead
// to, as /proc names them ("socket:[inode]", "pipe:[inode]").
std::set<std::string> SocketsAndPipesOf(pid_t pid, int first) {
    std::set<std::string> files;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
        if (std::stoi(entry.path().filename().string()) < first) continue;
        std::error_code gone;  // closed meanwhile
        const std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
        if (target.rfind("socket:", 0) == 0 || target.rfind("pipe:", 0) == 0) files.insert(target);
    }
    if (failure) files.insert("unreadable " + folder);
    return files;
}

// A default stack's process holds none of the daemon's descriptors beyond
// the standard streams: no connection, no listener, no interrupt pair of
// its server.
TEST_F(DaemonStacks, ADefaultStacksProcessHoldsNoneOfTheDaemonsDescriptors) {
    ASSERT_EQ(Enable("ENET3", true), 0);
    const std::vector<pid_t> stacks = StackProcesses("default:ENET3");
    ASSERT_EQ(stacks.size(), 1u);
    const std::set<std::string> daemons = SocketsAndPipesOf(daemon.Pid(), 0);
    ASSERT_FALSE(daemons.empty());
    std::vector<std::string> shared;
    for (const std::string& file : SocketsAndPipesOf(stacks.front(), STDERR_FILENO + 1))
        if (daemons.count(file) != 0) shared.push_back(file);
    EXPECT_EQ(shared, std::vector<std::string>{});
    EXPECT_EQ(Enable("ENET3", false), 0);
    EXPECT_TRUE(WaitFor([] { return StackProcesses("default:ENET3").empty(); }));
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

// The installed stack program replaced, for the scope, by a bash script
// (`body` follows its first line).
class tStackProgramScript {
public:
    explicit tStackProgramScript(const std::string& body) : m_installed(producttest::InstalledStackProgram()) {
        if (::rename(m_installed.c_str(), (m_installed + ".away").c_str()) != 0) return;
        m_moved = true;
        keltest::writeFile(m_installed, "#!/bin/bash\n" + body);
        ::chmod(m_installed.c_str(), 0755);
    }
    ~tStackProgramScript() {
        if (!m_moved) return;
        ::unlink(m_installed.c_str());
        ::rename((m_installed + ".away").c_str(), m_installed.c_str());
    }
    tStackProgramScript(const tStackProgramScript&) = delete;
    tStackProgramScript& operator=(const tStackProgramScript&) = delete;

    bool Installed() const { return m_moved; }

private:
    std::string m_installed;
    bool m_moved = false;
};

// Every start of the stack program with its arguments, and what each stack
// logs ("listen" as it starts serving, "stopped" at its end), in one file in
// the order written.
class tLoggedStacks {
public:
    tLoggedStacks() : m_script(Script(m_dir)) {}

    bool Installed() const { return m_script.Installed(); }
    // Lets the second start go on.
    void FirstSeen() const { keltest::writeFile(m_dir.file("first-seen"), ""); }
    std::vector<std::string> Lines() const {
        std::ifstream in(m_dir.file("log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    static std::string Script(const keltest::TempDir& dir) {
        const std::string log = dir.file("log");
        const std::string settings = dir.file("settings.json");
        keltest::writeFile(settings, nlohmann::json{{"log", log}}.dump());
        return "echo \"start $*\" >> '" + log + "'\n"
               "exec -a \"$0\" '" KEL_BINARY_DIR "/bin/kelsim-stackp' \"$@\" -f '" + settings + "'\n";
    }

    keltest::TempDir m_dir;
    tStackProgramScript m_script;
};

TEST_F(DaemonStacks, TestStacksRunOneAfterAnotherAndAreGoneOnReturn) {
    tLoggedStacks stacks;
    ASSERT_TRUE(stacks.Installed());
    EXPECT_EQ(Request([](thrift::IpStackMgrClient& c) { c.TestCreateStacks("ENET2", 3); }), 0);
    // Closed before the reply; the processes may take a moment to end.
    EXPECT_TRUE(WaitFor([] { return EnumerateIpStackPipes().empty(); }, 2000));
    const auto stopped = [&] {
        const std::vector<std::string> lines = stacks.Lines();
        return std::count(lines.begin(), lines.end(), "stopped");
    };
    EXPECT_TRUE(WaitFor([&] { return stopped() == 3; }, 2000)) << stopped();

    // Each stack under a random name of its own; the three all ran before
    // the first one ended.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> names;
    size_t running = 0;
    size_t mostAtOnce = 0;
    std::string log;
    for (const std::string& line : stacks.Lines()) {
        log += line + "\n";
        std::smatch name;
        if (line.rfind("start ", 0) == 0) {
            EXPECT_TRUE(std::regex_search(line, name, uuid)) << line;
            names.insert(name.str());
        } else if (line == "listen") {
            mostAtOnce = std::max(mostAtOnce, ++running);
        } else if (line == "stopped" && running > 0) {
            --running;
        }
    }
    EXPECT_EQ(names.size(), 3u) << log;
    EXPECT_EQ(mostAtOnce, 3u) << log;

    EXPECT_EQ(Request([](thrift::IpStackMgrClient& c) { c.TestCreateStacks("ENET2", 0); }), 0);
    EXPECT_EQ(Request([](thrift::IpStackMgrClient& c) { c.TestCreateStacks("ENET2", -1); }), kelvrnipstackErrInternal);
    const std::vector<std::string> lines = stacks.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("start ", 0) == 0; }),
              3)
        << "no start for a count of 0 or -1";
}

// Counts its starts in a file and lets the second one exit with `code`
// after the daemon attached (a status file telling why).
class tSecondStartFails {
public:
    explicit tSecondStartFails(int32_t code) : m_script(Script(m_dir, code)) {}

    bool Installed() const { return m_script.Installed(); }
    // Lets the second start go on.
    void FirstSeen() const { keltest::writeFile(m_dir.file("first-seen"), ""); }
    int StartCount() const {
        std::ifstream in(m_dir.file("starts"));
        int count = 0;
        in >> count;
        return count;
    }

private:
    static std::string Script(const keltest::TempDir& dir, int32_t code) {
        const std::string failing = dir.file("second.json");
        keltest::writeFile(failing, nlohmann::json{{"exitAfterFirstAttach",
                                                    {{"code", code}, {"json", R"({"why":"second start"})"}}}}
                                        .dump());
        const std::string starts = dir.file("starts");
        return "n=$(( $(cat '" + starts + "' 2>/dev/null || echo 0) + 1 ))\n"
               "echo $n > '" + starts + "'\n"
               // The failing start waits until the test has seen the first
               // stack's pipe (up to 20 s), so a loaded machine sees it too.
               "if [ $n = 2 ]; then i=0; while [ ! -e '" + dir.file("first-seen") + "' ] && [ $i -lt 2000 ]; "
               "do sleep 0.01; i=$((i + 1)); done; exec -a \"$0\" '" KEL_BINARY_DIR "/bin/kelsim-stackp' \"$@\" -f '" +
               failing + "'; fi\n"
               "exec -a \"$0\" '" KEL_BINARY_DIR "/bin/kelsim-stackp' \"$@\"\n";
    }

    keltest::TempDir m_dir;
    tStackProgramScript m_script;
};

TEST_F(DaemonStacks, WhenTheSecondOfThreeTestStacksFailsTheFirstIsClosedAndItsStatusReturned) {
    tSecondStartFails script(kelvrnipstackErrConfigBadValue);
    ASSERT_TRUE(script.Installed());
    std::set<std::string> seen;
    auto request = std::async(std::launch::async, [this] {
        return Request([](thrift::IpStackMgrClient& c) { c.TestCreateStacks("ENET2", 3); });
    });
    while (request.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
        const bool before = seen.empty();
        for (const std::string& name : EnumerateIpStackPipes()) seen.insert(name);
        if (before && !seen.empty()) script.FirstSeen();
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
