// Stopping the server: the stop order, a connection that outlives the
// wait, a stop that comes before the socket listens, a second stop, and a
// name another server already serves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include <thrift/transport/TTransportException.h>

#include "ServerTestSupport.h"
#include "ipstack/idl/HandlerDoubles.h"
#include "support/NetNamespace.h"

namespace ipcservertest {
namespace {

using ::testing::_;
using ::testing::ElementsAre;

class StopTest : public ::testing::Test {
protected:
    void SetUp() override { KEL_REQUIRE_NETNS(); }

    std::string Tag() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
};

TEST_F(StopTest, StopClosesEverythingAndEndsServing) {
    tServedServer served(Tag());
    served.Initialize();
    tClientConnection root(served.Name());
    thrift::AttachClientOutput output;
    root.control->AttachClient(output, 71, true);
    served.Server().RegisterSocket(71, 6);
    served.Server().RegisterSocket(71, 2);
    const long heldBefore = served.StackReferences();

    served.Server().Stop();
    EXPECT_THAT(served.ClosedSockets(), ElementsAre(2, 6));
    EXPECT_EQ(served.Server().GetNumClientProcesses(), 0);
    EXPECT_EQ(served.StackReferences(), heldBefore - 1);
    EXPECT_TRUE(served.WaitServed(5000));
    EXPECT_EQ(served.StopCalls(), 0);  // Stop itself does not call back

    // A second stop finds nothing left and only stops Thrift again.
    served.Server().Stop();
    EXPECT_THAT(served.ClosedSockets(), ElementsAre(2, 6));
    EXPECT_EQ(served.StopCalls(), 0);
}

TEST_F(StopTest, ConnectionThatStaysOpenFailsTheStop) {
    auto ipHandler = std::make_shared<ipctest::NiceMockIpStack>();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ON_CALL(*ipHandler, TestIpcWrite(_)).WillByDefault([&](const std::string&) {
        entered.set_value();
        released.wait();
    });
    tServedServer served(Tag(), [ipHandler](tIpcServer&, const tIpcConnection&) { return ipHandler; });
    tClientConnection busy(served.Name());
    auto call = std::async(std::launch::async, [&] {
        try {
            busy.ip->TestIpcWrite("held");
        } catch (const std::exception&) {
            // The stop may cut the reply off.
        }
    });
    entered.get_future().wait();

    served.Server().SetStopWait(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    try {
        served.Server().Stop();
        ADD_FAILURE() << "stop succeeded with a connection open";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), kelvrnipstackErrInternal);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_FALSE(served.WaitServed(100));

    release.set_value();
    call.wait();
    EXPECT_TRUE(served.WaitServed(5000));
}

TEST_F(StopTest, StopBeforeListeningIsKept) {
    const std::string name = "kelvrnipstack-servertest:" + std::to_string(::getpid()) + ":early";
    tIpcServer server(name, [] {}, [] { return std::shared_ptr<iIpStack>(); });
    server.Stop();
    auto served = std::async(std::launch::async, [&] { server.Serve(); });
    const bool returned = served.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "serving ignored the earlier stop";
    if (!returned) server.Stop();  // listening now: this one is seen
    served.get();
}

TEST_F(StopTest, NameAlreadyServedCannotBeServedAgain) {
    tServedServer first(Tag());
    tIpcServer second(first.Name(), [] {}, [] { return std::shared_ptr<iIpStack>(); });
    EXPECT_THROW(second.Serve(), apache::thrift::transport::TTransportException);
    tClientConnection stillServed(first.Name());
    EXPECT_EQ(stillServed.control->GetNumClientProcesses(), 0);
}

}  // namespace
}  // namespace ipcservertest
