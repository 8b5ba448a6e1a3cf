// The program started as the client library starts it: through the launch
// path, under a simulated root whose relocation file moves
// "multiarchlibdir" to a folder where kelvrnipstackp is installed.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "ProcessTestSupport.h"
#include "ipstack/ipc/tIpcClientPool.h"
#include "ipstack/ipc/tIpcStackConnection.h"
#include "ipstack/shared/IpStackConstants.h"
#include "ipstack/shared/StatusFileReader.h"
#include "ipstack/stack/StackProcessLaunch.h"
#include "ipstack/stack/tVornStackClient.h"
#include "kelvrnipstackStatus.h"
#include "support/Wait.h"

namespace processtest {
namespace {

using namespace std::chrono_literals;
using namespace nKELVRNIPSTACK_LIB_23_8;

// Made before any thread starts: the standard folders are read once per
// process.
struct tLaunchRoot {
    keltest::TempDir folder;
    tLaunchRoot() {
        const std::string multiarch = folder.file("multiarch");
        keltest::writeFile(folder.file("kelrelocations.conf"), "multiarchlibdir=" + multiarch + "\n");
        ::mkdir(multiarch.c_str(), 0755);
        ::mkdir((multiarch + "/kel-vorn").c_str(), 0755);
        if (::symlink(kProgram.c_str(), (multiarch + "/kel-vorn/kelvrnipstackp").c_str()) != 0)
            throw std::runtime_error("cannot install the stack program");
        ::setenv("KELVORN_SYSROOT", folder.path().c_str(), 1);
    }
};

[[maybe_unused]] const tLaunchRoot kLaunchRoot;

int32_t CodeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const kelerr::Exception& e) {
        return e.GetCode();
    }
    return 0;
}

TEST_F(ProcessTest, LaunchedProgramServesItsChildsNameAndKeepsAnAttachedClient) {
    keltest::ScopedEnv tmpdir("TMPDIR", Tmpdir("launch"));
    const std::string name = FreshName("launch");
    const std::string ipcName = kIpcNamePrefix + name;
    tStackProcessChild child = SpawnStackProcess(StackProcessLaunchPath(), name);
    // posix_spawn returns once the child has left this process's memory,
    // which can be before the kernel has set up its new arguments.
    std::vector<std::string> arguments;
    keltest::waitFor([&] {
        arguments = ProcStrings(child.Pid(), "cmdline");
        return !arguments.empty();
    });
    EXPECT_EQ(arguments,
              (std::vector<std::string>{kLaunchRoot.folder.file("multiarch/kel-vorn/kelvrnipstackp"), "--", "-n", name}));
    {
        tIpcClientPool pool(ipcName, true);
        EXPECT_EQ(pool.GetPrimary().GetServerPid(), child.Pid());
        EXPECT_EQ(pool.GetPrimary().GetNumClientProcesses(), 1);
        // An attached client keeps it past the first-client window.
        std::this_thread::sleep_for(kFirstClientWindow + 1s);
        EXPECT_EQ(ServedNamesOf(child.Pid()), std::set<std::string>{ipcName});
    }
    // Without a stack, the last client's going does not stop it.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(ServedNamesOf(child.Pid()), std::set<std::string>{ipcName});
    ::kill(child.Pid(), SIGTERM);
    EXPECT_EQ(ReapStackProcess(child.Pid(), keltest::kWaitTimeout), tReapOutcome::ended);
    child.Release();
    EXPECT_EQ(FilesIn(Tmpdir("launch")), std::set<std::string>{});
}

TEST_F(ProcessTest, StartOfAServedNameSpawnsNothingAndAChildThatCannotListenSaysWhy) {
    keltest::ScopedEnv tmpdir("TMPDIR", Tmpdir("served"));
    const std::string name = FreshName("served");
    const std::string ipcName = kIpcNamePrefix + name;
    tProgramRun& byHand = Start("served", {"--", "-n", name, "-w"});
    ASSERT_TRUE(keltest::waitFor([&] { return !byHand.Output().empty(); }));
    byHand.Type("\n");
    ASSERT_EQ(WaitForServedName(byHand.Pid()), ipcName);

    // The client library's start finds the name served.
    tVornStackClient client(1, name);
    EXPECT_EQ(CodeOf([&] { client.StartStackProcess("{}"); }), kelvrnipstackErrNameInUse);
    EXPECT_EQ(client.GetStackProcessId(), 0);

    // A child started for the name all the same ends before it listens,
    // and its status file tells why; clients reach only the first process.
    tStackProcessChild child = SpawnStackProcess(StackProcessLaunchPath(), name);
    EXPECT_EQ(ReapStackProcess(child.Pid(), keltest::kWaitTimeout), tReapOutcome::ended);
    child.Release();
    kelerr::Status status;
    ReadStatusFile(ipcName, status);
    EXPECT_EQ(status.GetCode(), kelvrnipstackErrInternal);
    EXPECT_TRUE(nlohmann::json::parse(status.GetJson()).contains("std_exception_what")) << status.GetJson();
    tIpcClientPool pool(ipcName, false);
    EXPECT_EQ(pool.GetPrimary().GetServerPid(), byHand.Pid());

    byHand.Signal(SIGTERM);
    ASSERT_TRUE(byHand.Wait(10s));
    EXPECT_EQ(byHand.EndSignal(), SIGTERM);
}

}  // namespace
}  // namespace processtest
