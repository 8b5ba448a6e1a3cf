// "someip" over the wire: the generated processor hands each request to
// the connection's handler, which reaches the application of a recording
// engine with unsigned identifiers and its flag words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ServerTestSupport.h"
#include "ipstack/someip/SomeIpDoubles.h"
#include "support/NetNamespace.h"

namespace ipcservertest {
namespace {

using ::testing::ElementsAre;
using ::testing::Return;
using someipdoubles::MockEngine;
using someipdoubles::MockInstance;
using tFlags = nKELVRNIPSTACK_23_8::tVSomeIpInstance;

// Sends "someip" requests through a real client connection and checks the calls that come out on
// mocked engine and application objects. The server gets the engine through SetSomeIpEngine, asks
// it for the application by id, and the handler calls that application. Strict mocks turn an
// unexpected call into a failure. The first test follows one application from start to stop; the
// second goes through a table of calls, with a new pair of mocks for each row.
TEST(SomeIpWireTest, RequestsReachTheApplication) {
    KEL_REQUIRE_NETNS();
    tServedServer served("someip");
    auto engine = std::make_shared<::testing::StrictMock<someipdoubles::MockEngine>>();
    auto application = std::make_shared<::testing::StrictMock<someipdoubles::MockInstance>>();
    served.Server().SetSomeIpEngine(engine);
    // The id needs 40 bits, so one cut to 32 bits on the way would miss the GetInstance and
    // DestroyInstance expectations below.
    EXPECT_CALL(*engine, CreateInstance("app")).WillOnce(Return(uint64_t{0xFFFFFFFF01}));
    EXPECT_CALL(*engine, GetInstance(0xFFFFFFFF01u)).WillRepeatedly(Return(application));
    EXPECT_CALL(*engine, DestroyInstance(0xFFFFFFFF01u));
    {
        ::testing::InSequence order;
        // As unsigned 16-bit numbers -1 is 65535 and -32768 is 32768; the trailing true of the
        // client's call arrives as the flag word 32.
        EXPECT_CALL(*application, OfferEvent(65535, 2, 32768, ElementsAre(3, 65535), 32u));
        // The explicit length keeps the leading zero byte; built from the bare literal the string
        // would be empty. The client's trailing 1, false and true arrive as the one word 6, and -7
        // shows that a negative result survives the way back.
        EXPECT_CALL(*application, SendRequest(1, 2, 3, std::string("\0\xff", 2), 6u)).WillOnce(Return(-7));
        EXPECT_CALL(*application, GetApplicationName()).WillOnce(Return("app"));
    }

    tClientConnection connection(served.Name());
    thrift::AttachClientOutput output;
    connection.control->AttachClient(output, 91, true);
    const int64_t id = connection.someIp->StartSomeIP("app");
    EXPECT_EQ(id, 0xFFFFFFFF01);
    connection.someIp->OfferEvent(id, -1, 2, -32768, {3, -1}, true);
    EXPECT_EQ(connection.someIp->SendRequest(id, 1, 2, 3, std::string("\0\xff", 2), 1, false, true), -7);
    std::string name;
    connection.someIp->GetApplicationName(name, id);
    EXPECT_EQ(name, "app");
    // This is what must lead to the one DestroyInstance call expected above.
    connection.someIp->StopSomeIP(id);
}

// Every other method of "someip", one row each: the client's call with
// signed wire values and the one call it must make on the application (or
// the engine), with the values as unsigned numbers and the flag words.
TEST(SomeIpWireTest, EachMethodReachesItsCall) {
    KEL_REQUIRE_NETNS();
    // Being constexpr, the id can be used in the captureless lambdas below, while payload has to
    // be captured.
    constexpr int64_t kId = 0x1234;
    // A row's expect is run on fresh mocks before its call sends the request; method serves to
    // name the row in a failure.
    struct Row {
        const char* method;
        std::function<void(MockEngine&, MockInstance&)> expect;
        std::function<void(thrift::SomeIPClient&)> call;
    };
    // A zero byte in the middle and a byte that is not valid UTF-8 show that payloads travel as
    // plain bytes with their full length.
    const std::string payload("\x01\0\xfe", 3);
    // The width of the unsigned type decides what a negative wire value becomes: in OfferService
    // -1 is 65535 as 16 bits, 255 as 8 bits and 4294967295 as 32 bits, and in ReleaseService
    // -25536 is 65536 - 25536 = 40000. ConfigureSomeIP sets no expectation, so its row passes if
    // the call returns normally and reaches neither strict mock beyond the permitted GetInstance.
    const Row rows[] = {
        {"ConfigureSomeIP", [](MockEngine&, MockInstance&) {},
         [](thrift::SomeIPClient& c) { c.ConfigureSomeIP("{}"); }},
        {"ShutdownSomeIP", [](MockEngine& e, MockInstance&) { EXPECT_CALL(e, Shutdown()); },
         [](thrift::SomeIPClient& c) { c.ShutdownSomeIP(); }},
        {"CreateLoopbackConnection",
         [](MockEngine&, MockInstance& a) { EXPECT_CALL(a, CreateLoopbackConnection("pipe", "client")); },
         [](thrift::SomeIPClient& c) { c.CreateLoopbackConnection(kId, "pipe", "client"); }},
        {"OfferService", [](MockEngine&, MockInstance& a) { EXPECT_CALL(a, OfferService(65535, 2, 255, 4294967295u)); },
         [](thrift::SomeIPClient& c) { c.OfferService(kId, -1, 2, -1, -1); }},
        {"StopOfferService", [](MockEngine&, MockInstance& a) { EXPECT_CALL(a, StopOfferService(1, 65534, 3, 7u)); },
         [](thrift::SomeIPClient& c) { c.StopOfferService(kId, 1, -2, 3, 7); }},
        {"OfferEventCyclical",
         [](MockEngine&, MockInstance& a) {
             // The two true arguments around the 250 are merged into one flag word, which moves
             // behind the 250.
             EXPECT_CALL(a, OfferEventCyclical(1, 2, 32768, ElementsAre(5, 65535), 250,
                                               tFlags::kFlagIsField | tFlags::kFlagChangeResetsCycle));
         },
         [](thrift::SomeIPClient& c) { c.OfferEventCyclical(kId, 1, 2, -32768, {5, -1}, true, 250, true); }},
        {"StopOfferEvent", [](MockEngine&, MockInstance& a) { EXPECT_CALL(a, StopOfferEvent(1, 2, 65535)); },
         [](thrift::SomeIPClient& c) { c.StopOfferEvent(kId, 1, 2, -1); }},
        {"RequestService",
         [](MockEngine&, MockInstance& a) { EXPECT_CALL(a, RequestService(1, 2, 128, 9u, tFlags::kFlagExclusiveProxy)); },
         [](thrift::SomeIPClient& c) { c.RequestService(kId, 1, 2, -128, 9, true); }},
        {"ReleaseService", [](MockEngine&, MockInstance& a) { EXPECT_CALL(a, ReleaseService(40000, 2)); },
         [](thrift::SomeIPClient& c) { c.ReleaseService(kId, -25536, 2); }},
        {"RequestEvent",
         [](MockEngine&, MockInstance& a) { EXPECT_CALL(a, RequestEvent(1, 2, 3, ElementsAre(4), 0u)); },
         [](thrift::SomeIPClient& c) { c.RequestEvent(kId, 1, 2, 3, {4}, false); }},
        {"ReleaseEvent", [](MockEngine&, MockInstance& a) { EXPECT_CALL(a, ReleaseEvent(1, 65535, 3)); },
         [](thrift::SomeIPClient& c) { c.ReleaseEvent(kId, 1, -1, 3); }},
        {"Subscribe", [](MockEngine&, MockInstance& a) { EXPECT_CALL(a, Subscribe(1, 2, 65535, 255, 2, 7)); },
         [](thrift::SomeIPClient& c) { c.Subscribe(kId, 1, 2, -1, -1, 2, 7); }},
        {"Unsubscribe", [](MockEngine&, MockInstance& a) { EXPECT_CALL(a, Unsubscribe(1, 2, 32768)); },
         [](thrift::SomeIPClient& c) { c.Unsubscribe(kId, 1, 2, -32768); }},
        {"SendResponse",
         [payload](MockEngine&, MockInstance& a) {
             // As unsigned bytes -56 is 200 and -1 is 255. NotifyOne further down also changes the
             // order: the client passes the payload before -1, the application receives 65535
             // before the payload, and the trailing false and true leave the flag word 0.
             EXPECT_CALL(a, SendResponse(1, 2, 3, 65535, 5, 200, 255, payload, tFlags::kFlagTransportTcp));
         },
         [payload](thrift::SomeIPClient& c) { c.SendResponse(kId, 1, 2, 3, -1, 5, -56, -1, payload, 1, true); }},
        {"Notify",
         [payload](MockEngine&, MockInstance& a) { EXPECT_CALL(a, Notify(1, 2, 65535, payload, tFlags::kFlagForceUpdate)); },
         [payload](thrift::SomeIPClient& c) { c.Notify(kId, 1, 2, -1, payload, true, false); }},
        {"NotifyOne",
         [payload](MockEngine&, MockInstance& a) { EXPECT_CALL(a, NotifyOne(1, 2, 3, 65535, payload, 0u)); },
         [payload](thrift::SomeIPClient& c) { c.NotifyOne(kId, 1, 2, 3, payload, -1, false, true); }},
        {"GetOfferedServices", [](MockEngine&, MockInstance& a) { EXPECT_CALL(a, GetOfferedServices()); },
         [](thrift::SomeIPClient& c) { c.GetOfferedServices(kId); }},
    };
    tServedServer served("someip");
    tClientConnection connection(served.Name());
    thrift::AttachClientOutput output;
    connection.control->AttachClient(output, 92, true);
    {
        // The application is the client's own.
        auto engine = std::make_shared<::testing::NiceMock<MockEngine>>();
        // This engine serves to hand out kId, so that the connection has started that application
        // before the rows use it. A NiceMock lets other calls pass without a report.
        ON_CALL(*engine, CreateInstance("app")).WillByDefault(Return(static_cast<uint64_t>(kId)));
        served.Server().SetSomeIpEngine(engine);
        ASSERT_EQ(connection.someIp->StartSomeIP("app"), kId);
        // The rows go on using kId after this engine is gone; their own engines answer GetInstance
        // for it and are not asked to create it again.
        served.Server().SetSomeIpEngine(nullptr);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        auto engine = std::make_shared<::testing::StrictMock<MockEngine>>();
        auto application = std::make_shared<::testing::StrictMock<MockInstance>>();
        // How often the server looks the application up is left open, so a row such as
        // ShutdownSomeIP may do without it.
        EXPECT_CALL(*engine, GetInstance(static_cast<uint64_t>(kId))).WillRepeatedly(Return(application));
        // The expectations have to be in place before the engine is given to the server, since
        // gmock requires them before the mocks are called.
        row.expect(*engine, *application);
        served.Server().SetSomeIpEngine(engine);
        // An exception is recorded as a failure of this row, and the remaining rows still run.
        EXPECT_NO_THROW(row.call(*connection.someIp));
        // The engine is taken out before the mocks are verified, so that later work of the server,
        // such as the end of the connection, does not look up this row's strict mocks. Verifying
        // here, inside the trace, reports a missing call under its method.
        served.Server().SetSomeIpEngine(nullptr);
        ::testing::Mock::VerifyAndClearExpectations(application.get());
        ::testing::Mock::VerifyAndClearExpectations(engine.get());
    }
}

}  // namespace
}  // namespace ipcservertest
