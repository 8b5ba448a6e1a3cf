// How SIGINT and SIGTERM end a run, and background mode.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "ProcessTestSupport.h"
#include "ipstack/shared/utilities.h"

namespace processtest {
namespace {

using namespace std::chrono_literals;

struct tSignalRow {
    std::string what;
    std::vector<int> signals;
    bool whileWaitingForKey;  // sent during initialisation, before the signal thread runs
    int endSignal;
};

TEST_F(ProcessTest, StopSignalsEndTheRunByThatSignalAfterCleanUp) {
    const std::vector<tSignalRow> rows = {
        {"SIGTERM while serving", {SIGTERM}, false, SIGTERM},
        {"SIGINT while serving", {SIGINT}, false, SIGINT},
        {"a second SIGTERM changes nothing", {SIGTERM, SIGTERM}, false, SIGTERM},
        {"SIGTERM during initialisation is acted on later", {SIGTERM}, true, SIGTERM},
    };
    std::vector<std::string> names;
    for (size_t i = 0; i < rows.size(); ++i) {
        names.push_back(FreshName("signal"));
        std::vector<std::string> arguments{"--", "-n", names.back()};
        // With wait the first-client watch is off: only the signal ends it.
        // The initialisation goes on after the signal: past the wait it
        // removes the name's leftover status file.
        if (rows[i].whileWaitingForKey) {
            arguments.push_back("-w");
            keltest::ScopedEnv tmpdir("TMPDIR", Tmpdir("s" + std::to_string(i)));
            keltest::writeFile(nKELVRNIPSTACK_LIB_23_8::GetStatusFilePath("kelvrnipstack:" + names.back()), "-13000\n{}");
        }
        Start("s" + std::to_string(i), arguments);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        tProgramRun& run = Run("s" + std::to_string(i));
        if (rows[i].whileWaitingForKey) {
            ASSERT_TRUE(keltest::waitFor([&] { return !run.Output().empty(); }));
            for (int signalNumber : rows[i].signals) run.Signal(signalNumber);
            run.Type("\n");
        } else {
            ASSERT_EQ(WaitForServedName(run.Pid()), "kelvrnipstack:" + names[i]);
            for (int signalNumber : rows[i].signals) run.Signal(signalNumber);
        }
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        tProgramRun& run = Run("s" + std::to_string(i));
        ASSERT_TRUE(run.WaitForEnd()) << run.Activity();
        EXPECT_EQ(run.EndSignal(), rows[i].endSignal);
        EXPECT_EQ(run.Errors(), "");
        EXPECT_EQ(FilesIn(Tmpdir("s" + std::to_string(i))), std::set<std::string>{});
    }
}

// The processes whose parent is this one.
std::set<pid_t> Children() { return ChildrenOf(::getpid()); }

std::string LinkTarget(pid_t pid, const std::string& entry) {
    char target[256] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/" + entry;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
}

// An adopted background process: ended by End, else killed and reaped at
// the end of the scope (started with -w, it would serve on).
class tAdopted {
public:
    explicit tAdopted(pid_t pid) : m_pid(pid) {}
    ~tAdopted() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    tAdopted(const tAdopted&) = delete;
    tAdopted& operator=(const tAdopted&) = delete;

