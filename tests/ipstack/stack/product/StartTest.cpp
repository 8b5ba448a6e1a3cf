// Start of a stack process through the real launch path, and the ways a
// start fails. No start leaves a process or a zombie behind.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "ProductStackFixture.h"
#include "ipstack/ipc/FakeStackProcess.h"
#include "ipstack/ipc/tIpcStackConnection.h"
#include "ipstack/shared/StartupStderr.h"
#include "kelvrnipstackStatus.h"
#include "support/PeerProgram.h"
#include "support/Wait.h"

namespace producttest {
namespace {

struct tEndedBeforeListening;

class StartTest : public ProductStackTest {
protected:
    // Starts a client whose child ends before it listens, as `c` has it,
    // with the connection's `window`, and checks that the start fails at
    // once with `c`'s code and report and leaves no child behind.
    void ExpectEndedBeforeListening(const tEndedBeforeListening& c,
                                    std::chrono::milliseconds window = std::chrono::minutes(10));
};

TEST_F(StartTest, ChildGetsTheLaunchPathTheLowerCasedNameAndOnlyTheAllowedEnvironment) {
    keltest::ScopedEnv marker("KELVORN_TEST_NOT_PASSED", std::string("1"));
#ifdef KELVRNIPSTACK_SPAWN_KEEPS_LIBRARY_PATH
    // The run's sanitizer options, or harmless ones: the child reports as this process does.
    const auto optionsOr = [](const char* name, const char* fallback) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : fallback);
    };
    keltest::ScopedEnv asanOptions("ASAN_OPTIONS", optionsOr("ASAN_OPTIONS", "detect_leaks=1"));
    keltest::ScopedEnv tsanOptions("TSAN_OPTIONS", optionsOr("TSAN_OPTIONS", "report_bugs=1"));
#endif
    const std::string name = "Mixed-" + FreshStackName();
    tVornStackClient client(3, name);
    WriteFakeSettings(client.GetIpcName());
    client.StartStackProcess("{}");
    const pid_t pid = static_cast<pid_t>(client.GetStackProcessId());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ChildrenOfThisProcess(), std::set<pid_t>{pid});

    const std::vector<std::string> expectedArguments{InstalledStackProgram(), "--", "-n", client.GetName()};
    EXPECT_EQ(ProcFileStrings(pid, "cmdline"), expectedArguments);
    EXPECT_NE(client.GetName(), name);

    std::set<std::string> allowed{"TMPDIR=" + Root() + "/tmp", "KELVORN_SYSROOT=" + Root(),
                                  std::string(kStartupStderrVariable) + "=" + std::to_string(kStartupStderrFd)};
#ifdef KELVRNIPSTACK_SPAWN_KEEPS_LIBRARY_PATH
    if (const char* path = std::getenv("LD_LIBRARY_PATH")) allowed.insert(std::string("LD_LIBRARY_PATH=") + path);
    allowed.insert(std::string("ASAN_OPTIONS=") + std::getenv("ASAN_OPTIONS"));
    allowed.insert(std::string("TSAN_OPTIONS=") + std::getenv("TSAN_OPTIONS"));
#endif
    const std::vector<std::string> environment = ProcFileStrings(pid, "environ");
    EXPECT_EQ(std::set<std::string>(environment.begin(), environment.end()), allowed);
    EXPECT_EQ(FakeCalls(client.GetIpcName(), "InitializeIpStack").size(), 1u);

    // Serving, it writes to this process's standard error, not to the
    // start-up pipe, and has closed the descriptor it came back on.
    EXPECT_EQ(keltest::StandardErrorMismatch(pid), "");

    Close(client);
    EXPECT_EQ(ProcessState(pid), 0) << "the ended stack process was reaped";
}

TEST_F(StartTest, EmptyTmpdirIsPassedAsIt) {
    keltest::ScopedEnv tmpdir("TMPDIR", std::string());
    auto client = std::make_unique<tVornStackClient>(1, FreshStackName());
    client->StartStackProcess("{}");
    const pid_t pid = static_cast<pid_t>(client->GetStackProcessId());
    const std::vector<std::string> environment = ProcFileStrings(pid, "environ");
    EXPECT_NE(std::find(environment.begin(), environment.end(), "TMPDIR="), environment.end());
    Close(*client);
}

TEST_F(StartTest, NameAlreadyServedSpawnsNothing) {
    auto first = Started();
    const pid_t running = static_cast<pid_t>(first->GetStackProcessId());
    tVornStackClient second(2, first->GetName());
    EXPECT_EQ(ThrownCode([&] { second.StartStackProcess("{}"); }), kelvrnipstackErrNameInUse);
    EXPECT_EQ(ChildrenOfThisProcess(), std::set<pid_t>{running});
    EXPECT_EQ(second.GetStackProcessId(), 0);
    Close(*first);
}

