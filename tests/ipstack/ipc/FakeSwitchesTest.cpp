// The fault switches of kelsim-stackp that the launch and supervision of
// stack processes rely on, and its settings file found next to the status
// file.
#include <signal.h>
#include <unistd.h>

#include "IpcClientFixture.h"
#include "ipstack/ipc/tIpcClientPool.h"
#include "ipstack/shared/utilities.h"

namespace ipctest {
namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;

using FakeSwitchesTest = FakeStackTest;

TEST_F(FakeSwitchesTest, ExitBeforeListeningNeverServes) {
    // The wait for the listener is turned off, since the constructor would throw for a process
    // that never listens.
    tFakeStackProcess stack(UniqueStackName(), {{"exitBeforeListen", 3}}, false);
    EXPECT_EQ(stack.Wait(10000), 3);
    EXPECT_FALSE(stack.WaitListening(0));
}

TEST_F(FakeSwitchesTest, ExitAfterTheFirstAttachLeavesItsStatusFile) {
    keltest::TempDir temporary;
    // Set before the stack starts, so that the process and GetStatusFilePath in this test work
    // with the same temporary folder.
    const keltest::ScopedEnv tmpdir("TMPDIR", temporary.path());
    tFakeStackProcess stack(UniqueStackName(),
                            {{"exitAfterFirstAttach", {{"code", kelvrnipstackErrNoSuchInterface}, {"json", "{\"x\":1}"}}}});
    // This attach is what triggers the exit. The process ends with status 1; the error code itself
    // goes to the first line of the status file and the JSON to the second.
    const tIpcStackConnection root(stack.IpcName(), false, false);
    EXPECT_EQ(stack.Wait(10000), 1);
    EXPECT_EQ(keltest::readFile(GetStatusFilePath(stack.IpcName())),
              std::to_string(kelvrnipstackErrNoSuchInterface) + "\n{\"x\":1}");
}

TEST_F(FakeSwitchesTest, AForeignServerPidIsAnswered) {
    tFakeStackProcess stack(UniqueStackName(), {{"serverPid", 4242}});
    // 4242 comes from the settings and not from the process, so the client reports the pid the
    // server answered and does not work it out itself.
    EXPECT_EQ(tIpcStackConnection(stack.IpcName(), false, false).GetServerPid(), 4242);
}

TEST_F(FakeSwitchesTest, TheLastClientEndsAnInitialisedStackUnlessItStays) {
    for (const bool stays : {false, true}) {
        SCOPED_TRACE(stays);
        tFakeStackProcess stack(UniqueStackName(), {{"stayAfterLastClient", stays}});
        {
            tIpcClientPool pool(stack.IpcName(), false);
            // The stack is initialised first, as the rule under test concerns an initialised stack
            // losing its last client, which happens when the pool goes at the end of this block.
            pool.acquire()->GetIpStack()->InitializeIpStack("{}");
            // The root and the data connection are one client process.
            EXPECT_EQ(pool.GetPrimary().GetNumClientProcesses(), 1);
        }
        if (!stays) {
            EXPECT_EQ(stack.Wait(10000), 0);
            continue;
        }
        // The socket goes, the process stays until a signal.
        for (int i = 0; i < 200 && stack.WaitListening(0); ++i) ::usleep(10000);
        // The loop above gives the socket up to 200 * 10 ms = 2 s to disappear.
        EXPECT_FALSE(stack.WaitListening(0));
        // Signal 0 delivers nothing and only asks whether the pid exists. An exited child that has
        // not been reaped would pass too, so the wait below has to confirm that it is still
        // running.
        EXPECT_EQ(::kill(stack.Pid(), 0), 0);
        EXPECT_EQ(stack.Wait(300), -1);  // still running after the wait (then killed)
    }
}

TEST_F(FakeSwitchesTest, SettingsNextToTheStatusFileAreFoundWithoutAnOption) {
    keltest::TempDir temporary;
    const keltest::ScopedEnv tmpdir("TMPDIR", temporary.path());
    const std::string name = UniqueStackName();
    const std::string ipcName = "kelvrnipstack:" + name;
    std::string settingsPath = GetStatusFilePath(ipcName);
    // The last five characters of the status path are replaced by ".kelsim.json", which gives the
    // name the program looks for.
    settingsPath.replace(settingsPath.size() - 5, 5, ".kelsim.json");
    keltest::writeFile(settingsPath, R"({"serverPid": 777})");
    // Started by hand because tFakeStackProcess passes its settings file with -f, and here the
    // program has to find the file itself.
    const pid_t pid = keltest::StartProgram({KEL_BINARY_DIR "/bin/kelsim-stackp", "--", "-n", name},
                                            temporary.file("output.txt"));
    ASSERT_GT(pid, 0);
    // Nothing has waited for the listener, so the connection retries until the program is ready.
    EXPECT_EQ(tIpcStackConnection(ipcName, true, false, 10000).GetServerPid(), 777);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(keltest::WaitProgram(pid, 10000), 0);
}

}  // namespace
}  // namespace ipctest