    // Sends `signalNumber` and reaps it: its wait status, or -1.
    int End(int signalNumber) {
        ::kill(m_pid, signalNumber);
        int status = 0;
        const bool reaped = ::waitpid(m_pid, &status, 0) == m_pid;
        m_pid = -1;
        return reaped ? status : -1;
    }

private:
    pid_t m_pid;
};

struct tDaemonRow {
    std::string what;
    std::vector<std::string> arguments;
    std::vector<std::string> reexecuted;  // after argv[0]
    std::string argv0 = "";               // "": the program path
};

TEST_F(ProcessTest, BackgroundModeReExecutesWithoutItsOwnOptions) {
    // The background process is orphaned at once: this process adopts it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string name = FreshName("daemon");
    // With -w it waits for no first client: a slow look finds it serving.
    const std::vector<tDaemonRow> rows = {
        {"-d -- -n NAME keeps the --", {"-d", "--", "-n", name, "-w"}, {"--", "-n", name, "-w"}},
        {"--daemon with a plain argument", {"--daemon", "Stack1", "-w"}, {"Stack1", "-w"}},
        // Neither the working folder nor PATH leads to it after daemon(3).
        {"a bare program name as argv[0]", {"-d", "--", "-n", name + "-bare", "-w"},
         {"--", "-n", name + "-bare", "-w"}, "kelvrnipstackp"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        const std::string argv0 = rows[i].argv0.empty() ? kProgram : rows[i].argv0;
        tProgramRun& run = Start("d" + std::to_string(i), rows[i].arguments, kProgram, argv0);
        ASSERT_TRUE(LetGo(run)) << run.Activity();
        ASSERT_TRUE(run.WaitForEnd()) << run.Activity();
        EXPECT_EQ(run.ExitCode(), 0);
        pid_t background = -1;
        ASSERT_TRUE(keltest::waitFor([&] {
            for (pid_t child : Children()) {
                const std::vector<std::string> arguments = ProcStrings(child, "cmdline");
                if (!arguments.empty() && arguments[0] == argv0) background = child;
            }
            return background > 0;
        }));
        tAdopted adopted(background);
        std::vector<std::string> expected{argv0};
        expected.insert(expected.end(), rows[i].reexecuted.begin(), rows[i].reexecuted.end());
        // Found between daemon(3) and the re-execution it still shows the
        // first image's arguments, or none.
        std::vector<std::string> arguments;
        keltest::waitFor([&] {
            arguments = ProcStrings(background, "cmdline");
            return arguments == expected;
        });
        EXPECT_EQ(arguments, expected);
        EXPECT_EQ(LinkTarget(background, "cwd"), "/");
        EXPECT_EQ(LinkTarget(background, "fd/2"), "/dev/null");
        const std::string served = WaitForServedName(background);
        if (rows[i].reexecuted[0] == "--") {
            EXPECT_EQ(served, "kelvrnipstack:" + rows[i].reexecuted[2]);
        } else {
            EXPECT_TRUE(IsUniqueIpcName(served)) << served;
        }
        const int status = adopted.End(SIGTERM);
        EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The working folder of this process for the scope.
class tWorkingFolder {
public:
    explicit tWorkingFolder(const std::string& folder) : m_saved(::get_current_dir_name()) {
        if (m_saved == nullptr || ::chdir(folder.c_str()) != 0) throw std::runtime_error("cannot change folder");
    }
    ~tWorkingFolder() {
        if (::chdir(m_saved) != 0) std::perror("chdir back");
        std::free(m_saved);
    }
    tWorkingFolder(const tWorkingFolder&) = delete;
    tWorkingFolder& operator=(const tWorkingFolder&) = delete;

private:
    char* m_saved;
};

struct tBackgroundStart {
    std::string what;
    std::vector<std::string> arguments;  // after -d --
    int exitCode;
    std::string error;  // a part of what the start printed; "" for nothing
};

// A background start resolves its paths where it was started and does all
// that can fail before it detaches: it exits 0 only once the program
// serves, else 1 with the program's error on its standard error.
TEST_F(ProcessTest, BackgroundStartSucceedsOnlyOnceItServes) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string good = File("relative-good.json", R"({"vornInterfaces": []})");
    File("relative-huge.json", R"({"vornTxStreamBufferSize": -1, "vornInterfaces": []})");
    const std::string folder = good.substr(0, good.rfind('/'));
    const std::string served = FreshName("bg-served");
    const std::vector<tBackgroundStart> starts = {
        // With -w it waits for no first client: a slow look finds it serving.
        {"a configuration by a relative path", {"-n", served, "-c", "relative-good.json", "-w"}, 0, ""},
        {"a relative path that leads nowhere", {"-n", FreshName("bg-missing"), "-c", "missing.json"}, 1,
         "Error opening config file"},
        {"a number out of its range", {"-n", FreshName("bg-huge"), "-c", "relative-huge.json"}, 1,
         "vornTxStreamBufferSize"},
        {"an option the program refuses", {"-n", FreshName("bg-option"), "--unknown"}, 1, "Error: "},
    };
    for (size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(starts[i].what);
        std::vector<std::string> arguments{"-d", "--"};
        arguments.insert(arguments.end(), starts[i].arguments.begin(), starts[i].arguments.end());
        const std::string tag = "bg" + std::to_string(i);
        {
            const tWorkingFolder here(folder);
            Start(tag, arguments);
        }
        tProgramRun& run = Run(tag);
        if (starts[i].exitCode == 0) {
            ASSERT_TRUE(LetGo(run)) << run.Activity();
        }
        ASSERT_TRUE(run.WaitForEnd()) << run.Activity();
        EXPECT_EQ(run.ExitCode(), starts[i].exitCode) << run.Errors();
        if (starts[i].error.empty()) {
            EXPECT_EQ(run.Errors(), "");
        } else {
            EXPECT_NE(run.Errors().find(starts[i].error), std::string::npos) << run.Errors();
        }
        // What is left: the one background process of a start that serves.
        const std::set<pid_t> left = Children();
        if (starts[i].exitCode != 0) {
            EXPECT_TRUE(left.empty()) << left.size();
            continue;
        }
        ASSERT_EQ(left.size(), 1u);
        const pid_t background = *left.begin();
        tAdopted adopted(background);
        EXPECT_EQ(ServedNamesOf(background), std::set<std::string>{"kelvrnipstack:" + served});
        EXPECT_EQ(LinkTarget(background, "cwd"), "/");
        EXPECT_NE(adopted.End(SIGTERM), -1);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace processtest
