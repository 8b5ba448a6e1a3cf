// The daemon exports against kelvrnipstackd itself, its stacks kelsim-stackp
// under the product stack tests' simulated root.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "ipstack/api/exports/ExportTestSupport.h"
#include "ipstack/stack/product/ProductStackFixture.h"

namespace producttest {
namespace {

class RealDaemonExports : public ProductStackTest {
protected:
    void SetUp() override {
        ProductStackTest::SetUp();
        daemon = keltest::StartProgram({KEL_BINARY_DIR "/bin/kelvrnipstackd"}, dir.file("daemon.out"));
        ASSERT_GT(daemon, 0);
    }
    void TearDown() override {
        if (daemon > 0) {
            ::kill(daemon, SIGTERM);
            keltest::WaitProgram(daemon, 20000);
        }
        ProductStackTest::TearDown();
    }
    // The all-stacks description, once the daemon answers.
    nlohmann::json AllStacks() {
        char* text = nullptr;
        int32_t code = kelvrnipstackErrIpcBroken;
        for (int i = 0; i < 500 && code == kelvrnipstackErrIpcBroken; ++i) {
            code = qvIpStackGetAllStacksInfoStr(0, &text);
            if (code == kelvrnipstackErrIpcBroken) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(code, 0);
        const nlohmann::json document = nlohmann::json::parse(text != nullptr ? text : "{}");
        qvIpStackFreeAllStacksInfoStr(text);
        return document;
    }

    keltest::TempDir dir;
    pid_t daemon = -1;
};

TEST_F(RealDaemonExports, DefaultStackIsListedAndRefusesToCloseWhileOpenHere) {
    EXPECT_EQ(AllStacks().at("ipStacks").size(), 0u);
    ASSERT_EQ(qvIpStackEnableDefaultStack("ENET1", nullptr, 1), 0) << exportstest::LastDetail().dump();
    ASSERT_EQ(qvIpStackEnableDefaultStack("ENET1", nullptr, 0x101), 0);
    const nlohmann::json listed = AllStacks();
    ASSERT_EQ(listed.at("ipStacks").size(), 1u) << listed.dump();
    EXPECT_EQ(listed["ipStacks"][0].value("stackName", ""), "default:enet1");

    qvIpStackRef_t opened = 0;
    ASSERT_EQ(qvIpStackOpen("default:ENET1", &opened), 0);
    EXPECT_EQ(qvIpStackEnableDefaultStack("ENET1", nullptr, 0), kelvrnipstackErrDefaultStackInUse);
    EXPECT_EQ(exportstest::LastDetail()["component"], "kelvrnipstackd");
    EXPECT_EQ(qvIpStackEnableDefaultStack("enet1", nullptr, 1), kelvrnipstackErrNameInUse);
    EXPECT_EQ(qvIpStackClear(opened), 0);

    EXPECT_EQ(qvIpStackEnableDefaultStack("ENET1", nullptr, 0), 0);
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = AllStacks().at("ipStacks").empty();
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

TEST_F(RealDaemonExports, TestStacksFromTheServiceAndTheirRefusals) {
    AllStacks();
    EXPECT_EQ(qvIpStackTestCreateStacksFromService("ENET2", nullptr, 2), 0) << exportstest::LastDetail().dump();
    EXPECT_EQ(qvIpStackTestCreateStacksFromService("ENET2", nullptr, -1), kelvrnipstackErrInternal);
    EXPECT_EQ(exportstest::LastDetail()["component"], "kelvrnipstackd");
}

}  // namespace
}  // namespace producttest