// A stack process of the name that answers every attachment with "shutting
// down" still counts as running: nothing is spawned.
TEST_F(StartTest, AStackProcessStillShuttingDownSpawnsNothing) {
    const std::string name = FreshStackName();
    ipctest::tFakeStackProcess stopping(name, {{"attachError", kelvrnipstackErrShuttingDown}});
    const std::set<pid_t> before = ChildrenOfThisProcess();
    tVornStackClient client(4, name);
    ASSERT_EQ(client.GetIpcName(), stopping.IpcName());
    EXPECT_EQ(ThrownCode([&] { client.StartStackProcess("{}"); }), kelvrnipstackErrNameInUse);
    EXPECT_EQ(ChildrenOfThisProcess(), before);
    EXPECT_EQ(client.GetStackProcessId(), 0);
}

struct tFailedStart {
    const char* what;
    nlohmann::json settings;
    std::string configuration;
    int32_t code;
};

TEST_F(StartTest, FailedStartsReportTheirCodeAndKillTheirChild) {
    const tFailedStart cases[] = {
        {"a foreign server pid", {{"serverPid", 1}}, "{}", kelvrnipstackErrNameInUse},
        {"AttachClient answers shutting down", {{"attachError", kelvrnipstackErrShuttingDown}}, "{}",
         kelvrnipstackErrNameInUse},
        {"exit after the first attach with a status file",
         {{"exitAfterFirstAttach", {{"code", kelvrnipstackErrConfigBadValue}, {"json", R"({"why":"bad port"})"}}}},
         "{}",
         kelvrnipstackErrConfigBadValue},
        {"a status file after the first attach, and later attaches answered shutting down",
         {{"exitAfterFirstAttach",
           {{"code", kelvrnipstackErrConfigBadValue}, {"json", R"({"why":"bad port"})"}, {"lingers", true}}}},
         "{}",
         kelvrnipstackErrConfigBadValue},
        {"a status file, and the first attach never answered",
         {{"exitAfterFirstAttach",
           {{"code", kelvrnipstackErrConfigBadValue}, {"json", R"({"why":"bad port"})"}, {"unanswered", true}}}},
         "{}",
         kelvrnipstackErrConfigBadValue},
        {"a refused configuration", nlohmann::json::object(), "not json", kelvrnipstackErrConfigNotJson},
    };
    for (const tFailedStart& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = NewClient(c.settings);
        kelerr::Status caught;
        try {
            client->StartStackProcess(c.configuration);
            ADD_FAILURE() << "started";
        } catch (const kelerr::Exception& e) {
            caught.SetCode(e.GetCode());
        } catch (const thrift::IpcException& e) {
            caught.SetCode(e.code);
        }
        EXPECT_EQ(caught.GetCode(), c.code);
        EXPECT_TRUE(ChildrenOfThisProcess().empty()) << "the child was killed and reaped";
    }
}

TEST_F(StartTest, StatusFileDetailTravelsWithItsCode) {
    auto client = NewClient({{"exitAfterFirstAttach", {{"code", kelvrnipstackErrConfigBadValue},
                                                       {"json", R"({"why":"bad port"})"}}}});
    try {
        client->StartStackProcess("{}");
        FAIL() << "started";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), kelvrnipstackErrConfigBadValue);
        EXPECT_EQ(nlohmann::json::parse(e.GetStatus().GetJson()).value("why", ""), "bad port");
    }
}

// The translator's report items of a status detail, "type:usage=value" each.
std::vector<std::string> ReportItems(const kelerr::Status& status) {
    std::vector<std::string> items;
    const nlohmann::json detail = nlohmann::json::parse(status.GetJson());
    if (!detail.contains("translator_info")) return items;
    for (const nlohmann::json& item : detail["translator_info"].value("ordered_data", nlohmann::json::array())) {
        std::string text = item.value("type", "") + ":" + item.value("usage", "");
        if (item.contains("value")) text += "=" + item["value"].dump();
        items.push_back(text);
    }
    return items;
}

struct tEndedBeforeListening {
    std::string what;
    nlohmann::json settings;
    int32_t code;
    std::vector<std::string> report;
    std::string program;  // at the launch path instead of the fake, when given
};

