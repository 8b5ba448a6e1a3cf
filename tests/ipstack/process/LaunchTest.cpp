// The program started as the client library starts it: through the launch
// path, under a simulated root whose relocation file moves
// "multiarchlibdir" to a folder where kelvrnipstackp is installed.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <stdexcept>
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
#include "support/PeerProgram.h"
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

// This process's standard error goes to a file for the scope.
class tStandardErrorToFile {
public:
    explicit tStandardErrorToFile(const std::string& path)
        : m_saved(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)) {
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_saved == -1 || file == -1 || ::dup2(file, STDERR_FILENO) == -1)
            throw std::runtime_error("cannot redirect standard error");
        ::close(file);
    }
    ~tStandardErrorToFile() {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    tStandardErrorToFile(const tStandardErrorToFile&) = delete;
    tStandardErrorToFile& operator=(const tStandardErrorToFile&) = delete;

private:
    int m_saved;
};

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
        // Serving, it writes to this process's standard error, not to the
        // start-up pipe, and has closed the descriptor it came back on.
        EXPECT_EQ(keltest::StandardErrorMismatch(child.Pid()), "");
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
    ASSERT_EQ(StartServing("served", name), ipcName);
    tProgramRun& byHand = Run("served");

    // The client library's start finds the name served.
    tVornStackClient client(1, name);
    EXPECT_EQ(CodeOf([&] { client.StartStackProcess("{}"); }), kelvrnipstackErrNameInUse);
    EXPECT_EQ(client.GetStackProcessId(), 0);

    // A child started for the name all the same ends before it listens
    // and says why on the starter's standard error; the name's status
    // file is the serving process's, and stays as it was. Clients reach
    // only the first process.
    const std::string errors = File("served-child-errors", "");
    {
        tStandardErrorToFile redirected(errors);
        tStackProcessChild child = SpawnStackProcess(StackProcessLaunchPath(), name);
        EXPECT_EQ(ReapStackProcess(child.Pid(), keltest::kWaitTimeout), tReapOutcome::ended);
        child.Release();
    }
    EXPECT_NE(keltest::readFile(errors).find("Error: {"), std::string::npos) << keltest::readFile(errors);
    // A start that finds its child ended and the name served by then says
    // the name is in use, not that its stack process ended.
    {
        tStandardErrorToFile redirected(File("served-child-errors-again", ""));
        tStackProcessChild child = SpawnStackProcess(StackProcessLaunchPath(), name);
        siginfo_t ended{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child.Pid()), &ended, WEXITED | WNOWAIT), 0);
        EXPECT_EQ(CodeOf([&] { AwaitStackProcessListener(child, ipcName, 10s); }), kelvrnipstackErrNameInUse);
    }
    EXPECT_EQ(FilesIn(Tmpdir("served")), std::set<std::string>{});
    tIpcClientPool pool(ipcName, false);
    EXPECT_EQ(pool.GetPrimary().GetServerPid(), byHand.Pid());

    byHand.Signal(SIGTERM);
    ASSERT_TRUE(byHand.WaitForEnd()) << byHand.Activity();
    EXPECT_EQ(byHand.EndSignal(), SIGTERM);
}

}  // namespace
}  // namespace processtest
