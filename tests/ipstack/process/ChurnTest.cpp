// Another user's connection churn on a kelvrnipstackp run as root: loops of
// that user open and clear the stack (or connect and close) as fast as they
// can, or connect and hold each connection a moment, while root opens the
// stack through the client library. Every one of
// root's opens succeeds.
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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
// Opens (or connections) each loop has made before root begins.
constexpr int kChurnBefore = 100;
const std::string kChurner = KEL_BINARY_DIR "/bin/kel-ipc-churner";

struct tChurn {
    const char* name;
    const char* mode;
    int loops;
};

class ChurnTest : public ProcessTest, public ::testing::WithParamInterface<tChurn> {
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

TEST_P(ChurnTest, EveryOpenOfTheOwnerSucceeds) {
    const tChurn& churn = GetParam();
    std::vector<std::unique_ptr<tPeerProgram>> loops;
    for (int i = 0; i < churn.loops; ++i) {
        loops.push_back(std::make_unique<tPeerProgram>(std::vector<std::string>{kChurner, name, churn.mode},
                                                       kOtherUser, kOtherUser));
    }
    for (auto& loop : loops) ASSERT_GE(loop->WaitForCount("opened", kChurnBefore), kChurnBefore);
    std::vector<int32_t> failures;
    for (int i = 0; i < kOwnerOpens; ++i) {
        qvIpStackRef_t stack = 0;
        const int32_t code = qvIpStackOpen(name.c_str(), &stack);
        if (code != 0) {
            failures.push_back(code);
            continue;
        }
        EXPECT_EQ(qvIpStackClear(stack), 0);
    }
    EXPECT_EQ(failures, std::vector<int32_t>{}) << churn.name << Run("churn").Errors() << Run("churn").Output();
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

}  // namespace
}  // namespace processtest::churntest
