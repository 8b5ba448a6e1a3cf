// The daemon connection: opened once, calls under its mutex, closed for
// good by a transport failure.
#include "IpcClientFixture.h"
#include "ipstack/idl/IpStackMgr.h"
#include "ipstack/idl/IpcTestServer.h"
#include "ipstack/ipc/tIpcClientIpStackMgr.h"

namespace ipctest {
namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;
using apache::thrift::transport::TTransportException;

// Overrides the one call the test makes; the generated Null base class answers the rest with empty
// defaults.
class tNamingDaemon : public thrift::IpStackMgrNull {
public:
    void GetAllStacksNames(std::vector<std::string>& _return) override { _return = {"alpha", "beta"}; }
};

using DaemonConnectionTest = FakeStackTest;

TEST_F(DaemonConnectionTest, CallsReachTheDaemonUntilItGoes) {
    const std::string endpoint = UniqueEndpointName("daemon");
    auto daemon = std::make_unique<tThreadedTestServer>(
        endpoint, std::make_shared<thrift::IpStackMgrProcessor>(std::make_shared<tNamingDaemon>()));
    // The constructor connects at once and does not retry, so the server has to exist before this
    // line.
    tIpcClientIpStackMgr manager(endpoint);
    std::vector<std::string> names;
    {
        // The caller holds the manager's mutex around Run. The block ends the lock early, because
        // std::mutex is not recursive and the same thread locks it again further down.
        std::lock_guard<std::mutex> lock(manager.GetMutex());
        manager.Run([&](thrift::IpStackMgrClient& client) { client.GetAllStacksNames(names); });
    }
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_TRUE(manager.IsOpen());

    daemon.reset();
    std::lock_guard<std::mutex> lock(manager.GetMutex());
    // The server is gone, so the call fails in the transport. That failure must also leave the
    // manager closed, which the next check reads under the same lock.
    EXPECT_THROW(manager.Run([&](thrift::IpStackMgrClient& client) { client.GetAllStacksNames(names); }),
                 TTransportException);
    EXPECT_FALSE(manager.IsOpen());
}

TEST_F(DaemonConnectionTest, AMissingDaemonFailsTheConstructionAtOnce) {
    try {
        // The endpoint name is unique and nobody serves it.
        tIpcClientIpStackMgr manager(UniqueEndpointName("no-daemon"));
        FAIL() << "connected to no daemon";
    } catch (const TTransportException& e) {
        EXPECT_EQ(e.getType(), TTransportException::NOT_OPEN);
    }
}

}  // namespace
}  // namespace ipctest