// Puts `program` at the launch path for the scope.
class tInstalledInstead {
public:
    explicit tInstalledInstead(const std::string& program) {
        if (::rename(InstalledStackProgram().c_str(), Aside().c_str()) != 0)
            throw std::runtime_error("cannot move the fake aside");
        if (::symlink(program.c_str(), InstalledStackProgram().c_str()) != 0) {
            ::rename(Aside().c_str(), InstalledStackProgram().c_str());
            throw std::runtime_error("cannot install " + program);
        }
    }
    ~tInstalledInstead() {
        ::unlink(InstalledStackProgram().c_str());
        ::rename(Aside().c_str(), InstalledStackProgram().c_str());
    }
    tInstalledInstead(const tInstalledInstead&) = delete;
    tInstalledInstead& operator=(const tInstalledInstead&) = delete;

private:
    static std::string Aside() { return InstalledStackProgram() + ".aside"; }
};

// What the loader prints for the launch path when it cannot find `library`.
std::string LoaderLine(const std::string& library) {
    return InstalledStackProgram() + ": error while loading shared libraries: " + library +
           ": cannot open shared object file: No such file or directory";
}

void StartTest::ExpectEndedBeforeListening(const tEndedBeforeListening& c, std::chrono::milliseconds window) {
    SCOPED_TRACE(c.what);
    std::optional<tInstalledInstead> instead;
    if (!c.program.empty()) instead.emplace(c.program);
    tVornStackClient::tTimings timings;
    timings.openWindow = window;
    auto client = NewClient(c.settings, timings);
    WriteStatusFileFor(client->GetIpcName(), kelvrnipstackErrTooLarge, "{}");
    const auto start = std::chrono::steady_clock::now();
    kelerr::Status caught;
    try {
        client->StartStackProcess("{}");
        ADD_FAILURE() << "started";
    } catch (const kelerr::Exception& e) {
        caught = e.GetStatus();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, keltest::kWaitTimeout) << "reported before the window";
    EXPECT_EQ(caught.GetCode(), c.code) << caught.GetJson();
    EXPECT_EQ(ReportItems(caught), c.report) << caught.GetJson();
    EXPECT_TRUE(ChildrenOfThisProcess().empty()) << "the child was reaped";
}

// A child that ends before it listens is reported as soon as it has ended,
// not after the connection's window, with the line it printed before main
// (the loader's, for a program that cannot be loaded); a status file of an
// earlier process of the name is not taken for its own.
TEST_F(StartTest, ChildThatEndsBeforeItListensIsReportedAtOnceWithHowItEnded) {
    const tEndedBeforeListening cases[] = {
        {"an exit status",
         {{"exitBeforeListen", 3}},
         kelvrnipstackErrIpcBroken,
         {"elaboration:ipstack_kElaborationStackProcessEnded", "usage:ipstack_kUsageTypeExitStatus=3"},
         ""},
        {"the loader's exit status",
         {{"exitBeforeListen", 127}},
         kelvrnipstackErrIpcBroken,
         {"elaboration:ipstack_kElaborationStackProcessNotLoaded", "usage:ipstack_kUsageTypeExitStatus=127"},
         ""},
        {"a program the loader cannot start",
         nlohmann::json::object(),
         kelvrnipstackErrIpcBroken,
         {"elaboration:ipstack_kElaborationStackProcessNotLoaded", "usage:ipstack_kUsageTypeExitStatus=127",
          "usage:ipstack_kUsageTypeErrorLine=" + nlohmann::json(LoaderLine(KEL_NOT_LOADED_LIBRARY)).dump()},
         KEL_NOT_LOADED_PROGRAM},
        {"a signal",
         {{"signalBeforeListen", SIGKILL}},
         kelvrnipstackErrIpcBroken,
         {"elaboration:ipstack_kElaborationStackProcessEnded", "usage:ipstack_kUsageTypeEndSignal=9"},
         ""},
        {"its own status file",
         {{"exitBeforeListen", 1},
          {"exitBeforeListenStatus", {{"code", kelvrnipstackErrConfigBadValue}, {"json", R"({"why":"bad port"})"}}}},
         kelvrnipstackErrConfigBadValue,
         {"elaboration:ipstack_kElaborationStackProcessEnded", "usage:ipstack_kUsageTypeExitStatus=1"},
         ""},
    };
    for (const tEndedBeforeListening& c : cases) ExpectEndedBeforeListening(c);
}

// SIGCHLD ignored for the scope: the system reaps every child at its end.
class tChildSignalIgnored {
public:
    tChildSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        if (::sigaction(SIGCHLD, &ignore, &m_saved) != 0) throw std::runtime_error("cannot ignore SIGCHLD");
    }
    ~tChildSignalIgnored() { ::sigaction(SIGCHLD, &m_saved, nullptr); }
    tChildSignalIgnored(const tChildSignalIgnored&) = delete;
    tChildSignalIgnored& operator=(const tChildSignalIgnored&) = delete;

private:
    struct sigaction m_saved {};
};

