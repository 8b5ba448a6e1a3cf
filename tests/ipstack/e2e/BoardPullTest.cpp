// A board pulled under the running stack process: the port thread's read
// fails, the process writes its status file and ends, and the client's
// calls then return the file's code, and its text, instead of a broken
// connection.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "KitStackFixture.h"
#include "examples/SimulatedInstallation.h"
#include "kelvrnipstack.h"
#include "kelvornStatus.h"
#include "kelvrnipstackStatus.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace kite2e {
namespace {

// The status file written for the stack `name`; "" while there is none.
std::string StatusFileOf(const std::string& folder, const std::string& name) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string file = entry.path().filename().string();
        if (file.find(name) != std::string::npos && entry.path().extension() == ".json")
            return keltest::readFile(entry.path().string());
    }
    return "";
}

// The shared-memory blocks process `pid` maps (names without "/").
std::set<std::string> BlocksOf(pid_t pid) {
    std::set<std::string> names;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    const std::string folder = "/dev/shm/";
    while (std::getline(maps, line)) {
        const size_t at = line.find(folder);
        if (at == std::string::npos) continue;
        std::string name = line.substr(at + folder.size());
        const size_t deleted = name.find(" (deleted)");
        if (deleted != std::string::npos) name.erase(deleted);
        names.insert(name);
    }
    return names;
}

// Those of `names` still in the shared-memory folder.
std::set<std::string> LeftOver(const std::set<std::string>& names) {
    std::set<std::string> left;
    for (const std::string& name : names) {
        if (std::filesystem::exists("/dev/shm/" + name)) left.insert(name);
    }
    return left;
}

// Puts the board back whatever the test's outcome.
struct tPutBack {
    ~tPutBack() { RunTool({kKelsim, "fault", e2etest::kEthernetBoard, "--clear"}); }
};

TEST_F(KitStackE2e, APulledBoardEndsTheProcessAndTheStatusFileTellsTheClientWhy) {
    std::string error;
    ASSERT_TRUE(kelexample::PlaceInstallationFiles(kelexample::BuildOutputs(std::string(KEL_BINARY_DIR) + "/bin"), error))
        << error;
    const std::string name = NextName();
    qvIpStackRef_t stack = 0;
    ASSERT_EQ(qvIpStackCreate(name.c_str(), kConfiguration, &stack), 0);
    const pid_t pid = StackProcessOf(stack);
    // A failed thread ends the process at once, with exit status 1.
    ExpectStackExit(pid, 1);
    ASSERT_GT(pid, 0);
    const int64_t udp = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    ASSERT_GT(udp, 0);
    const qvsockaddr own = Ipv4("0.0.0.0", 7020);
    ASSERT_EQ(qvbind(udp, &own, sizeof own), 0);
    int32_t blockedResult = 0;
    int32_t blockedError = 0;
    std::atomic<pid_t> blockedTid{0};
    std::thread blocked([&] {
        blockedTid = keltest::currentThreadId();
        char buffer[16];
        blockedResult = qvrecv(udp, buffer, sizeof buffer, 0);
        blockedError = qvgetlasterrornum();
    });
    // The receive waits for its reply once the request went out.
    ASSERT_TRUE(keltest::waitFor([&] { return blockedTid.load() != 0; }));
    EXPECT_TRUE(keltest::waitUntilBlockedIn(blockedTid.load(), keltest::kIpcReplyWait));
    // The root connection's block and the data connection's.
    const std::set<std::string> blocks = BlocksOf(pid);
    EXPECT_EQ(blocks.size(), 2u);
    const tPutBack putBack;
    RunTool({kKelsim, "fault", e2etest::kEthernetBoard, "--pulled"});
    blocked.join();
    EXPECT_TRUE(WaitGone(pid)) << "the stack process ended";

    const std::string file = StatusFileOf(Root() + "/tmp", name);
    ASSERT_FALSE(file.empty()) << "the port thread wrote the status file";
    const int32_t fileCode = std::stoi(file.substr(0, file.find('\n')));
    EXPECT_LT(fileCode, 0);
    EXPECT_NE(fileCode, kelvrnipstackErrIpcBroken);
    // The waiting call and the next one tell why the process ended.
    EXPECT_EQ(blockedResult, -1);
    EXPECT_EQ(blockedError, fileCode);
    EXPECT_EQ(qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP), -1);
    EXPECT_EQ(qvgetlasterrornum(), fileCode);
    // The text says the board is gone: the code's words, the elaboration,
    // and the driver's status indented below.
    EXPECT_EQ(fileCode, kelvornErrHwDeviceNotOpen);
    char text[1024];
    const std::string shown = qvgetlasterrorstr(text, sizeof text);
    const std::string words = "the device is gone: it was removed or pulled";
    EXPECT_EQ(shown.rfind(words, 0), 0u) << shown;
    EXPECT_NE(shown.find("\nThe device is gone: it was removed while in use.\n\n   " + words), std::string::npos)
        << shown;
    qvIpStackClear(stack);
    EXPECT_EQ(LeftOver(blocks), std::set<std::string>{}) << "no block outlives the process";
}

TEST_F(KitStackE2e, AKilledStackProcessLeavesNoBlocks) {
    const std::string name = NextName();
    qvIpStackRef_t stack = 0;
    ASSERT_EQ(qvIpStackCreate(name.c_str(), kConfiguration, &stack), 0);
    const pid_t pid = StackProcessOf(stack);
    ASSERT_GT(pid, 0);
    ASSERT_GT(qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP), 0);
    const std::set<std::string> blocks = BlocksOf(pid);
    EXPECT_EQ(blocks.size(), 2u);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_TRUE(WaitGone(pid));
    qvIpStackClear(stack);
    EXPECT_EQ(LeftOver(blocks), std::set<std::string>{});
}

}  // namespace
}  // namespace kite2e
