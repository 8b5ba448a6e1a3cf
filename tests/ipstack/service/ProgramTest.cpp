// kelvrnipstackd's command line, signals and exit statuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "DaemonFixture.h"
#include "ipstack/ipc/tIpcClientIpStackMgr.h"
#include "ipstack/service/EnumerateIpStackPipes.h"
#include "support/NetNamespace.h"
#include "support/PeerProgram.h"

namespace daemontest {
namespace {

// Compared whole with the daemon's standard output, so a change to a word, a space or a line end
// in the help text has to be made here as well.
constexpr char kUsage[] =
    "Usage: kelvrnipstackd [OPTIONS]\n"
    "  -d, --daemon   use daemon(3) to run in the background\n"
    "  -h, --help     display this help and exit\n";

// Exit codes lie between 0 and 255, so the -1 for a process that was ended by a signal can't match
// an expected code.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
// 0 is no signal number, so a daemon that exits normally, even with status 0, fails a comparison
// with SIGTERM or SIGINT.
int EndingSignal(int status) { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }

TEST(DaemonProgram, OptionsThatEndAtOnce) {
    KEL_REQUIRE_NETNS();
    const std::string hint = std::string("Try `") + kDaemonProgram + " --help' for more information.\n";
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string output;
        // Only the end of the error output is compared, so other text may come before the hint,
        // and an empty value accepts whatever was written.
        std::string errorsEnd;
    } rows[] = {
        {{"-h"}, 0, kUsage, ""},
        {{"--help"}, 0, kUsage, ""},
        {{"-d", "-h"}, 0, kUsage, ""},
        {{"-h", "-d"}, 0, kUsage, ""},
        {{"--daemon", "--help", "extra"}, 0, kUsage, ""},
        {{"-x"}, 1, "", hint},
        {{"--unknown"}, 1, "", hint},
        {{"-d", "-x"}, 1, "", hint},
    };
    for (const auto& row : rows) {
        const std::string what = ::testing::PrintToString(row.arguments);
        tDaemonProcess daemon;
        daemon.Start(row.arguments);
        EXPECT_EQ(ExitCode(daemon.Wait()), row.exitCode) << what;
        EXPECT_EQ(daemon.Output(), row.output) << what;
        const std::string errors = daemon.Errors();
        // The size is tested first because the subtraction is unsigned: with output shorter than
        // the expected end it would wrap, and compare would throw for a position past the end.
        EXPECT_TRUE(errors.size() >= row.errorsEnd.size() &&
                    errors.compare(errors.size() - row.errorsEnd.size(), row.errorsEnd.size(), row.errorsEnd) == 0)
            << what << ": " << errors;
        EXPECT_FALSE(DaemonAnswers()) << what;
    }
}

TEST(DaemonProgram, ExtraArgumentsAreIgnoredAndSigtermEndsByTheSignal) {
    KEL_REQUIRE_NETNS();
    tDaemonProcess daemon;
    // The same -x that ends the daemon with status 1 in the table above is accepted here, because
    // it stands behind a plain argument.
    ASSERT_TRUE(daemon.StartServing({"extra", "-x"}));
    // The wait status must show death by SIGTERM; a daemon that caught the signal and then
    // returned from main would give 0 here.
    EXPECT_EQ(EndingSignal(daemon.Signal(SIGTERM)), SIGTERM);
    EXPECT_EQ(daemon.Errors(), "");
    EXPECT_FALSE(DaemonAnswers());
}

TEST(DaemonProgram, TwoSigintsStopOnce) {
    KEL_REQUIRE_NETNS();
    tDaemonProcess daemon;
    ASSERT_TRUE(daemon.StartServing());
    ::kill(daemon.Pid(), SIGINT);
    // The first SIGINT was sent without waiting, so this one can arrive while the daemon is
    // already stopping, and the end must still be by SIGINT.
    EXPECT_EQ(EndingSignal(daemon.Signal(SIGINT)), SIGINT);
    EXPECT_EQ(daemon.Errors(), "");
}

TEST(DaemonProgram, SecondDaemonReportsTheTakenNameAndEndsWithOne) {
    KEL_REQUIRE_NETNS();
    tDaemonProcess first;
    ASSERT_TRUE(first.StartServing());
    tDaemonProcess second;
    second.Start();
    EXPECT_EQ(ExitCode(second.Wait()), 1);
    const std::string errors = second.Errors();
    // With position 0, rfind can match only at the very start. The assertion has to stop the test
    // on a mismatch, since substr(7) below skips exactly the seven characters of the prefix.
    ASSERT_EQ(errors.rfind("Error: ", 0), 0u) << errors;
    const nlohmann::json detail = nlohmann::json::parse(errors.substr(7));
    EXPECT_EQ(detail["component"], "kelvrnipstackd");
    EXPECT_TRUE(detail.contains("std_exception_what"));
    // The first one still serves.
    EXPECT_TRUE(DaemonAnswers());
    EXPECT_EQ(EndingSignal(first.Signal(SIGTERM)), SIGTERM);
}

TEST(DaemonProgram, BackgroundModeRunsAgainWithTheRemainingArguments) {
    KEL_REQUIRE_NETNS();
    tDaemonProcess starter;
    // The -- ends the options, which makes -x a plain argument. The background process keeps both
    // but not -d, and that command line is how the test finds it.
    starter.Start({"-d", "--", "-x"});
    EXPECT_EQ(ExitCode(starter.Wait()), 0);
    std::vector<pid_t> found;
    ASSERT_TRUE(WaitFor([&] {
        found = ProcessesWithCommandLine({kDaemonProgram, "--", "-x"});
        return found.size() == 1 && DaemonAnswers();
    })) << found.size();
    const pid_t background = found[0];
    EXPECT_EQ(::kill(background, SIGTERM), 0);
    // Not our child: it is gone once its command line is (a zombie has none).
    EXPECT_TRUE(WaitFor([&] { return ProcessesWithCommandLine({kDaemonProgram, "--", "-x"}).empty(); }));
    EXPECT_FALSE(DaemonAnswers());
}

// A background start detaches only once it serves: a second daemon's
// start fails with its error and exit status 1, and leaves no process.
TEST(DaemonProgram, BackgroundStartOfASecondDaemonFailsWithItsError) {
    KEL_REQUIRE_NETNS();
    tDaemonProcess first;
    ASSERT_TRUE(first.StartServing());
    tDaemonProcess starter;
    // Using -y instead of -x gives this start a command line of its own, distinct from that of the
    // previous test.
    starter.Start({"-d", "--", "-y"});
    EXPECT_EQ(ExitCode(starter.Wait()), 1);
    const std::string errors = starter.Errors();
    ASSERT_EQ(errors.rfind("Error: ", 0), 0u) << errors;
    EXPECT_TRUE(nlohmann::json::parse(errors.substr(7)).contains("std_exception_what")) << errors;
    // Checked once without polling: by the time the starter has ended, no background process may
    // be left.
    EXPECT_TRUE(ProcessesWithCommandLine({kDaemonProgram, "--", "-y"}).empty());
    EXPECT_TRUE(DaemonAnswers());
    EXPECT_EQ(EndingSignal(first.Signal(SIGTERM)), SIGTERM);
}

// Started with a soft open-file limit below the hard one, the daemon serves
// with the hard one.
TEST(DaemonProgram, TheSoftOpenFileLimitIsRaisedToTheHardOne) {
    KEL_REQUIRE_NETNS();
    tDaemonProcess daemon;
    {
        // A child inherits its parent's limits, so the lowered one has to be in force while the
        // daemon is started.
        keltest::tSoftFileLimit lowered(64);
        ASSERT_TRUE(daemon.StartServing());
    }
    const keltest::tOpenFileLimits limits = keltest::ReadOpenFileLimits(daemon.Pid());
    // Without this check a hard limit of 64 would make the next comparison hold even if the daemon
    // had raised nothing.
    EXPECT_GT(limits.hard, 64);
    EXPECT_EQ(limits.soft, limits.hard);
}

TEST(DaemonProgram, SigtermClosesTheDefaultStacks) {
    KEL_REQUIRE_NETNS();
    tDaemonProcess daemon;
    ASSERT_TRUE(daemon.StartServing());
    {
        nKELVRNIPSTACK_LIB_23_8::tIpcClientIpStackMgr client;
        // Declared after the client, so it is destroyed first and releases the mutex while the
        // client that owns it still exists.
        std::lock_guard<std::mutex> lock(client.GetMutex());
        client.Run([](thrift::IpStackMgrClient& c) {
            c.EnableDefaultStack("ENET7", true);
            c.EnableDefaultStack("ENET8", true);
        });
    }
    // The stacks were enabled as ENET7 and ENET8, but the listing gives their names in lower case.
    EXPECT_EQ(nKELVRNIPSTACKS_23_8::EnumerateIpStackPipes(),
              (std::vector<std::string>{"default:enet7", "default:enet8"}));
    EXPECT_EQ(EndingSignal(daemon.Signal(SIGTERM)), SIGTERM);
    // The stacks have processes of their own, so their sockets and processes are polled for
    // instead of being expected gone the moment the daemon has ended.
    EXPECT_TRUE(WaitFor([] { return nKELVRNIPSTACKS_23_8::EnumerateIpStackPipes().empty(); }));
    EXPECT_TRUE(WaitFor([] { return StackProcesses("default:ENET7").empty() && StackProcesses("default:ENET8").empty(); }));
}

}  // namespace
}  // namespace daemontest