// In a host that ignores SIGCHLD the child's end is told all the same, at
// once; how it ended is the system's to know, so the report says only
// that it ended (and the line it printed).
TEST_F(StartTest, ChildThatEndsBeforeItListensInAHostIgnoringSigchldIsReportedAtOnce) {
    const tChildSignalIgnored ignored;
    const tEndedBeforeListening cases[] = {
        {"an exit status", {{"exitBeforeListen", 3}}, kelvrnipstackErrIpcBroken,
         {"elaboration:ipstack_kElaborationStackProcessEnded"}, ""},
        {"a program the loader cannot start",
         nlohmann::json::object(),
         kelvrnipstackErrIpcBroken,
         {"elaboration:ipstack_kElaborationStackProcessEnded",
          "usage:ipstack_kUsageTypeErrorLine=" + nlohmann::json(LoaderLine(KEL_NOT_LOADED_LIBRARY)).dump()},
         KEL_NOT_LOADED_PROGRAM},
        {"a signal", {{"signalBeforeListen", SIGKILL}}, kelvrnipstackErrIpcBroken,
         {"elaboration:ipstack_kElaborationStackProcessEnded"}, ""},
        {"its own status file",
         {{"exitBeforeListen", 1},
          {"exitBeforeListenStatus", {{"code", kelvrnipstackErrConfigBadValue}, {"json", R"({"why":"bad port"})"}}}},
         kelvrnipstackErrConfigBadValue,
         {"elaboration:ipstack_kElaborationStackProcessEnded"},
         ""},
    };
    // Twice the wait: a start that waited out the window fails the test.
    for (const tEndedBeforeListening& c : cases) ExpectEndedBeforeListening(c, 2 * keltest::kWaitTimeout);
}

TEST_F(StartTest, ChildThatDoesNotListenWithinTheWindowFailsAndIsKilled) {
    tVornStackClient::tTimings timings;
    timings.openWindow = std::chrono::milliseconds(300);
    auto client = NewClient({{"listenDelayMs", 600000}}, timings);
    EXPECT_EQ(ThrownCode([&] { client->StartStackProcess("{}"); }), kelvrnipstackErrIpcBroken);
    EXPECT_TRUE(ChildrenOfThisProcess().empty());
}

TEST_F(StartTest, MissingProgramIsAProcessError) {
    const std::string installed = InstalledStackProgram();
    ASSERT_EQ(::rename(installed.c_str(), (installed + ".away").c_str()), 0);
    auto client = NewClient();
    bool processError = false;
    std::string what;
    try {
        client->StartStackProcess("{}");
    } catch (const std::system_error& e) {
        processError = e.code().value() == ENOENT;
        what = e.what();
    }
    ASSERT_EQ(::rename((installed + ".away").c_str(), installed.c_str()), 0);
    EXPECT_TRUE(processError);
    // The report names the launch path it tried.
    EXPECT_NE(what.find(installed), std::string::npos) << what;
    EXPECT_TRUE(ChildrenOfThisProcess().empty());
}

TEST_F(StartTest, TwoProcessesStartingOneNameAtOnceOneWins) {
    // Both children wait before they listen, so both starts pass the check
    // for a running process and spawn.
    const std::string name = FreshStackName();
    WriteFakeSettings(kIpcNamePrefix + name, {{"listenDelayMs", 1000}});
    const auto start = [&name](int goRead, int reportWrite) {
        ReadByte(goRead);
        tVornStackClient client(1, name);
        const int32_t code = ThrownCode([&] { client.StartStackProcess("{}"); });
        WriteByte(reportWrite, code == 0 ? 'w' : code == kelvrnipstackErrNameInUse ? 'l' : 'x');
        const bool ownChildLeft = !ChildrenOfThisProcess().empty();
        if (code == 0) {
            ReadByte(goRead);  // until the test is done with the pair
            Close(client);
        }
        return (code == 0 ? 0 : 1) + (ChildrenOfThisProcess().empty() ? 0 : 10) + (code != 0 && ownChildLeft ? 20 : 0);
    };
    tForkedProcess first(start);
    tForkedProcess second(start);
    first.Go();
    second.Go();
    const int firstResult = first.Report();
    const int secondResult = second.Report();
    EXPECT_EQ(std::min(firstResult, secondResult), 'l');
    EXPECT_EQ(std::max(firstResult, secondResult), 'w');
    const int firstExit = first.Finish();
    const int secondExit = second.Finish();
    EXPECT_EQ(std::min(firstExit, secondExit), 0) << "the winner closed its stack and reaped its child";
    EXPECT_EQ(std::max(firstExit, secondExit), 1) << "the loser killed and reaped its own child";
}

}  // namespace
}  // namespace producttest
