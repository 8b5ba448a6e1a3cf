// Stopping the server: the stop order, a connection that outlives the
// wait, a stop that comes before the socket listens, a second stop, and a
// name another server already serves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <future>

#include <thrift/transport/TTransportException.h>

#include "ServerTestSupport.h"
#include "ipstack/idl/HandlerDoubles.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "support/NetNamespace.h"
#include "support/Wait.h"

namespace ipcservertest {
namespace {

using ::testing::_;
using ::testing::ElementsAre;

// Stops servers in different states and checks what Stop does, what it throws and when Serve
// returns. Where timing matters, a mocked "ip" handler blocks inside a request on a pair of
// promises: one tells the test that the request is being handled, the other lets it finish. That
// holds a connection open while Stop runs, without relying on sleeps. Two tests build a tIpcServer
// directly, because tServedServer's constructor returns with the server already accepting.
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
    // The sockets are registered as 6 and then 2 but expected to close as 2 and then 6, so the
    // close order is not the order of registration.
    served.Server().RegisterSocket(71, 6);
    served.Server().RegisterSocket(71, 2);
    // Compared as a difference, because the test support holds references of its own.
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
    // These outlive the server and the call, being declared before them, as the handler uses them
    // by reference. The handler can run just once: a second set_value on the same promise would
    // throw.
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

    // Shortened so that the failing stop takes about 300 ms; the elapsed time is checked below to
    // show that Stop used the whole wait.
    served.Server().SetStopWait(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    try {
        served.Server().Stop();
        // This must not be a fatal failure: returning here would destroy call first, whose
        // destructor waits for a request that is still blocked on release.
        ADD_FAILURE() << "stop succeeded with a connection open";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), kelvrnipstackErrInternal);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    // Serve cannot have returned yet, since the handler is still held; it does so after the
    // release.
    EXPECT_FALSE(served.WaitServed(100));

    release.set_value();
    call.wait();
    EXPECT_TRUE(served.WaitServed(5000));
}

// Whether a connection to `name` is refused: the server has stopped
// listening, which its stop does after shutting the connections down.
bool Refused(const std::string& name) {
    const std::string path = nKELVRNIPSTACK_LIB_23_8::AbstractSocketPath(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A name that does not fit gives false, so the caller's wait runs out instead of the copy
    // overrunning sun_path.
    if (path.size() > sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The length covers just the bytes of the name. An abstract name is not ended by a zero byte,
    // so passing the full structure size would add the trailing zeros to it and address another
    // socket.
    const bool refused =
        ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address),
                  static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size())) != 0;
    ::close(descriptor);
    return refused;
}

TEST_F(StopTest, AReplyBeingWrittenWhenTheStopComesStillArrives) {
    auto ipHandler = std::make_shared<ipctest::NiceMockIpStack>();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The reply is filled in after the release, so it cannot have been sent before the stop began.
    ON_CALL(*ipHandler, TestIpcRead(_, _)).WillByDefault([&](std::string& data, int32_t) {
        entered.set_value();
        released.wait();
        data = "the reply";
    });
    tServedServer served(Tag(), [ipHandler](tIpcServer&, const tIpcConnection&) { return ipHandler; });
    tClientConnection busy(served.Name());
    auto call = std::async(std::launch::async, [&] {
        std::string reply;
        busy.ip->TestIpcRead(reply, 9);
        return reply;
    });
    entered.get_future().wait();

    // Stop runs on a thread of its own because it waits for the connection that this test still
    // has to release.
    auto stop = std::async(std::launch::async, [&] { served.Server().Stop(); });
    // Releasing before this point could let the reply out ahead of the stop, and the test would
    // prove nothing.
    EXPECT_TRUE(keltest::waitFor([&] { return Refused(served.Name()); }));
    release.set_value();
    EXPECT_EQ(call.get(), "the reply");
    EXPECT_NO_THROW(stop.get());
    EXPECT_TRUE(served.WaitServed(5000));
}

TEST_F(StopTest, StopBeforeListeningIsKept) {
    // Abstract names are shared within a network namespace; the process id keeps parallel runs
    // apart.
    const std::string name = "kelvrnipstack-servertest:" + std::to_string(::getpid()) + ":early";
    tIpcServer server(name, [] {}, [] { return std::shared_ptr<iIpStack>(); });
    server.Stop();
    auto served = std::async(std::launch::async, [&] { server.Serve(); });
    // A bounded wait, so that a lost stop shows as a failure and not as a hang in get().
    const bool returned = served.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "serving ignored the earlier stop";
    if (!returned) server.Stop();  // listening now: this one is seen
    served.get();
}

TEST_F(StopTest, NameAlreadyServedCannotBeServedAgain) {
    tServedServer first(Tag());
    tIpcServer second(first.Name(), [] {}, [] { return std::shared_ptr<iIpStack>(); });
    // Called on the test's thread, as Serve is expected to fail at once and not to start serving.
    EXPECT_THROW(second.Serve(), apache::thrift::transport::TTransportException);
    tClientConnection stillServed(first.Name());
    // An answer shows that the failed attempt left the first server working; the count is 0
    // because this connection has not attached a client.
    EXPECT_EQ(stillServed.control->GetNumClientProcesses(), 0);
}

}  // namespace
}  // namespace ipcservertest
