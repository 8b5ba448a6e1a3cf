// Stack instance ids against a daemon double served in the test's own
// network namespace: acquired in order, handed back in that order when the
// stack goes, and a daemon that starts late is reached by a later call.
#include <gtest/gtest.h>

#include <memory>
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
#include "support/SquattedNames.h"
#include "support/TestSupport.h"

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

// Another user serving the daemon's name: the stack is refused as by an
// unreachable daemon (-13028), with the refusal and a report that says the
// name is taken by an untrusted user; once the name is free, a later call
// reaches the daemon.
TEST_F(InstanceIds, AnUntrustedServerUnderTheDaemonsNameIsNamed) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to listen as another user";
    auto squatter = std::make_unique<keltest::tSquattedNames>(
        std::vector<std::string>{keltest::PaddedAbstractPath(nKELVRNIPSTACK_LIB_23_8::kIpStackMgrEndpoint)}, 65534,
        65534);
    ASSERT_EQ(squatter->Listening(), 1);
    auto stack = std::make_unique<tIpStackFusion>();
    try {
        stack->AcquireInstanceId();
        ADD_FAILURE() << "acquired from another user's server";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), kelvrnipstackErrIpcBroken);
        const std::string json = e.GetStatus().GetJson();
        EXPECT_NE(json.find("\"usage\":\"ipstack_kElaborationDaemonNotTrusted\""), std::string::npos) << json;
        EXPECT_NE(json.find("runs as user 65534"), std::string::npos) << json;
    }
    EXPECT_EQ(squatter->Release(), 0);
    squatter.reset();

    auto daemon = std::make_shared<tIdDaemon>();
    auto server = Serve(daemon);
    EXPECT_EQ(stack->AcquireInstanceId(), 5);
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
