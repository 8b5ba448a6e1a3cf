// Stack instance ids against a daemon double served in the test's own
// network namespace: acquired in order, handed back in that order when the
// stack goes, and a daemon that starts late is reached by a later call.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/idl/IpStackMgr.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcTestServer.h"
#include "ipstack/ip/tIpStackFusion.h"
#include "kelvrnipstackStatus.h"
#include "support/NetNamespace.h"

extern "C" const char kelsdbg_componentName[] = "kelvrnipstackp";

using namespace nKELVRNIPSTACK_23_8;

namespace {

const keltest::NetNamespace& kNamespace = keltest::EnterNetworkNamespace();

// Hands out 5, 6, 7, ... and records what comes back.
class tIdDaemon : public thrift::IpStackMgrNull {
public:
    int16_t GetUnusedStackInstanceId(int64_t processId) override {
        std::lock_guard<std::mutex> lock(mutex);
        pids.push_back(processId);
        return next++;
    }
    void ReleaseStackInstanceId(int16_t id) override {
        std::lock_guard<std::mutex> lock(mutex);
        released.push_back(id);
    }
    std::mutex mutex;
    int16_t next = 5;
    std::vector<int64_t> pids;
    std::vector<int16_t> released;
};

class InstanceIds : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kNamespace.entered) {
            if (keltest::NetworkTestsRequired()) FAIL() << kNamespace.reason;
            GTEST_SKIP() << "needs a network namespace: " << kNamespace.reason;
        }
    }
    std::unique_ptr<ipctest::tThreadedTestServer> Serve(std::shared_ptr<tIdDaemon> daemon) {
        return std::make_unique<ipctest::tThreadedTestServer>(
            nKELVRNIPSTACK_LIB_23_8::kIpStackMgrEndpoint, std::make_shared<thrift::IpStackMgrProcessor>(daemon));
    }
};

TEST_F(InstanceIds, NoDaemonIsNamedThenALaterCallConnects) {
    auto stack = std::make_unique<tIpStackFusion>();
    // The status says which program does not run, not an internal error.
    try {
        stack->AcquireInstanceId();
        ADD_FAILURE() << "acquired without a daemon";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), kelvrnipstackErrIpcBroken);
        EXPECT_NE(std::string(e.GetStatus().GetJson()).find("\"usage\":\"ipstack_kElaborationNoDaemon\""),
                  std::string::npos)
            << e.GetStatus().GetJson();
    }
    EXPECT_TRUE(stack->GetInstanceIds().empty());

    auto daemon = std::make_shared<tIdDaemon>();
    auto server = Serve(daemon);
    EXPECT_EQ(stack->AcquireInstanceId(), 5);
    EXPECT_EQ(daemon->pids, (std::vector<int64_t>{getpid()}));
    stack.reset();
    EXPECT_EQ(daemon->released, (std::vector<int16_t>{5}));
}

TEST_F(InstanceIds, AcquiredInOrderAndReleasedInThatOrder) {
    auto daemon = std::make_shared<tIdDaemon>();
    auto server = Serve(daemon);
    {
        tIpStackFusion unused;  // never acquired: no daemon call at its end
    }
    EXPECT_TRUE(daemon->released.empty());
    auto stack = std::make_unique<tIpStackFusion>();
    for (int16_t expected : {5, 6, 7}) EXPECT_EQ(stack->AcquireInstanceId(), expected);
    EXPECT_EQ(stack->GetInstanceIds(), (std::vector<int16_t>{5, 6, 7}));
    stack.reset();
    EXPECT_EQ(daemon->released, (std::vector<int16_t>{5, 6, 7}));
}

TEST_F(InstanceIds, AGoneDaemonDoesNotStopTheDestruction) {
    auto daemon = std::make_shared<tIdDaemon>();
    auto server = Serve(daemon);
    auto stack = std::make_unique<tIpStackFusion>();
    stack->AcquireInstanceId();
    stack->AcquireInstanceId();
    server.reset();
    EXPECT_NO_THROW(stack.reset());
}

}  // namespace
