// Another user's connection churn on a kelvrnipstackp run as root: loops of
// that user open and clear the stack (or connect and close) as fast as they
// can, or connect and hold each connection a moment, while root opens the
// stack through the client library. Every one of
// root's opens succeeds. Loops of TCP connections on the stack's loopback,
// each closed connection left in the stack, while root makes its own: every
// one of root's goes through promptly.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackRound.h"
#include "ProcessTestSupport.h"
#include "ipstack/ipc/tIpcStackConnection.h"
#include "kelvrnipstack.h"
#include "support/PeerProgram.h"

namespace processtest::churntest {
namespace {

namespace lib = nKELVRNIPSTACK_LIB_23_8;
using keltest::tPeerProgram;

constexpr uid_t kOtherUser = 65534;
constexpr int kOwnerOpens = 40;
// Opens (or connections) each loop has made before root begins: the churn
// is under way (a loaded machine makes a few a second).
constexpr int kChurnBefore = 20;
// TCP loops of the other user, and the rounds they make together while
// root makes its own: several times what the user may hold in the stack.
constexpr int kTcpLoops = 8;
constexpr int kTcpChurned = 1500;
// A round of root's that takes this long waited on a lost connection
// request (the stack repeats one after 3 s at the earliest).
constexpr auto kPromptRound = std::chrono::seconds(5);
const std::string kChurner = KEL_BINARY_DIR "/bin/kel-ipc-churner";

struct tChurn {
    const char* name;
    const char* mode;
    int loops;
};

// How many of root's calls went through, with their median and slowest time.
std::string Summary(std::vector<std::chrono::steady_clock::duration> times, const char* what) {
    if (times.empty()) return std::string("none of root's ") + what + " went through";
    std::sort(times.begin(), times.end());
    const auto ms = [](auto d) { return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); };
    return std::to_string(times.size()) + " " + what + " of root, median " + ms(times[times.size() / 2]) +
           " ms, slowest " + ms(times.back()) + " ms";
}

class ChurnFixture : public ProcessTest {
protected:
    void SetUp() override {
        ProcessTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to churn as another user";
        name = FreshName("churn");
        ASSERT_EQ(StartServing("churn", name), "kelvrnipstack:" + name);
        {
            lib::tIpcStackConnection owner("kelvrnipstack:" + name, false, true);
            owner.GetIpStack()->InitializeIpStack(R"j({"vornInterfaces": []})j");
            // A second program of root keeps the stack while root's opens
            // come and go.
            holder = std::make_unique<tPeerProgram>(std::vector<std::string>{kChurner, name, "hold"}, 0, 0);
            ASSERT_EQ(holder->WaitForCount("opened", 1), 1);
        }
    }
    void TearDown() override {
        if (holder) {
            EXPECT_TRUE(holder->Release());
        }
        ProcessTest::TearDown();
    }

    std::string name;
    std::unique_ptr<tPeerProgram> holder;
};

class ChurnTest : public ChurnFixture, public ::testing::WithParamInterface<tChurn> {};
using TcpChurnTest = ChurnFixture;

TEST_P(ChurnTest, EveryOpenOfTheOwnerSucceeds) {
    const tChurn& churn = GetParam();
    std::vector<std::unique_ptr<tPeerProgram>> loops;
    for (int i = 0; i < churn.loops; ++i) {
        loops.push_back(std::make_unique<tPeerProgram>(std::vector<std::string>{kChurner, name, churn.mode},
                                                       kOtherUser, kOtherUser));
    }
    for (auto& loop : loops) {
        ASSERT_GE(loop->WaitForCount("opened", kChurnBefore), kChurnBefore)
            << "what the loop printed:\n" << ::testing::PrintToString(loop->Lines()) << Run("churn").Errors();
    }
    std::vector<int32_t> failures;
    std::vector<std::chrono::steady_clock::duration> opens;
    for (int i = 0; i < kOwnerOpens; ++i) {
        const auto start = std::chrono::steady_clock::now();
        qvIpStackRef_t stack = 0;
        const int32_t code = qvIpStackOpen(name.c_str(), &stack);
        if (code != 0) {
            failures.push_back(code);
            continue;
        }
        EXPECT_EQ(qvIpStackClear(stack), 0);
        opens.push_back(std::chrono::steady_clock::now() - start);
    }
    const std::string times = Summary(opens, "opens and clears");
    RecordProperty("rootOpens", times);
    EXPECT_EQ(failures, std::vector<int32_t>{}) << churn.name << ": " << times << Run("churn").Errors()
                                                << Run("churn").Output();
    // The loops were still at work when root was done.
    for (auto& loop : loops) EXPECT_TRUE(loop->Release());
    EXPECT_FALSE(Run("churn").Ended());
}

INSTANTIATE_TEST_SUITE_P(
    Churns, ChurnTest,
    ::testing::Values(tChurn{"none", "open", 0}, tChurn{"another user, 4 loops of open and clear", "open", 4},
                      tChurn{"another user, 4 loops of connect and close", "connect", 4},
                      tChurn{"another user, 4 loops of connect, a begun frame and close", "frame", 4},
                      tChurn{"another user, 4 loops of connect, a moment's hold and close", "linger", 4},
                      tChurn{"another user, 4 loops of connect, a begun frame, a moment's hold and close",
                             "linger-frame", 4}),
    [](const auto& info) {
        std::string mode = info.param.mode;
        mode.erase(std::remove(mode.begin(), mode.end(), '-'), mode.end());
        return mode + std::to_string(info.param.loops) + "Loops";
    });

// Another user's TCP rounds on the stack's loopback, each leaving a closed
// connection in the stack, while root makes the same rounds: every one of
// root's goes through promptly, and the other user's go on.
TEST_F(TcpChurnTest, RootsConnectsStayPrompt) {
    std::vector<std::unique_ptr<tPeerProgram>> loops;
    for (int i = 0; i < kTcpLoops; ++i) {
        loops.push_back(
            std::make_unique<tPeerProgram>(std::vector<std::string>{kChurner, name, "tcp"}, kOtherUser, kOtherUser));
    }
    for (auto& loop : loops) ASSERT_GE(loop->WaitForCount("opened", 1), 1);
    const auto churned = [&] {
        int total = 0;
        for (auto& loop : loops) total += std::max(loop->CountNow("opened"), 0);
        return total;
    };
    qvIpStackRef_t stack = 0;
    ASSERT_EQ(qvIpStackOpen(name.c_str(), &stack), 0);
    std::vector<int32_t> failures;
    std::vector<std::chrono::steady_clock::duration> rounds;
    while (churned() < kTcpChurned) {
        const auto start = std::chrono::steady_clock::now();
        const int32_t code = LoopbackRound(stack);
        rounds.push_back(std::chrono::steady_clock::now() - start);
        if (code != 0) failures.push_back(code);
    }
    ASSERT_FALSE(rounds.empty());
    const std::string times = Summary(rounds, "rounds");
    RecordProperty("rootRounds", times);
    EXPECT_EQ(failures, std::vector<int32_t>{}) << times;
    EXPECT_LT(*std::max_element(rounds.begin(), rounds.end()), kPromptRound) << times;
    EXPECT_EQ(qvIpStackClear(stack), 0);
    for (auto& loop : loops) {
        EXPECT_EQ(loop->CountNow("failed"), -1) << "a round of the other user failed";
        EXPECT_TRUE(loop->Release());
    }
    EXPECT_FALSE(Run("churn").Ended());
}

}  // namespace
}  // namespace processtest::churntest
