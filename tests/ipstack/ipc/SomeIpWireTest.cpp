// "someip" over the wire: the generated processor hands each request to
// the connection's handler, which reaches the application of a recording
// engine with unsigned identifiers and its flag words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ServerTestSupport.h"
#include "ipstack/someip/SomeIpDoubles.h"
#include "support/NetNamespace.h"

namespace ipcservertest {
namespace {

using ::testing::ElementsAre;
using ::testing::Return;

TEST(SomeIpWireTest, RequestsReachTheApplication) {
    KEL_REQUIRE_NETNS();
    tServedServer served("someip");
    auto engine = std::make_shared<::testing::StrictMock<someipdoubles::MockEngine>>();
    auto application = std::make_shared<::testing::StrictMock<someipdoubles::MockInstance>>();
    served.Server().SetSomeIpEngine(engine);
    EXPECT_CALL(*engine, CreateInstance("app")).WillOnce(Return(uint64_t{0xFFFFFFFF01}));
    EXPECT_CALL(*engine, GetInstance(0xFFFFFFFF01u)).WillRepeatedly(Return(application));
    EXPECT_CALL(*engine, DestroyInstance(0xFFFFFFFF01u));
    {
        ::testing::InSequence order;
        EXPECT_CALL(*application, OfferEvent(65535, 2, 32768, ElementsAre(3, 65535), 32u));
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
    connection.someIp->StopSomeIP(id);
}

}  // namespace
}  // namespace ipcservertest
