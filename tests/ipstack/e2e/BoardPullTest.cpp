// A board pulled under the running stack process: the port thread's read
// fails, the process writes its status file and ends, and the client's
// calls then return the file's code instead of a broken connection.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "KitStackFixture.h"
#include "kelvrnipstack.h"
#include "kelvrnipstackStatus.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"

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

// Puts the board back whatever the test's outcome.
struct tPutBack {
    ~tPutBack() { RunTool({kKelsim, "fault", e2etest::kEthernetBoard, "--clear"}); }
};

TEST_F(KitStackE2e, APulledBoardEndsTheProcessAndTheStatusFileTellsTheClientWhy) {
    const std::string name = NextName();
    qvIpStackRef_t stack = 0;
    ASSERT_EQ(qvIpStackCreate(name.c_str(), kConfiguration, &stack), 0);
    const pid_t pid = StackProcessOf(stack);
    ASSERT_GT(pid, 0);
    const int64_t udp = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    ASSERT_GT(udp, 0);
    const qvsockaddr own = Ipv4("0.0.0.0", 7020);
    ASSERT_EQ(qvbind(udp, &own, sizeof own), 0);
    int32_t blockedResult = 0;
    int32_t blockedError = 0;
    std::thread blocked([&] {
        char buffer[16];
        blockedResult = qvrecv(udp, buffer, sizeof buffer, 0);
        blockedError = qvgetlasterrornum();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
    qvIpStackClear(stack);
}

}  // namespace
}  // namespace kite2e
